// Text conversion between the kernel's UTF-16 strings and the UTF-8 of files, web
// payloads and the log. Broken or cut sequences are dropped, never an error.
#ifndef VANTO_COMMON_TEXT_H_
#define VANTO_COMMON_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vanto {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A caller's null-terminated UTF-16 string as an owned copy; null gives empty text.
std::u16string CopyArg(const char16_t* text);

// |utf8| cut to at most |max_bytes| bytes without splitting a character.
std::string_view CutUtf8(std::string_view utf8, std::size_t max_bytes);

}  // namespace vanto

#endif  // VANTO_COMMON_TEXT_H_
