/*
 * Converts between UTF-8 and UTF-16 by decoding each sequence to a code point and encoding it
 * again, and cuts UTF-8 at character boundaries. Bad input never fails the call: stray or cut
 * bytes, broken continuations, overlong forms, surrogate code points and values past U+10FFFF are
 * skipped, not replaced.
 */
#include "common/text.h"

namespace vanto {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces; 0 for a byte that cannot lead.
std::size_t SequenceLength(unsigned char lead) {
  // Leads 0xC0 and 0xC1 return 0 because they could only start overlong two-byte forms, and leads
  // from 0xF5 up would pass U+10FFFF.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = SequenceLength(lead);
    if (len == 0 || i + len > n) {
      ++i;  // a stray or cut byte is dropped
      continue;
    }
    // The lead keeps 7 - len payload bits: for len 3, 0x7F >> 3 = 0x0F, so lead 0xE2 contributes
    // 0x2.
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    bool valid = true;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if (!IsContinuation(c)) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // A broken continuation skips only the lead, so the next byte is tried again as a possible
    // lead.
    if (!valid) {
      ++i;
      continue;
    }
    // Two-byte overlongs are already shut out by the lead range; three- and four-byte ones and
    // surrogates are skipped here as a whole sequence.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      i += len;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 &
    // 0x3FF = 0x200 gives 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes per unit is the most one unit needs; a surrogate pair takes four bytes for two
  // units.
  out.reserve(utf16.size() * 3);
  const std::size_t n = utf16.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        ++i;
      } else {
        continue;  // unpaired surrogate
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string CopyArg(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

std::string_view CutUtf8(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8;
  // Example: "aé" (61 C3 A9) with max_bytes 2 starts at A9, steps back to C3 and returns "a".
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the lead of the character that does not fit.
  while (end > 0 && IsContinuation(static_cast<unsigned char>(utf8[end]))) --end;
  return utf8.substr(0, end);
}

}  // namespace vanto
