#include "report/escape.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tables/utf8.h"

namespace {

// A non-character: U+FDD0 to U+FDEF, and the last two code points of each
// plane (U+FFFE, U+FFFF, U+1FFFE ...). XML 1.0 does not take U+FFFE and
// U+FFFF at all and discourages the rest.
bool isNonCharacter(uint32_t code) {
  return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

// A character that would break a line or reorder what follows it where a
// report is read: the C1 controls (U+0085 is a line break), the line and
// paragraph separators and the bidirectional controls (U+202E turns the
// rest of a line around). Shown escaped, so that one line stays one line
// and reads as written.
bool isLayoutControl(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void appendHex(std::string& out, const char* format, uint32_t value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, format, static_cast<unsigned>(value));
  out += escape;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      if (const size_t length = utf8SequenceLength(text, i); length > 0) {
        const uint32_t code = utf8CodePoint(text, i, length);
        if (isLayoutControl(code)) {
          appendHex(quoted, "\\u%04x", code);
        } else {
          quoted.append(text, i, length);
        }
        i += length;
      } else {
        appendHex(quoted, "\\u%04x", byte);
        ++i;
      }
      continue;
    }
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      appendHex(quoted, "\\u%04x", byte);
    } else {
      quoted += static_cast<char>(byte);
    }
    ++i;
  }
  return quoted + "\"";
}

std::string textName(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const size_t length = utf8SequenceLength(text, i);
      if (length > 0 && isLayoutControl(utf8CodePoint(text, i, length))) {
        appendHex(shown, "\\u%04x", utf8CodePoint(text, i, length));
        i += length - 1;
      } else {
        shown += c;
      }
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendHex(shown, "\\x%02x", byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string xmlText(const std::string& text) {
  const std::string shown = textName(text);
  std::string escaped;
  escaped.reserve(shown.size());
  for (size_t i = 0; i < shown.size();) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (byte >= 0x80) {
      if (const size_t length = utf8SequenceLength(shown, i); length > 0) {
        if (isNonCharacter(utf8CodePoint(shown, i, length))) {
          escaped += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
        } else {
          escaped.append(shown, i, length);
        }
        i += length;
      } else {
        // The character of its Latin-1 reading, in UTF-8.
        escaped += static_cast<char>(0xC0 | byte >> 6);
        escaped += static_cast<char>(0x80 | (byte & 0x3F));
        ++i;
      }
      continue;
    }
    switch (byte) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += static_cast<char>(byte);
    }
    ++i;
  }
  return escaped;
}

std::string trimmedDecimal(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result = text;
  if (result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
  }
  if (result == "-0") result = "0";
  return result;
}
