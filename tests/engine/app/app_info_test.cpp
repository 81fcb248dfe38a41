/*
 * Tests the product information read from VersionInfo.xml in the program folder. They cover the
 * short version and the per-product data folders under the data home, which TGAppInfo builds and
 * creates on demand.
 */
#include <gtest/gtest.h>

#include "app_env.h"
#include "engine/core/error.h"

// ShortVersion keeps the major number and pads the minor to two digits: "1.5" gives "1.05",
// "10.100" keeps its three digits, further parts are dropped, and an empty version is 0.00.
TEST(AppInfo, ShortVersionTable) {
  struct Case {
    const char* version;
    const char* expected;
  } cases[] = {{"1.0.0.5", "1.00"}, {"2", "2.00"}, {"1.5", "1.05"},
               {"3.12.7", "3.12"},  {"", "0.00"},  {"10.100", "10.100"}};
  for (const auto& c : cases) EXPECT_EQ(ShortVersion(c.version), c.expected) << c.version;
  // A part that is not a number throws.
  EXPECT_THROW(ShortVersion("1.x"), EGConvertError);
}

TEST(AppInfo, ReadsVersionFileAndBuildsDataFolders) {
  AppEnv env;
  env.WriteVersionInfo(R"(CompanyName="Maker" ProductName="Game" ProductVersion="2")");
  TGAppInfo info;
  EXPECT_EQ(info.ExePath, env.dir.Path());
  EXPECT_EQ(info.ProductVersion, "2");
  // The path is the data home, then company, product, and the short version of "2".
  EXPECT_EQ(info.DataRoot, env.dir / "data/Maker/Game/2.00");
  EXPECT_TRUE(DirectoryExists(info.DataRoot));

  struct Case {
    std::string folder, expected;
  } cases[] = {{info.CacheFolder(), "Cache"},
               {info.DataFolder(), "Data"},
               {info.RecordingsFolder(), "Recordings"},
               {info.TempFolder(), "Temp"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.folder, info.DataRoot + "/" + c.expected);
    EXPECT_TRUE(DirectoryExists(c.folder)) << c.folder;
  }
  // Playback mode moves only the data folder, to PlaybackData.
  info.PlaybackMode = true;
  EXPECT_EQ(info.DataFolder(), info.DataRoot + "/PlaybackData");
  // Asking again recreates a folder removed meanwhile.
  DeleteFolderTree(info.TempFolder());
  EXPECT_TRUE(DirectoryExists(info.TempFolder()));
}

TEST(AppInfo, MissingVersionFile) {
  AppEnv env;
  ::unlink((env.dir / "VersionInfo.xml").c_str());
  try {
    TGAppInfo info;
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "File " + (env.dir / "VersionInfo.xml") + " not found");
  }
}

TEST(AppInfo, NamesCannotLeaveTheDataHome) {
  AppEnv env;
  env.WriteVersionInfo(R"(CompanyName=".." ProductName="a/../../b" ProductVersion="1")");
  TGAppInfo info;
  // Each ".." and each "/" in a name becomes "_", so the path stays under the data home.
  EXPECT_EQ(info.DataRoot, env.dir / "data/_/a_.._.._b/1.00");
}

TEST(AppInfo, DataHomeFallsBackToHome) {
  AppEnv env;
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  std::string old = home ? home : "";
  ::setenv("HOME", env.dir.Path().c_str(), 1);
  EXPECT_EQ(DataHome(), env.dir / ".local/share");
  // Restores HOME as it was, including unset.
  if (home)
    ::setenv("HOME", old.c_str(), 1);
  else
    ::unsetenv("HOME");
}
