/*
 * Tests the Platform interface that Current() returns. They cover loading a library and binding
 * entry points by name or through an ordinal-to-name table, locating the module and the process,
 * making directories, random values, the message box that ends the process, and system probes.
 * Installing a FakePlatform replaces what Current() and Random64 give, and fields set after
 * Install still show through.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace vanto::platform {
namespace {

TEST(Platform, BindsEntryPointsByNameAndByOrdinal) {
  Platform& os = Current();
  LibraryHandle library = os.LoadLibrary(VANTO_DEBUG_LIB);
  ASSERT_NE(library, nullptr) << os.LastLibraryError();
  EXPECT_NE(os.BindByName(library, "Debug_IsInit"), nullptr);
  EXPECT_EQ(os.BindByName(library, "NoSuchEntry"), nullptr);

  // The table maps ordinals to names. Ordinal 9 names an entry the library lacks, and ordinal 2 is
  // not listed at all.
  const OrdinalName table[] = {{1, "Debug_Init"}, {7, "Debug_LogGetLevel"}, {9, "Missing"}};
  // Binding by ordinal must give the same address as binding by the name the table maps it to.
  EXPECT_EQ(BindByOrdinal(os, library, 7, table, 3), os.BindByName(library, "Debug_LogGetLevel"));
  EXPECT_EQ(BindByOrdinal(os, library, 9, table, 3), nullptr);  // name not in the library
  EXPECT_EQ(BindByOrdinal(os, library, 2, table, 3), nullptr);  // ordinal not in the table
  // A null library gives null instead of a lookup.
  EXPECT_EQ(BindByOrdinal(os, nullptr, 1, table, 3), nullptr);
  EXPECT_EQ(os.LoadLibrary("/nonexistent/libNothing.so"), nullptr);
  EXPECT_FALSE(os.LastLibraryError().empty());
}

TEST(Platform, LocatesTheModuleAndTheProcess) {
  Platform& os = Current();
  // Linked statically here, the kernel's code lives in the test executable.
  EXPECT_EQ(os.ModuleFilePath(), os.ExecutablePath());
  ASSERT_FALSE(os.ProcessArguments().empty());
  EXPECT_NE(os.ProcessArguments()[0].find("vanto_unit_tests"), std::string::npos);
}

TEST(Platform, MakesDirectoriesAndTellsExistingOnes) {
  testing::TempDir dir;
  Platform& os = Current();
  EXPECT_EQ(os.MakeDirectory(dir.path() + "a"), MakeDirResult::kCreated);
  EXPECT_EQ(os.MakeDirectory(dir.path() + "a"), MakeDirResult::kAlreadyExists);
  // Only the last component is created; a missing parent makes the call fail.
  EXPECT_EQ(os.MakeDirectory(dir.path() + "missing/parent"), MakeDirResult::kFailed);
  EXPECT_FALSE(os.SystemErrorText(2).empty());
}

TEST(Platform, RandomValuesDifferAndTheFakeReplacesThem) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(Random64());
  // More than 14 distinct values out of 16 tolerates one repeat.
  EXPECT_GT(seen.size(), 14u);
  FakePlatform fake;
  fake.random_byte = 0xAB;
  fake.Install();
  // Each of the 8 bytes comes from the fake's random_byte.
  EXPECT_EQ(Random64(), 0xABABABABABABABABull);
  // Set after Install, yet Current() returns it, so the fake's fields are read at the time of each
  // call.
  fake.module_file_path = "/opt/vanto/libVantoKernel.so";
  EXPECT_EQ(Current().ModuleFilePath(), "/opt/vanto/libVantoKernel.so");
}

TEST(PlatformDeathTest, MessageBoxAndExitEndsTheProcessWithTheStatus) {
  // An exit status of -1 appears as 255, because only the low 8 bits survive. The title and text
  // are expected on stderr as "title: text".
  EXPECT_EXIT(Current().MessageBoxAndExit("提示", "text shown", -1),
              ::testing::ExitedWithCode(255), "提示: text shown");
}

}  // namespace
}  // namespace vanto::platform

namespace vanto::platform {
namespace {

TEST(PlatformProbes, ReportWhatTheSystemHas) {
  Platform& os = Current();
  EXPECT_FALSE(os.GetOsFacts().name.empty());
  EXPECT_FALSE(os.GetOsFacts().server_edition);
  EXPECT_EQ(os.WordSize(), static_cast<int>(sizeof(void*) * 8));
  int default_routes = 0;
  for (const AdapterInfo& a : os.Adapters()) {
    EXPECT_NE(a.name, "lo");
    // Addresses must be upper-case hex digits only, with no separators.
    EXPECT_EQ(a.address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << a.address;
    if (a.carries_default_route) ++default_routes;
  }
  // At most one adapter may carry the default route.
  EXPECT_LE(default_routes, 1);
  // Disk indices out of range give an empty serial.
  EXPECT_EQ(os.DiskSerial(-1), "");
  EXPECT_EQ(os.DiskSerial(1000), "");
  EXPECT_EQ(os.SystemOverrideDirectory(), "/etc/vanto/");
}

TEST(PlatformProbes, FileVersionComesFromTheSidecarFile) {
  testing::TempDir dir;
  Platform& os = Current();
  const std::string program = dir.path() + "client";
  EXPECT_EQ(os.FileVersionText(program), "");
  // Only the first line of the .version sidecar counts, with its surrounding spaces trimmed.
  std::ofstream(program + ".version") << "  1, 0, 2, 3 \nignored\n";
  EXPECT_EQ(os.FileVersionText(program), "1, 0, 2, 3");
  EXPECT_EQ(os.FileVersionText(""), "");
}

}  // namespace
}  // namespace vanto::platform
