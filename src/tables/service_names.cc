#include "tables/service_names.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "tables/utf8.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The character sets iconv converts from, by the number a selection
// gives them: 0 the default table, 1 to 15 ISO/IEC 8859-1 to 8859-15.
constexpr int kIso6937 = 0;
constexpr int kUcs2 = 16;
constexpr int kCharsets = 20;
const char* const kCharsetNames[kCharsets] = {
    "ISO_6937",    "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",
    "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8",  "ISO-8859-9",
    "ISO-8859-10", "ISO-8859-11", nullptr,       "ISO-8859-13", "ISO-8859-14",
    "ISO-8859-15", "UCS-2BE",     "EUC-KR",      "GB2312",      "BIG5"};
constexpr int kUtf8 = -1;      // passed through, checked
constexpr int kUnreadable = -2;

// The character set a text's first bytes select, and how many of them do.
struct Selection {
  int charset;
  size_t skip;
  bool singleByte;  // 0x80 to 0x9F are control codes
};

Selection selectionOf(const uint8_t* bytes, size_t length) {
  const uint8_t first = bytes[0];
  if (first >= 0x20) return {kIso6937, 0, true};
  if (first >= 0x01 && first <= 0x0B && first != 0x08) return {first + 4, 1, true};
  switch (first) {
    case 0x10:
      if (length >= 3 && bytes[1] == 0 && bytes[2] >= 1 && bytes[2] <= 15 &&
          kCharsetNames[bytes[2]] != nullptr) {
        return {bytes[2], 3, true};
      }
      return {kUnreadable, length, true};
    case 0x11: return {kUcs2, 1, false};
    case 0x12: return {17, 1, false};
    case 0x13: return {18, 1, false};
    case 0x14: return {19, 1, false};
    case 0x15: return {kUtf8, 1, false};
    default: return {kUnreadable, length, true};  // reserved, or an encoding_type_id
  }
}

// One converter per character set for the whole run: opening one costs
// far more than a name. Only the thread that reads the tables uses them.
iconv_t converterFor(int charset) {
  static iconv_t converters[kCharsets];
  static bool opened[kCharsets];
  if (!opened[charset]) {
    converters[charset] = ::iconv_open("UTF-8", kCharsetNames[charset]);
    opened[charset] = true;
  }
  return converters[charset];
}

std::string convert(int charset, const std::string& text) {
  iconv_t converter = converterFor(charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return kReplacement;
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // the initial state
  // A character that cannot be read is replaced and passed whole: two
  // bytes in UCS-2, so that those after it are still read in step.
  const size_t unit = charset == kUcs2 ? 2 : 1;
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    const size_t done = ::iconv(converter, &in, &inLeft, &outAt, &outLeft);
    out.append(buffer, static_cast<size_t>(outAt - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      out += kReplacement;
      const size_t passed = std::min(unit, inLeft);
      in += passed;
      inLeft -= passed;
    }
  }
  return out;
}

}  // namespace

std::string decodeDvbText(const uint8_t* bytes, size_t length) {
  if (length == 0) return "";
  const Selection selection = selectionOf(bytes, length);
  if (selection.charset == kUnreadable) return kReplacement;
  std::string text;
  for (size_t i = selection.skip; i < length; ++i) {
    if (selection.singleByte && bytes[i] >= 0x80 && bytes[i] <= 0x9F) continue;
    text += static_cast<char>(bytes[i]);
  }
  if (selection.charset == kUtf8) return validUtf8(text);
  if (selection.charset == kIso6937) {
    // Only the euro sign differs from ISO/IEC 6937: converted apart.
    std::string out;
    size_t from = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && static_cast<uint8_t>(text[i]) != 0xA4) continue;
      out += convert(kIso6937, text.substr(from, i - from));
      if (i < text.size()) out += "\xE2\x82\xAC";
      from = i + 1;
    }
    return out;
  }
  return convert(selection.charset, text);
}

bool readSdtSection(const uint8_t* section, size_t length, Services& services) {
  if (length < 11 + 4 || section[0] != 0x42) return false;
  const uint16_t transportStreamId = static_cast<uint16_t>(section[3] << 8 | section[4]);
  const size_t end = length - 4;  // the CRC_32
  size_t at = 11;
  while (at + 5 <= end) {
    const uint16_t serviceId = static_cast<uint16_t>(section[at] << 8 | section[at + 1]);
    const size_t loopLength = (section[at + 3] & 0x0F) << 8 | section[at + 4];
    at += 5;
    if (at + loopLength > end) return false;
    const size_t loopEnd = at + loopLength;
    while (at + 2 <= loopEnd) {
      const uint8_t tag = section[at];
      const size_t descriptorLength = section[at + 1];
      const uint8_t* body = section + at + 2;
      at += 2 + descriptorLength;
      if (at > loopEnd) return false;
      if (tag != 0x48 || descriptorLength < 3) continue;
      const size_t providerLength = body[1];
      if (2 + providerLength + 1 > descriptorLength) continue;
      const size_t nameLength = body[2 + providerLength];
      if (3 + providerLength + nameLength > descriptorLength) continue;
      const uint32_t key = uint32_t{transportStreamId} << 16 | serviceId;
      auto known = services.byKey.find(key);
      if (known == services.byKey.end()) {
        if (services.byKey.size() >= kMostServices) {
          ++services.notKept;
          continue;
        }
        known = services.byKey.emplace(key, ServiceName{}).first;
      }
      ServiceName& service = known->second;
      service.transportStreamId = transportStreamId;
      service.serviceId = serviceId;
      service.provider = decodeDvbText(body + 2, providerLength);
      service.name = decodeDvbText(body + 3 + providerLength, nameLength);
      services.lastKeyOf[serviceId] = key;
    }
    at = loopEnd;
  }
  return true;
}

const ServiceName* findService(const Services& services, uint16_t transportStreamId,
                               uint16_t serviceId) {
  auto found = services.byKey.find(uint32_t{transportStreamId} << 16 | serviceId);
  if (found == services.byKey.end()) {
    const auto last = services.lastKeyOf.find(serviceId);
    if (last == services.lastKeyOf.end()) return nullptr;
    found = services.byKey.find(last->second);
  }
  return found != services.byKey.end() ? &found->second : nullptr;
}
