#include "tables/utf8.h"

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

uint32_t utf8CodePoint(const std::string& text, size_t at, size_t length) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  uint32_t code = length == 2   ? byteAt(at) & 0x1Fu
                  : length == 3 ? byteAt(at) & 0x0Fu
                                : byteAt(at) & 0x07u;
  for (size_t i = 1; i < length; ++i) code = code << 6 | (byteAt(at + i) & 0x3Fu);
  return code;
}

std::string validUtf8(const std::string& text) {
  std::string valid;
  valid.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      valid += text[i++];
    } else if (const size_t length = utf8SequenceLength(text, i); length > 0) {
      valid.append(text, i, length);
      i += length;
    } else {
      valid += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      ++i;
    }
  }
  return valid;
}
