/*
 * Tests the result-code text tables and the ResultCodeTable lookup built from them. The kernel
 * table holds 102 texts numbered 1 to 102 with no gaps, and the engine table holds 19 texts under
 * sparse numbers, each in a fixed 256-unit UTF-16 buffer. Fill must run before any code is found;
 * afterwards kernel text n answers code 0x10000 + n and engine text n answers 0x20000 + n. Text
 * and TextUtf8 return the text or an empty string, while CopyText uses a caller buffer whose
 * length goes in and comes back through a pointer.
 */
#include "common/result_code_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/result_codes.h"

namespace vanto {
namespace {

TEST(ResultCodeTable, ConstantTablesHaveTheirShape) {
  // sizeof over sizeof counts the declared elements, while the loop below walks
  // kKernelCodeTextCount, so both counts are pinned.
  ASSERT_EQ(sizeof kKernelCodeTexts / sizeof kKernelCodeTexts[0], 102u);
  for (std::size_t i = 0; i < kKernelCodeTextCount; ++i) {
    // n equal to i + 1 means the numbers run 1, 2, 3 and onward with no gap or repeat.
    EXPECT_EQ(kKernelCodeTexts[i].n, i + 1) << "gap before entry " << i;
    ASSERT_NE(kKernelCodeTexts[i].text, nullptr);
    EXPECT_NE(kKernelCodeTexts[i].text[0], u'\0') << "n = " << kKernelCodeTexts[i].n;
  }
  ASSERT_EQ(sizeof kEngineCodeTexts / sizeof kEngineCodeTexts[0], 19u);
  std::vector<std::uint32_t> engine;
  for (const EngineCodeText& entry : kEngineCodeTexts) {
    engine.push_back(entry.n);
    EXPECT_NE(entry.text[0], u'\0');
    EXPECT_EQ(entry.text[255], u'\0');  // at most 255 characters
  }
  // The list is ascending and sparse: 4 and 36 have no text, so codes 0x20004 and 0x20024 stay
  // unknown after Fill.
  EXPECT_EQ(engine, (std::vector<std::uint32_t>{1, 2, 3, 8, 12, 13, 28, 29, 30, 31, 32, 33, 34, 35,
                                                37, 38, 39, 40, 41}));
}

// Before Fill every lookup misses: CopyText fails without touching the length, and Text gives an
// empty string.
TEST(ResultCodeTable, EmptyUntilFilled) {
  ResultCodeTable table;
  int length = 99;
  EXPECT_FALSE(table.CopyText(kResultStartTaskFailed, nullptr, &length));
  EXPECT_EQ(length, 99);
  EXPECT_EQ(table.Text(kResultStartTaskFailed), u"");
  table.Fill();
  // A null buffer with a length pointer is a size query, and it succeeds once the table is filled.
  EXPECT_TRUE(table.CopyText(kResultStartTaskFailed, nullptr, &length));
}

TEST(ResultCodeTable, FillHoldsEveryCodeOnceAndTwiceChangesNothing) {
  ResultCodeTable table;
  table.Fill();
  // A second Fill must neither duplicate nor drop an entry, so the count below stays the same.
  table.Fill();
  std::set<int> present;
  // The scan runs past both ranges, which end at 0x10066 and 0x20029.
  for (int code = 0; code <= 0x20100; ++code) {
    if (table.Find(code)) present.insert(code);
  }
  // 121 is the 102 kernel texts plus the 19 engine texts.
  EXPECT_EQ(present.size(), 121u);
  EXPECT_EQ(*present.begin(), 0x10001);
  // 0x10066 is kernel text 102, the last; 0x10067 would be text 103.
  EXPECT_TRUE(present.count(0x10066));
  EXPECT_FALSE(present.count(0x10067));
  EXPECT_EQ(*present.rbegin(), 0x20029);
}

TEST(ResultCodeTable, TextsAsTheUserSeesThem) {
  ResultCodeTable table;
  table.Fill();
  struct Case {
    int code;
    std::u16string text;
  } cases[] = {
      {65537, u"启动任务失败"},
      {65589, u"创建消息窗口失败"},
      {65591, u"本地网络波动，连接已断开，请重新加速 "},  // the trailing space is kept
      {65595, u"调用客户端tab item list接口失败"},
      {65606, u"独享IP|您还未开通独享IP服务|立即开通"},
      {65607, u"独享IP|独享IP已到期，请重新购买|立即购买"},
      {65638, u"查询单游戏广告数据失败"},
      {0x20001, u"开始预初始化"},
      {0x2000C, u"模式四 加速成功"},
      {0x20023, u"socks5 UDP端口不可用"},
      {0x20029, u"新主机服务安装失败"},
  };
  for (const Case& c : cases) {
    // Texts come back as stored, including separators and the trailing space.
    EXPECT_EQ(table.Text(c.code), c.text) << c.code;
  }
  // TextUtf8 converts the same UTF-16 text, and an unknown code gives an empty string.
  EXPECT_EQ(table.TextUtf8(65537), "启动任务失败");
  EXPECT_EQ(table.TextUtf8(0), "");
}

TEST(ResultCodeTable, CopyTextFollowsTheBufferRules) {
  ResultCodeTable table;
  table.Fill();
  // Unknown codes: 0, engine numbers without a text, past the kernel range.
  for (int code : {0, 0x20004, 0x20024, 0x10000, 0x10067, -1}) {
    int length = 50;
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(table.CopyText(code, buffer, &length)) << code;
    EXPECT_EQ(length, 50);
    EXPECT_EQ(buffer[0], u'x');
  }
  char16_t buffer[16];
  // A null length pointer is refused even for a known code with a real buffer.
  EXPECT_FALSE(table.CopyText(65537, buffer, nullptr));

  int length = 0;
  // The size query reports units including the terminator, so a caller can allocate that many and
  // call again.
  EXPECT_TRUE(table.CopyText(65537, nullptr, &length));
  EXPECT_EQ(length, 7);  // six characters and the terminator

  // Length 4: three characters and a terminator.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  length = 4;
  // Too short a length truncates: three units of text, a terminator at index 3, index 4 untouched,
  // and the length left at 4 rather than raised to the 7 needed.
  EXPECT_TRUE(table.CopyText(65537, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"启动任");
  EXPECT_EQ(buffer[4], u'x');
  EXPECT_EQ(length, 4);

  // Exactly the size asked for: the whole text.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  length = 7;
  EXPECT_TRUE(table.CopyText(65537, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"启动任务失败");

  // Larger: text, terminator, and the buffer's last unit zeroed.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  length = 10;
  // With length 10 the text fills indices 0 to 5 and its terminator index 6; 7 and 8 stay
  // untouched, 9 is zeroed, and 10, past the length, is never written.
  EXPECT_TRUE(table.CopyText(65537, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"启动任务失败");
  EXPECT_EQ(buffer[7], u'x');
  EXPECT_EQ(buffer[9], u'\0');
  EXPECT_EQ(buffer[10], u'x');

  // Length 0 writes nothing; a negative length is refused.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  length = 0;
  // Zero length succeeds but writes nothing, not even a terminator.
  EXPECT_TRUE(table.CopyText(65537, buffer, &length));
  EXPECT_EQ(buffer[0], u'x');
  length = -3;
  // A negative length fails and is handed back unchanged.
  EXPECT_FALSE(table.CopyText(65537, buffer, &length));
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(length, -3);

  // Length 1: just the terminator.
  length = 1;
  // Length 1 leaves room only for the terminator, whatever the text's size.
  EXPECT_TRUE(table.CopyText(65591, buffer, &length));
  EXPECT_EQ(buffer[0], u'\0');
}

}  // namespace
}  // namespace vanto
