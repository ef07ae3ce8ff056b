// UTF-8 as text from the stream is checked before it is shown: a name may
// claim UTF-8 and hold any bytes.
//
// A sequence is one to four bytes:
//   U+0000  to U+007F    0xxxxxxx
//   U+0080  to U+07FF    110xxxxx 10xxxxxx
//   U+0800  to U+FFFF    1110xxxx 10xxxxxx 10xxxxxx   (not U+D800 to U+DFFF)
//   U+10000 to U+10FFFF  11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
// each in its shortest form.
#ifndef VANTREL_TABLES_UTF8_H_
#define VANTREL_TABLES_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the valid multi-byte sequence that starts at text[at], or 0
// (for ASCII too). Overlong forms, surrogates and code points past
// U+10FFFF are not valid.
size_t utf8SequenceLength(const std::string& text, size_t at);

// The code point of the valid sequence of `length` bytes at text[at].
uint32_t utf8CodePoint(const std::string& text, size_t at, size_t length);

// text with each byte that begins no valid sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);

#endif  // VANTREL_TABLES_UTF8_H_
