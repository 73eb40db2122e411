// The session record read from sign-in and heartbeat answers, and how a replacement
// changes the signed-in user's id.
#include "data/user_data.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json_file.h"

namespace vanto::DataCenter {
namespace {

// A parse failure is a non-fatal failure that shows the text; the value is returned anyway, so the
// calling test goes on to report its own mismatches.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

TEST(UserData, TimeStateFollowsTheBalancesAndThePause) {
  const struct {
    std::int64_t total, no_ex;
    int stop;
    int state;
  } cases[] = {{0, 0, 0, 0}, {-5, 0, 1, 0}, {0, 10, 0, 2}, {10, 0, 1, 1}, {10, 10, 0, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeStateOf(c.total, c.no_ex, c.stop), c.state)
        << c.total << " " << c.no_ex << " " << c.stop;
  }
}

TEST(UserData, ASignInAnswerFillsTheRecord) {
  // A 1500-unit URL: the record keeps exactly kHeadImageUrlUnits units of it, as checked below.
  const std::string url(1500, 'u');
  const UserRecord record = UserRecordFromSignIn(Parse(R"({"code":200,"success":true,"token":"T",
      "data":{"user_account":"acc","user_type":"vip","total_minutes":5000000000,
      "no_ex_total_minutes":4,"pc_vip":3,"stop_pc_time":0,"remain_num":2,"left_minute":9,
      "free_time":7,"paid_count":1,"expired_pc_time":"2030","pc_vip_time":"2029",
      "nick_name":"昵称","user_id":"10001","head_image_url":")" +
                                                       url + R"(",
      "is_bind_wx":true,"start_mobile_time_com":"2022-03-01 00:00:01"}})"));
  EXPECT_EQ(record.kind, kSignedInAccount);
  EXPECT_EQ(record.token, "T");
  EXPECT_EQ(record.user_account, u"acc");
  EXPECT_EQ(record.user_type, u"vip");
  // 5000000000 does not fit in 32 bits, so total_minutes must keep a 64-bit value from the JSON
  // number.
  EXPECT_EQ(record.total_minutes, 5000000000);
  // The answer carries stop_pc_time 0 and no_ex_total_minutes 4, which TimeStateOf maps to 2 in
  // the table above.
  EXPECT_EQ(record.time_state, 2);
  EXPECT_EQ(record.left_minutes, 9);
  EXPECT_EQ(record.nick_name, u"昵称");
  EXPECT_EQ(record.head_image_url.size(), kHeadImageUrlUnits);
  EXPECT_TRUE(record.bound_to_messenger);
  EXPECT_TRUE(record.later_mobile_start);
}

TEST(UserData, LaterMobileStartNeedsATimeAfterMarch2022) {
  const struct {
    const char* member;
    bool later;
  } cases[] = {{R"("start_mobile_time_com":"2022-03-01 00:00:00")", false},
               {R"("start_mobile_time_com":"2022-03-01 00:00:01")", true},
               {R"("start_mobile_time_com":"2021-12-31 23:59:59")", false},
               {R"("start_mobile_time_com":20230101)", false},
               {R"("other":1)", false}};
  for (const auto& c : cases) {
    const UserRecord record =
        UserRecordFromSignIn(Parse(std::string(R"({"token":"T","data":{)") + c.member + "}}"));
    EXPECT_EQ(record.later_mobile_start, c.later) << c.member;
  }
}

TEST(UserData, MistypedMembersStayEmpty) {
  // Every member has the wrong JSON type. The record keeps its empty or zero defaults instead of
  // converting "5" or "1", and null counts as absent.
  const UserRecord record = UserRecordFromSignIn(Parse(
      R"({"token":7,"data":{"user_id":10001,"total_minutes":"5","is_bind_wx":"1","nick_name":null}})"));
  EXPECT_EQ(record.token, "");
  EXPECT_EQ(record.user_id, u"");
  EXPECT_EQ(record.total_minutes, 0);
  EXPECT_FALSE(record.bound_to_messenger);
  EXPECT_EQ(record.nick_name, u"");
}

TEST(UserData, AHeartbeatChangesOnlyWhatItCarries) {
  UserRecord record;
  record.total_minutes = 100;
  record.no_ex_total_minutes = 100;
  record.expired_time = u"old";
  record.nick_name = u"kept";
  record.time_state = 2;
  // The heartbeat carries no balances, so the stored 100 minutes stay and time_state is recomputed
  // from them with stop 1, giving 1. "title" and "context" fill the notice fields.
  ApplyHeartbeat(Parse(R"({"stop_pc_time":1,"pc_vip_time":"2031","title":"t","context":"c"})"),
                 record);
  EXPECT_EQ(record.total_minutes, 100);
  EXPECT_EQ(record.expired_time, u"old");
  EXPECT_EQ(record.vip_time, u"2031");
  EXPECT_EQ(record.nick_name, u"kept");
  EXPECT_EQ(record.time_state, 1);
  EXPECT_EQ(record.notice_title, u"t");
  EXPECT_EQ(record.notice_text, u"c");
  // Both balances now arrive as 0, and the state drops to 0 whatever the pause.
  ApplyHeartbeat(Parse(R"({"total_minutes":0,"no_ex_total_minutes":0})"), record);
  EXPECT_EQ(record.time_state, 0);
}

TEST(UserData, ReplacementsTellHowTheUserChanged) {
  // The arguments are the old id, then the new one; two equal ids, empty ones included, are no
  // change.
  EXPECT_EQ(CompareUserIds(u"", u"1"), UserIdChange::kSignedIn);
  EXPECT_EQ(CompareUserIds(u"1", u"2"), UserIdChange::kSwitched);
  EXPECT_EQ(CompareUserIds(u"1", u""), UserIdChange::kSignedOut);
  EXPECT_EQ(CompareUserIds(u"1", u"1"), UserIdChange::kNone);
  EXPECT_EQ(CompareUserIds(u"", u""), UserIdChange::kNone);

  CUserData data;
  UserRecord first;
  first.kind = kSignedInAccount;
  first.user_id = u"1";
  // The data starts with an empty id, so the first record with an id counts as a sign-in.
  EXPECT_EQ(data.ReplaceRecord(first), UserIdChange::kSignedIn);
  EXPECT_TRUE(data.UpdateSignedInRecord(u"1", [](UserRecord& r) { r.remain_num = 4; }));
  EXPECT_FALSE(data.UpdateSignedInRecord(u"2", [](UserRecord& r) { r.remain_num = 5; }));
  EXPECT_EQ(data.Record().remain_num, 4);
  EXPECT_EQ(data.ReplaceRecord(UserRecord{}), UserIdChange::kSignedOut);
  // After the sign-out an empty id is still refused, so an empty record never counts as signed in.
  EXPECT_FALSE(data.UpdateSignedInRecord(u"", [](UserRecord& r) { r.remain_num = 6; }));
}

}  // namespace
}  // namespace vanto::DataCenter
