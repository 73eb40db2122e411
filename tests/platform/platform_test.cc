#include "platform/platform.h"

#include <gtest/gtest.h>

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

  const OrdinalName table[] = {{1, "Debug_Init"}, {7, "Debug_LogGetLevel"}, {9, "Missing"}};
  EXPECT_EQ(BindByOrdinal(os, library, 7, table, 3), os.BindByName(library, "Debug_LogGetLevel"));
  EXPECT_EQ(BindByOrdinal(os, library, 9, table, 3), nullptr);  // name not in the library
  EXPECT_EQ(BindByOrdinal(os, library, 2, table, 3), nullptr);  // ordinal not in the table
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
  EXPECT_EQ(os.MakeDirectory(dir.path() + "missing/parent"), MakeDirResult::kFailed);
  EXPECT_FALSE(os.SystemErrorText(2).empty());
}

TEST(Platform, RandomValuesDifferAndTheFakeReplacesThem) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(Random64());
  EXPECT_GT(seen.size(), 14u);
  FakePlatform fake;
  fake.random_byte = 0xAB;
  fake.Install();
  EXPECT_EQ(Random64(), 0xABABABABABABABABull);
  fake.module_file_path = "/opt/vanto/libVantoKernel.so";
  EXPECT_EQ(Current().ModuleFilePath(), "/opt/vanto/libVantoKernel.so");
}

TEST(PlatformDeathTest, MessageBoxAndExitEndsTheProcessWithTheStatus) {
  EXPECT_EXIT(Current().MessageBoxAndExit("提示", "text shown", -1),
              ::testing::ExitedWithCode(255), "提示: text shown");
}

}  // namespace
}  // namespace vanto::platform
