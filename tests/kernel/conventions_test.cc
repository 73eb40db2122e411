/*
 * Tests the helpers the exported functions share. CopyStringOut writes only when the capacity also
 * holds the terminator, and CopyField cuts to capacity minus one. CopyList reports the count when
 * given a null buffer and fills at most the count it is given. Guard turns any thrown value into
 * the caller's failure result.
 */
#include "kernel/api/conventions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vanto::api {
namespace {

TEST(StringGetter, CopiesOnlyWhenTheTerminatorFits) {
  const std::u16string text = u"abcd";
  VantoChar buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  CopyStringOut(text, buffer, 4);  // capacity == length: untouched
  EXPECT_EQ(buffer[0], u'#');
  // A null buffer with capacity to spare is skipped and writes nothing.
  CopyStringOut(text, static_cast<VantoChar*>(nullptr), 8);
  CopyStringOut(text, buffer, 0);
  EXPECT_EQ(buffer[0], u'#');
  CopyStringOut(text, buffer, 5);
  EXPECT_EQ(std::u16string(buffer), text);
  // With capacity 5, "abcd" and its terminator fill indexes 0 to 4, so index 5 keeps its fill.
  EXPECT_EQ(buffer[5], u'#');
}

TEST(RecordField, CutsToCapacityMinusOne) {
  VantoChar field[4];
  CopyField(field, u"abcdef");
  EXPECT_EQ(std::u16string(field), u"abc");
  CopyField(field, u"");
  EXPECT_EQ(std::u16string(field), u"");
}

TEST(TwoCallList, CountsThenFills) {
  const std::vector<int> source = {10, 20, 30};
  auto fill = [](int& item, int value) { item = value; };
  unsigned count = 99;
  EXPECT_TRUE(CopyList<int>(source, nullptr, &count, fill));
  EXPECT_EQ(count, 3u);
  std::vector<int> items(count);
  EXPECT_TRUE(CopyList(source, items.data(), &count, fill));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(items, source);

  int two[2] = {0, 0};
  count = 2;
  // A buffer smaller than the source gets only its first count items, and the call still succeeds.
  EXPECT_TRUE(CopyList(source, two, &count, fill));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(two[1], 20);

  count = 0;
  // Zero capacity or a null count pointer fails. An empty source also fails, but it still reports
  // a count of 0.
  EXPECT_FALSE(CopyList(source, two, &count, fill));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(CopyList(source, two, nullptr, fill));
  count = 5;
  EXPECT_FALSE(CopyList<int>(std::vector<int>{}, nullptr, &count, fill));
  EXPECT_EQ(count, 0u);
}

TEST(ExportGuard, TurnsExceptionsIntoTheFailureResult) {
  EXPECT_EQ(Guard("t", -1, [] { return 7; }), 7);
  EXPECT_EQ(Guard("t", -1, []() -> int { throw std::runtime_error("x"); }), -1);
  EXPECT_EQ(Guard("t", false, []() -> bool { throw 42; }), false);
  // GuardVoid has no result, so the test passes only if the exception does not escape.
  GuardVoid("t", [] { throw std::logic_error("y"); });
}

}  // namespace
}  // namespace vanto::api
