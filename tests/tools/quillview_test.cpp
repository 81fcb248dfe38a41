// quillview end to end: a frame shot headless from files, a resource folder and an archive,
// and the one-line failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/files.h"
#include "engine/gfx/bitmap.h"
#include "support/temp_dir.h"

namespace {

struct Result {
  int status;
  std::string err;
};

// Runs with the caller's leak checking: a leak fails the exit status, and GL objects left
// behind at the end print a line that the exact stderr checks below would see.
Result Quillview(const std::string& args, const TempDir& dir,
                 const std::string& driver = "offscreen") {
  std::string errFile = dir / "stderr.txt";
  std::string cmd =
      "SDL_VIDEODRIVER=" + driver + " " + QUILLVIEW_PROGRAM + " " + args + " 2>" + errFile;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, LoadStringFromFile(errFile)};
}

// 6 x 4 pixels of distinct colours; column 4 is half transparent, column 5 fully.
void Picture(TGBitmap& b) {
  b.SetSize(6, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      uint32_t alpha = x == 5 ? 0 : x == 4 ? 0x80 : 0xFF;
      b.SetPixel(x, y, alpha << 24 | uint32_t(x * 45) << 16 | uint32_t(y * 80) << 8 | 0x33);
    }
}

// The frame: the picture at (0, 0), opaque, where the alpha test lets it through (alpha
// above 1), black elsewhere.
void ExpectShot(const std::string& file, TGBitmap& picture) {
  TGBitmap shot;
  shot.LoadFromFile(file);
  ASSERT_EQ(shot.Width(), 800);
  ASSERT_EQ(shot.Height(), 600);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      uint32_t p = picture.GetPixel(x, y);
      uint32_t want = p >> 24 > 1 ? p | 0xFF000000 : 0xFF000000;
      ASSERT_EQ(shot.GetPixel(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(shot.GetPixel(799, 599), 0xFF000000u);
}

}  // namespace

TEST(Quillview, ShotOfAFileIsThePicture) {
  TempDir dir;
  TGBitmap picture;
  Picture(picture);
  picture.SaveToFile(dir / "a.png");
  Result r = Quillview("--shot " + dir / "out.png " + dir / "a.png", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ExpectShot(dir / "out.png", picture);
}

TEST(Quillview, ShotOfAURLFromAFolderAndAnArchive) {
  TempDir dir;
  TGBitmap picture;
  Picture(picture);
  ForceFolders(dir / "res/gfx/pics");
  picture.SaveToFile(dir / "res/gfx/pics/a.png");
  Result r = Quillview("--root " + dir / "res --shot " + dir / "out.png 'Pics\\A.png'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectShot(dir / "out.png", picture);

  std::string pack = std::string(SFS_PROGRAM) + " pack " + dir / "res " + dir / "res.sfs";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  std::remove((dir / "out.png").c_str());
  r = Quillview("--root " + dir / "res.sfs --shot " + dir / "out.png 'pics\\a.png'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectShot(dir / "out.png", picture);
}

TEST(Quillview, UnreadablePicturesFailWithOneLine) {
  TempDir dir;
  SaveStringToFile(dir / "bad.png", "not a picture at all");
  ForceFolders(dir / "res/gfx");
  SaveStringToFile(dir / "res/gfx/bad.png", "\x89PNG broken");
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {dir / "bad.png", "quillview: " + dir / "bad.png: Unknown format\n"},
      {dir / "missing.png", "quillview: " + dir / "missing.png: Cannot open file"},
      {"--root " + dir / "res 'nothing.png'", "quillview: nothing.png: Resource"},
      {"--root " + dir / "res 'bad.png'", "quillview: bad.png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Quillview("--shot " + dir / "out.png " + c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(FileExists(dir / "out.png"));
  }
}

TEST(Quillview, WithoutAGLContextNoDisplayDeviceIsFound) {
  TempDir dir;
  TGBitmap picture;
  Picture(picture);
  picture.SaveToFile(dir / "a.png");
  // SDL's dummy driver makes windows but no GL contexts.
  Result r = Quillview("--shot " + dir / "out.png " + dir / "a.png", dir, "dummy");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quillview: No compatible display devices found.\n");
}

namespace {

// A font whose "A" is a 3 x 4 block of opaque white with a bearing of 1 on each side and
// whose "B" is 2 x 4; the sheet is 8 x 4.
void WriteBlockFont(const TempDir& dir) {
  ForceFolders(dir / "res/gfx");
  ForceFolders(dir / "res/fnt");
  TGBitmap sheet;
  sheet.SetSize(8, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) sheet.SetPixel(x, y, x == 3 ? 0 : 0xFFFFFFFF);
  sheet.SaveToFile(dir / "res/gfx/Blocks.png");
  SaveStringToFile(dir / "res/fnt/Blocks.fnt",
                   R"(<Font Height="4" SpriteURL="Blocks.png">
  <Char X="0" Y="0" W="3" H="4" L="-1" T="0" R="-1" B="0">A</Char>
  <Char X="4" Y="0" W="2" H="4" L="0" T="0" R="0" B="0">B</Char>
</Font>)");
}

// Columns of the shot's first row that are lit.
std::string Row(const std::string& file, int32_t y, int32_t width) {
  TGBitmap shot;
  shot.LoadFromFile(file);
  std::string row;
  for (int32_t x = 0; x < width; ++x) row += (shot.GetPixel(x, y) & 0xFFFFFF) ? '#' : '.';
  return row;
}

}  // namespace

TEST(Quillview, TextShotsDrawTheFontsGlyphs) {
  TempDir dir;
  WriteBlockFont(dir);
  // A line: A at its bearing (x 1..3), pen 5, B at 5..6.
  Result r = Quillview(dir / "res/fnt/Blocks.fnt --text ABxA --shot " + dir / "line.png", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Row(dir / "line.png", 0, 14), ".###.##.###...");
  EXPECT_EQ(Row(dir / "line.png", 4, 14), "..............");
  // In a box, right-aligned at the bottom: "AB" is 7 wide and 4 high.
  r = Quillview("--root " +
                    dir /
                        "res Blocks.fnt --text AB --box 20,10 --align Right --valign "
                        "Bottom --shot " +
                    dir / "box.png",
                dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Row(dir / "box.png", 6, 21), "..............###.##.");
  EXPECT_EQ(Row(dir / "box.png", 5, 21), ".....................");

  // Bad fonts and options: one line, exit 1.
  SaveStringToFile(dir / "res/fnt/Bad.fnt", R"(<Font Height="4" SpriteURL="Gone.png"/>)");
  struct Case {
    std::string args, err;
  } cases[] = {
      {dir / "res/fnt/Bad.fnt --text A",
       "quillview: " + dir / "res/fnt/Bad.fnt" +
           ": The glyph sheet \"Gone.png\" of \"Bad.fnt\" is missing or not a picture\n"},
      {dir / "res/fnt/Blocks.fnt --text A --box 5",
       "quillview: --box needs WIDTH,HEIGHT in "
       "pixels, such as 300,200\n"},
      {dir / "res/fnt/Blocks.fnt --text A --valign Middle",
       "quillview: --align, --valign and --spacing lay a text out in a box; give --box W,H too\n"},
      {dir / "Blocks.fnt --text A",
       "quillview: font file \"" + dir / "Blocks.fnt" + "\" not found\n"},
  };
  for (const Case& c : cases) {
    r = Quillview(c.args + " --shot " + dir / "bad.png", dir);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}
