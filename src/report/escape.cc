#include "report/escape.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence that starts at text[at], or 0.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t utf8SequenceLength(const std::string& text, size_t at) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(at);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byteAt(at + 1) < low || byteAt(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byteAt(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// A non-character: U+FDD0 to U+FDEF, and the last two code points of each
// plane (U+FFFE, U+FFFF, U+1FFFE ...). XML 1.0 does not take U+FFFE and
// U+FFFF at all and discourages the rest.
bool isNonCharacter(const std::string& text, size_t at, size_t length) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  uint32_t code = length == 2 ? byteAt(at) & 0x1Fu : length == 3 ? byteAt(at) & 0x0Fu : byteAt(at) & 0x07u;
  for (size_t i = 1; i < length; ++i) code = code << 6 | (byteAt(at + i) & 0x3Fu);
  return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

void appendHex(std::string& out, const char* format, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, byte);
  out += escape;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      if (const size_t length = utf8SequenceLength(text, i); length > 0) {
        quoted.append(text, i, length);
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
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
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
        if (isNonCharacter(shown, i, length)) {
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
