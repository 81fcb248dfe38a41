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
