/*
 * Tests TFileConfigManager, whose named settings are files configs/<name>.cnf under the current
 * working directory, read afresh on every call. StartLocation picks the starting level from a
 * -StartLoc argument first, then from the StartLoc setting, then a default.
 */
#include "engine/core/file_config.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "support/temp_dir.h"

TEST(FileConfig, SwitchesAreFilesUnderTheWorkingDirectory) {
  TempDir dir;
  // The manager resolves configs/ against the working directory, so ScopedCwd moves into the
  // temporary one.
  ScopedCwd cwd(dir.Path());
  TFileConfigManager config;
  EXPECT_FALSE(config.Exists("NoMusic"));
  ASSERT_TRUE(ForceFolders(dir / "configs"));
  SaveStringToFile(dir / "configs/NoMusic.cnf", "");  // empty still counts
  EXPECT_TRUE(config.Exists("NoMusic"));
  SaveStringToFile(dir / "configs/nosound.CNF", "x");  // names ignore case, as on Windows
  EXPECT_TRUE(config.Exists("NoSound"));
  EXPECT_EQ(config.ReadText("NoSound"), "x");
  EXPECT_EQ(config.ReadTextDefault("Missing", "dflt"), "dflt");
  try {
    config.ReadText("Missing");
    FAIL();
  } catch (const EGException& e) {
    // The message gives the relative path that was looked for.
    EXPECT_EQ(e.Message(), "File configs/Missing.cnf not found");
  }
  // WriteText stores the text byte for byte, leading spaces and line ending included.
  config.WriteText("StartLoc", "  02_Rome.loc\r\n");
  EXPECT_EQ(LoadStringFromFile(dir / "configs/StartLoc.cnf"), "  02_Rome.loc\r\n");
  ::unlink((dir / "configs/NoMusic.cnf").c_str());
  EXPECT_FALSE(config.Exists("NoMusic"));  // nothing is cached
}

TEST(FileConfig, StartLocation) {
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  TFileConfigManager config;
  using Args = std::vector<std::string>;
  EXPECT_EQ(config.StartLocation({"quillmere"}), "01_Athens.loc");
  // The switch is found with its surrounding spaces ignored and whatever its case, and the value
  // comes from the next argument.
  EXPECT_EQ(config.StartLocation({"quillmere", " -StartLoc ", "05_Delphi.loc"}), "05_Delphi.loc");
  EXPECT_EQ(config.StartLocation(Args{"quillmere", "-startloc"}),
            "01_Athens.loc");  // last: ignored
  ASSERT_TRUE(ForceFolders(dir / "configs"));
  // The value read from the file is trimmed of spaces and its line ending.
  SaveStringToFile(dir / "configs/StartLoc.cnf", " 03_Sparta.loc\r\n");
  EXPECT_EQ(config.StartLocation({"quillmere"}), "03_Sparta.loc");
  EXPECT_EQ(config.StartLocation({"quillmere", "-startloc", "x.loc"}), "x.loc");
}
