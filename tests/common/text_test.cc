/*
 * Checks the UTF-8 and UTF-16 converters: round trips over ASCII, CJK and a character outside the
 * basic plane, the dropping of malformed sequences in either direction, cutting UTF-8 to a byte
 * limit without splitting a character, and CopyArg's handling of a null pointer.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

TEST(Text, ConvertsBothWays) {
  const std::u16string samples[] = {u"", u"abc", u"加速器", u"mixed 中文 text", u"\U0001F680 rocket"};
  for (const std::u16string& s : samples) {
    // Converting to UTF-8 and back must give the input unchanged, including the empty string and a
    // character that needs a surrogate pair.
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
  }
  EXPECT_EQ(Utf16ToUtf8(u"加速"), "\xE5\x8A\xA0\xE9\x80\x9F");
}

TEST(Text, DropsBrokenSequences) {
  struct Case {
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"ab\xE5\x8A", u"ab"},          // cut three-byte character at the end
      {"\xE5\x8A" "cd", u"cd"},       // cut character followed by text
      {"\xFF" "x\x80", u"x"},         // bytes that cannot lead
      {"\xC0\xAF", u""},              // overlong slash
      {"\xED\xA0\x80z", u"z"},        // encoded surrogate
      {"\xF0\x9F\x9A\x80", u"\U0001F680"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.utf8;
  std::u16string lone_surrogate = u"a";
  lone_surrogate.push_back(char16_t(0xD800));
  lone_surrogate += u"b";
  // A lone high surrogate with no low surrogate after it is dropped, and the characters around it
  // are kept.
  EXPECT_EQ(Utf16ToUtf8(lone_surrogate), "ab");
}

TEST(Text, CutsAtCharacterBoundaries) {
  const std::string text = "ab\xE5\x8A\xA0";  // "ab加"
  EXPECT_EQ(CutUtf8(text, 10), text);
  EXPECT_EQ(CutUtf8(text, 5), text);
  // A limit of 4 falls inside the three-byte character that starts at byte 2, so the whole
  // character is left out rather than split.
  EXPECT_EQ(CutUtf8(text, 4), "ab");
  EXPECT_EQ(CutUtf8(text, 2), "ab");
  EXPECT_EQ(CutUtf8(text, 0), "");
}

TEST(Text, NullArgumentIsEmpty) {
  EXPECT_EQ(CopyArg(nullptr), u"");
  EXPECT_EQ(CopyArg(u"x"), u"x");
}

}  // namespace
}  // namespace vanto
