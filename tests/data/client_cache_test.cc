// config/cache.json: every writer keeps the members it does not own, and the cafe record
// is loaded only with a key.
#include <gtest/gtest.h>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "data/cache_data.h"
#include "net/session.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto::DataCenter {
namespace {

// Each fixture points AppPaths at a new temporary directory while cache is the shared CCacheData
// instance; Write parses the text and stores it enciphered with secrets::kConfigKey at the cache's
// path.
struct CacheFixture {
  testing::TempDir dir;
  CCacheData& cache = CCacheData::Get();
  CacheFixture() { AppPaths::Get().SetBaseDirectory(dir.path()); }
  void Write(const std::string& text) {
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(text, root));
    ASSERT_TRUE(WriteJsonFile(cache.ClientCachePath(), root, secrets::kConfigKey));
  }
};

TEST(ClientCache, UpdatesKeepTheOtherMembers) {
  CacheFixture f;
  EXPECT_TRUE(f.cache.ReadClientCache().empty());
  f.Write(R"({"Setting":{"AutoRun":true},"Game":[1,2]})");
  // UpdateClientCache hands the whole stored document to the callback, so only User.Id changes and
  // Setting and Game come back untouched.
  ASSERT_TRUE(f.cache.UpdateClientCache([](Json::Value& root) { root["User"]["Id"] = "x"; }));
  const Json::Value root = f.cache.ReadClientCache();
  EXPECT_TRUE(root["Setting"]["AutoRun"].asBool());
  EXPECT_EQ(root["Game"].size(), 2u);
  EXPECT_EQ(root["User"]["Id"].asString(), "x");
  // The file stays enciphered.
  EXPECT_EQ(testing::ReadFile(f.cache.ClientCachePath()).find("Setting"), std::string::npos);
}

TEST(ClientCache, ACafeRecordNeedsAKey) {
  CacheFixture f;
  const struct {
    const char* file;
    bool loaded;
  } cases[] = {{R"({"Netbar":{"Id":"NB20240001A","Name":"星际网咖","Status":2}})", true},
               {R"({"Netbar":{"Id":"","Name":"x"}})", false},
               {R"({"Netbar":{"Id":12345678901}})", false},
               {R"({"Netbar":[1]})", false},
               {R"({"User":{}})", false}};
  // Only an object under Netbar whose Id is a non-empty string is loaded; an empty Id, a numeric
  // Id, an array or a missing Netbar leave no record and an empty session netbar id.
  for (const auto& c : cases) {
    f.Write(c.file);
    f.cache.Load();
    EXPECT_EQ(f.cache.Netbar().has_value(), c.loaded) << c.file;
    EXPECT_EQ(net::Session::Get().NetbarId(), c.loaded ? "NB20240001A" : "") << c.file;
  }
  f.Write(R"({"Netbar":{"Id":"NB20240001A","Name":"星际网咖","Status":2},"User":{"Id":"u"}})");
  f.cache.Load();
  const NetbarRecord record = *f.cache.Netbar();
  EXPECT_TRUE(record.key_valid);
  EXPECT_EQ(record.name, u"星际网咖");
  EXPECT_EQ(record.status, 2);
  // UpdateNetbar changes the held record, and SaveNetbar writes it back as Netbar.BarCount while
  // the User member beside it is kept.
  ASSERT_TRUE(f.cache.UpdateNetbar([](NetbarRecord& r) { r.bar_count = 9; }));
  ASSERT_TRUE(f.cache.SaveNetbar());
  const Json::Value root = f.cache.ReadClientCache();
  EXPECT_EQ(root["Netbar"]["BarCount"].asInt(), 9);
  EXPECT_EQ(root["User"]["Id"].asString(), "u");
}

}  // namespace
}  // namespace vanto::DataCenter
