/*
 * Maps result codes to the texts the user sees. Two constant arrays hold kernel texts by offset
 * from 0x10000 and engine status texts by offset from 0x20000, and Fill() copies them into a
 * mutex-guarded map that every lookup reads. Find() returns a copy, so the text stays valid after
 * the lock is released. Text() and TextUtf8() turn a miss into empty text, and CopyText() is the
 * C-style copy with a length query and cutting.
 */
#include "common/result_code_table.h"

#include <algorithm>

#include "common/result_codes.h"
#include "common/text.h"

namespace vanto {

// Kernel codes: 0x10000 + n.
const KernelCodeText kKernelCodeTexts[kKernelCodeTextCount] = {
    {1, u"启动任务失败"},
    {2, u"调用上报接口失败"},
    {3, u"调用下载接口失败"},
    {4, u"调用发送反馈接口失败"},
    {5, u"调用官方通知接口失败"},
    {6, u"调用横幅公告接口失败"},
    {7, u"调用底部广告接口失败"},
    {8, u"调用消息中心接口失败"},
    {9, u"调用站内信接口失败"},
    {10, u"调用全部游戏列表接口失败"},
    {11, u"调用默认游戏列表接口失败"},
    {12, u"调用游戏详情接口失败"},
    {13, u"调用游戏区服节点信息接口失败"},
    {14, u"调用游戏独享信息接口失败"},
    {15, u"调用QQ帮助详情接口失败"},
    {16, u"调用搜索游戏接口失败"},
    {17, u"调用获取C段测速信息接口失败"},
    {18, u"调用查询网吧数据接口失败"},
    {19, u"调用网吧登录接口失败"},
    {20, u"调用网吧登出接口失败"},
    {21, u"调用账号登录接口失败"},
    {22, u"调用使用兑换码接口失败"},
    {23, u"调用添加游戏接口失败"},
    {24, u"调用删除游戏接口失败"},
    {25, u"兑换码格式错误"},
    {26, u"网吧密钥格式错误"},
    {27, u"网吧状态错误"},
    {28, u"查询网吧数据错误"},
    {29, u"网吧登录失败"},
    {30, u"用户账号格式错误"},
    {31, u"用户登录信息失效"},
    {32, u"用户未登录"},
    {33, u"用户没有VIP时间"},
    {34, u"获取不到网吧数据"},
    {35, u"获取不到用户数据"},
    {36, u"获取不到游戏数据"},
    {37, u"获取不到区数据"},
    {38, u"获取不到服数据"},
    {39, u"获取不到节点数据"},
    {40, u"获取不到节点列表数据"},
    {41, u"获取不到游戏加速模式数据"},
    {42, u"游戏数据不够详细"},
    {43, u"加速初始化"},
    {44, u"加速鉴权失败"},
    {45, u"主机连接成功"},
    {46, u"加速失败"},
    {47, u"停止当前加速"},
    {48, u"加速成功"},
    {49, u"加速退出开始"},
    {50, u"加速退出完成"},
    {51, u"等待上次加速退出"},
    {52, u"加速调用core失败"},
    {53, u"创建消息窗口失败"},
    {54, u"上次加速未退出"},
    {55, u"本地网络波动，连接已断开，请重新加速 "},
    {56, u"获取手机验证码失败"},
    {57, u"执行手机登录失败"},
    {58, u"执行手机绑定失败"},
    {59, u"调用客户端tab item list接口失败"},
    {60, u"获取网吧支付产品列表失败"},
    {61, u"生成支付订单失败"},
    {62, u"查询订单失败"},
    {63, u"没有选择节点"},
    {64, u"实名认证失败"},
    {65, u"刷新Token失败"},
    {66, u"获取独享IP信息失败"},
    {67, u"获取单游戏年卡信息失败"},
    {68, u"当前游戏不支持独享IP"},
    {69, u"当前没有可用的独享IP节点"},
    {70, u"独享IP|您还未开通独享IP服务|立即开通"},
    {71, u"独享IP|独享IP已到期，请重新购买|立即购买"},
    {72, u"网吧认证失败"},
    {73, u"获取程序启动活动失败"},
    {74, u"获取限时充值活动失败"},
    {75, u"更改用户状态失败"},
    {76, u"查询Tips信息失败"},
    {77, u"上传用户头像失败"},
    {78, u"查询用户赛季卡失败"},
    {79, u"新用户抽时长状态更新失败"},
    {80, u"TM进出队列失败"},
    {81, u"TM查询排名失败"},
    {82, u"TM使用插队卡失败"},
    {83, u"查询微信ticket信息失败"},
    {84, u"查询优惠券信息失败"},
    {85, u"查询召回奖励失败"},
    {86, u"领取召回奖励失败"},
    {87, u"查询游戏消息条失败"},
    {88, u"查询加速工具失败"},
    {89, u"查询游戏攻略失败"},
    {90, u"提交游戏攻略问题失败"},
    {91, u"查询游戏年卡数据失败"},
    {92, u"查询游戏特征库失败"},
    {93, u"查询领积分状态失败"},
    {94, u"查询Steam信息失败"},
    {95, u"保存Steam信息失败"},
    {96, u"获取加速配置信息失败"},
    {97, u"获取每日登录福利失败"},
    {98, u"小程序扫码登录获取二维码失败"},
    {99, u"小程序扫码登录获取扫码状态失败"},
    {100, u"我的工单获取状态失败"},
    {101, u"上传日志文件失败"},
    {102, u"查询单游戏广告数据失败"},
};

// Engine status codes: 0x20000 + the engine's status number.
const EngineCodeText kEngineCodeTexts[kEngineCodeTextCount] = {
    {1, u"开始预初始化"},
    {2, u"加速预初始化失败"},
    {3, u"加速预初始化成功"},
    {8, u"初始化模式五"},
    {12, u"模式四 加速成功"},
    {13, u"模式五 加速成功"},
    {28, u"驱动初始化成功"},
    {29, u"驱动初始化失败"},
    {30, u"驱动功能启动成功"},
    {31, u"驱动功能启动失败"},
    {32, u"连接心跳"},
    {33, u"连接心跳失败"},
    {34, u"UDP端口探测成功"},
    {35, u"socks5 UDP端口不可用"},
    {37, u"路由模式核心模块启动失败"},
    {38, u"路由模式启动失败"},
    {39, u"路由模式启动成功"},
    {40, u"主机服务启动失败"},
    {41, u"新主机服务安装失败"},
};

// The two ranges cannot collide, because the bases differ by 0x10000 and the largest n is 102.
// Refilling assigns the same texts again, so a repeated fill leaves the map unchanged.
void ResultCodeTable::Fill() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const KernelCodeText& entry : kKernelCodeTexts) {
    texts_[kKernelCodeBase + entry.n] = entry.text;
  }
  for (const EngineCodeText& entry : kEngineCodeTexts) {
    // n is unsigned and is converted before the addition; engine status 39 becomes 0x20027.
    texts_[kEngineCodeBase + static_cast<int>(entry.n)] = entry.text;
  }
}

// The text is copied while the lock is held, so a concurrent Fill() cannot change it under the
// caller.
std::optional<std::u16string> ResultCodeTable::Find(int code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = texts_.find(code);
  if (found == texts_.end()) return std::nullopt;
  return found->second;
}

// An unknown code, or any code asked for before Fill(), gives empty text.
std::u16string ResultCodeTable::Text(int code) const { return Find(code).value_or(u""); }

std::string ResultCodeTable::TextUtf8(int code) const { return Utf16ToUtf8(Text(code)); }

bool ResultCodeTable::CopyText(int code, char16_t* buffer, int* length) const {
  // These checks come before the lookup, so a bad length fails even for a known code, and nothing
  // is written.
  if (length == nullptr || *length < 0) return false;
  const std::optional<std::u16string> text = Find(code);
  if (!text) return false;
  // Length query: code 0x10001 has 6 UTF-16 units, so 7 is stored, room for the terminator
  // included.
  if (buffer == nullptr) {
    *length = static_cast<int>(text->size()) + 1;
    return true;
  }
  const std::size_t capacity = static_cast<std::size_t>(*length);
  // With no room even for a terminator, the call succeeds but writes nothing.
  if (capacity == 0) return true;
  // This copies the text plus its terminator, or only as much of it as fits.
  const std::size_t units = std::min(text->size() + 1, capacity);  // c_str() holds the 0
  std::copy_n(text->c_str(), units, buffer);
  // With *length 4, the first 4 units are copied and the fourth is overwritten with 0, leaving 3
  // characters. With *length 10, all 7 units are copied and buffer[9] is also zeroed, while units
  // 7 and 8 are left untouched.
  buffer[capacity - 1] = 0;
  return true;
}

}  // namespace vanto
