// The web client through the real library: the start-up time query and the downloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "sim/simulator.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A base directory whose configuration points every host at the simulator and trusts
// its CA, as an operator of a private deployment would set it up.
struct WebScenario {
  KernelHarness kernel;
  sim::Simulator sim;
  WebScenario() : sim(Options(kernel.base())) {
    EXPECT_TRUE(sim.Start()) << sim.error();
    WriteFile(kernel.base() + "opensdk.txt",
              Encipher(R"({"other_config":{"CA_BUNDLE_FILE":"sim-ca.pem"}})", secrets::kConfigKey));
    WriteFile(kernel.base() + "config/vantourl.json",
              Encipher(sim.UrlOverridesJson(), secrets::kConfigKey));
  }
  static sim::SimulatorOptions Options(const std::string& base) {
    sim::SimulatorOptions options;
    options.ca_file = base + "sim-ca.pem";
    return options;
  }
};

// The clock offset a `bits` header was made with.
std::int64_t OffsetOf(const std::string& bits, std::int64_t now) {
  std::uint64_t v = ~static_cast<std::uint64_t>(std::stoll(bits));
  v = __builtin_bswap64(v);
  return now + 125 - static_cast<std::int64_t>(v / 2);
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(Web, StartUpAsksTheServerTimeAndLaterRequestsUseTheOffset) {
  WebScenario s;
  s.sim.SetServerClockSkew(-7200);
  s.kernel.Init();
  ASSERT_TRUE(s.sim.WaitForRequests(1, 10s, "/api/v1/game/time"));
  const auto time_request = s.sim.RequestsTo("/api/v1/game/time")[0];
  EXPECT_EQ(time_request.method, "GET");
  EXPECT_EQ(time_request.Header("os"), "pc");
  EXPECT_EQ(time_request.headers.count("token"), 0u);

  // The offset is set once the answer is in; a later request's time code carries it.
  s.sim.PutFile("a.txt", "content");
  auto sync = s.kernel.Bind<decltype(Vanto_SyncDownloadFile)>("Vanto_SyncDownloadFile");
  const std::string url = s.sim.HttpsUrl("/sim/file/a.txt");
  const std::u16string wide_url(url.begin(), url.end());
  const std::string path = s.kernel.base() + "a.txt";
  const std::u16string wide_path(path.begin(), path.end());
  std::int64_t offset = 0;
  for (int i = 0; i < 100 && std::llabs(offset - 7200) > 2; ++i) {
    if (i > 0) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(sync(wide_url.c_str(), wide_path.c_str()), 0);
    offset = OffsetOf(s.sim.RequestsTo("/sim/file/a.txt").back().Header("bits"), Now());
  }
  EXPECT_NEAR(static_cast<double>(offset), 7200.0, 2.0);
  EXPECT_EQ(ReadFile(s.kernel.base() + "a.txt"), "content");
}

TEST(Web, DownloadsKeepTheOldFileOnFailure) {
  WebScenario s;
  s.kernel.Init();
  const std::string target = s.kernel.base() + "temp/notice.json";
  WriteFile(target, "old");
  const std::u16string wide_target(target.begin(), target.end());
  auto sync = s.kernel.Bind<decltype(Vanto_SyncDownloadFile)>("Vanto_SyncDownloadFile");
  EXPECT_EQ(sync(u"https://127.0.0.1:1/unreachable", wide_target.c_str()), 0x10003);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_NE(s.kernel.ReadLog().find("下载文件失败：接口调用失败"), std::string::npos);

  s.sim.PutFile("notice.json", "{\"n\":1}");
  const std::string url = s.sim.HttpsUrl("/sim/file/notice.json");
  const std::u16string wide_url(url.begin(), url.end());
  CallbackRecorder r;
  auto download = s.kernel.Bind<decltype(Vanto_DownloadFile)>("Vanto_DownloadFile");
  ASSERT_TRUE(download(&r, wide_url.c_str(), wide_target.c_str(), &CallbackRecorder::Callback));
  const auto calls = r.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, 0);
  EXPECT_TRUE(calls[0].null_data);
  EXPECT_EQ(ReadFile(target), "{\"n\":1}");
}

TEST(Web, DownloadsBeforeInitAreRefused) {
  KernelHarness k;
  CallbackRecorder r;
  auto download = k.Bind<decltype(Vanto_DownloadFile)>("Vanto_DownloadFile");
  EXPECT_FALSE(download(&r, nullptr, nullptr, &CallbackRecorder::Callback));
  ASSERT_EQ(r.Calls().size(), 1u);
  EXPECT_EQ(r.Calls()[0].code, 65537);
  // The synchronous form needs no pool; a null URL is an empty one and fails.
  EXPECT_EQ(k.Bind<decltype(Vanto_SyncDownloadFile)>("Vanto_SyncDownloadFile")(nullptr, nullptr),
            0x10003);
}

}  // namespace
}  // namespace vanto::testing
