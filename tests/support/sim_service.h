// What a test of a kernel service sets up to run it against the simulator on loopback.
#ifndef VANTO_TESTS_SUPPORT_SIM_SERVICE_H_
#define VANTO_TESTS_SUPPORT_SIM_SERVICE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "net/http_transport.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/temp_dir.h"

namespace vanto::testing {

// A temporary base directory with the log library loaded and its file open; the simulator
// (world |seed|) started, its CA trusted and its URL file the fake platform's system-wide
// override; the client identity loaded. |prepare| runs before the fake platform is
// installed and the identity read: it may set the fake's facts and write files under
// |dir|. The fake platform is never destroyed: reports a test queued may still read it
// after the test ends.
struct SimServiceEnvironment {
  TempDir dir;
  sim::Simulator sim;
  platform::FakePlatform& fake = *new platform::FakePlatform;

  explicit SimServiceEnvironment(
      std::uint32_t seed = 1,
      const std::function<void(SimServiceEnvironment&)>& prepare = nullptr)
      : sim(Options(dir.path(), seed)) {
    EXPECT_TRUE(sim.Start()) << sim.error();
    net::SetCaBundlePath(dir.path() + "ca.pem");
    fake.system_override_directory = dir.path();
    if (prepare) prepare(*this);
    fake.Install();
    EXPECT_TRUE(sim.WriteUrlOverrideFile(dir.path() + "vantourl.json"));
    AppPaths::Get().SetBaseDirectory(dir.path());
    ClientInfo::Get().Load(u"");
    std::filesystem::copy_file(VANTO_DEBUG_LIB, dir.path() + "libVantoDebug.so");
    DebugLog::Get().Load(dir.path(), "libVantoDebug.so");
    DebugLog::Get().Open(dir.path(), "vanto");
  }
  static sim::SimulatorOptions Options(const std::string& dir, std::uint32_t seed) {
    sim::SimulatorOptions options;
    options.ca_file = dir + "ca.pem";
    options.seed = seed;
    return options;
  }

  std::string Log() const { return ReadFile(DebugLog::Get().LogFilePath()); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
};

}  // namespace vanto::testing

#endif  // VANTO_TESTS_SUPPORT_SIM_SERVICE_H_
