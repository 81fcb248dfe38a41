// quillview end to end: a frame shot headless from files, a resource folder and an archive,
// and the one-line failures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/core/files.h"
#include "engine/gfx/bitmap.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Result = TProgramRun;

Result Quillview(const std::string& args, const TempDir& dir,
                 const std::string& driver = "offscreen") {
  return RunProgram("SDL_VIDEODRIVER=" + driver + " " + QUILLVIEW_PROGRAM + " " + args, dir);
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

// What the game shows of a pixel drawn with alpha blending over black: nothing at alpha 0
// and 1 (the alpha test), each channel times alpha otherwise.
uint32_t OverBlack(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a <= 1) return 0xFF000000;
  uint32_t out = 0xFF000000;
  for (int shift : {0, 8, 16}) out |= ((argb >> shift & 0xFF) * a + 127) / 255 << shift;
  return out;
}

// The frame holds `want(x, y)` for the w x h picture at (0, 0), within GL's rounding of the
// blend, and black elsewhere.
void ExpectShot(const std::string& file, int32_t w, int32_t h,
                const std::function<uint32_t(int32_t, int32_t)>& want) {
  TGBitmap shot;
  shot.LoadFromFile(file);
  ASSERT_EQ(shot.Width(), 800);
  ASSERT_EQ(shot.Height(), 600);
  for (int32_t y = 0; y <= h; ++y)
    for (int32_t x = 0; x <= w; ++x) {
      uint32_t got = shot.GetPixel(x, y);
      uint32_t expected = x < w && y < h ? want(x, y) : 0xFF000000;
      for (int shift : {0, 8, 16})
        ASSERT_NEAR(int(got >> shift & 0xFF), int(expected >> shift & 0xFF), 1)
            << x << "," << y << ": " << std::hex << got << " for " << expected;
    }
  EXPECT_EQ(shot.GetPixel(799, 599), 0xFF000000u);
}

void ExpectShot(const std::string& file, TGBitmap& picture) {
  ExpectShot(file, picture.Width(), picture.Height(),
             [&](int32_t x, int32_t y) { return OverBlack(picture.GetPixel(x, y)); });
}

// A PNG written here byte by byte, with zlib and nothing of libpng, so that the pixels it
// holds are known without any decoder: the header, a palette and transparency when given,
// and rows without filtering. `rows` holds the samples, big-endian, row after row.
std::string WritePng(int32_t w, int32_t h, uint8_t colourType, uint8_t depth,
                     const std::string& rows, const std::string& palette = {},
                     const std::string& transparency = {}) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = type + data;
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(crc);
  };
  std::string raw;
  size_t stride = rows.size() / size_t(h);
  for (int32_t y = 0; y < h; ++y) raw += '\0' + rows.substr(size_t(y) * stride, stride);
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(size);
  std::string header = be32(uint32_t(w)) + be32(uint32_t(h));
  header += {char(depth), char(colourType), 0, 0, 0};
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
  if (!palette.empty()) png += chunk("PLTE", palette);
  if (!transparency.empty()) png += chunk("tRNS", transparency);
  return png + chunk("IDAT", packed) + chunk("IEND", "");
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

TEST(Quillview, ShotsBlendEveryKindOfTransparencyAsTheGameDoes) {
  // Alphas across the range, per column: dropped (0, 1), faint, half, nearly and fully opaque.
  const uint8_t alphas[8] = {0, 1, 2, 64, 128, 200, 254, 255};
  const int32_t w = 8, h = 4;
  auto scaled = [](uint32_t v16) { return (v16 * 255 + 32767) / 65535; };
  auto low = [](int32_t x, int32_t y, int k) { return uint32_t(x * 37 + y * 91 + k * 53) & 0xFF; };
  std::string rgba, grey, grey16, palette, indices;
  std::string transparency(alphas, alphas + 7);  // the last entry is opaque by omission
  for (int32_t i = 0; i < 8; ++i) palette += {char(i * 30), char(255 - i * 20), char(90)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      rgba += {char(x * 30 + 10), char(y * 60 + 5), char(200), char(alphas[x])};
      grey += {char(40 + y * 50), char(alphas[x])};
      // 16-bit samples with any low byte, not only v * 257.
      grey16 += {char(40 + y * 50), char(low(x, y, 0)), char(alphas[x]), char(low(x, y, 1))};
      indices += char(x);
    }
  struct Case {
    const char* what;
    std::string png;
    std::function<uint32_t(int32_t, int32_t)> argb;
  } cases[] = {
      {"RGBA with partial alpha", WritePng(w, h, 6, 8, rgba),
       [&](int32_t x, int32_t y) {
         return uint32_t(alphas[x]) << 24 | uint32_t(x * 30 + 10) << 16 |
                uint32_t(y * 60 + 5) << 8 | 200;
       }},
      {"palette with transparency", WritePng(w, h, 3, 8, indices, palette, transparency),
       [&](int32_t x, int32_t) {
         uint32_t a = x < 7 ? alphas[x] : 255;
         return a << 24 | uint32_t(x * 30) << 16 | uint32_t(255 - x * 20) << 8 | 90;
       }},
      {"grey with alpha", WritePng(w, h, 4, 8, grey),
       [&](int32_t x, int32_t y) {
         uint32_t v = 40 + uint32_t(y) * 50;
         return uint32_t(alphas[x]) << 24 | v << 16 | v << 8 | v;
       }},
      {"grey with alpha, 16 bits", WritePng(w, h, 4, 16, grey16),
       [&](int32_t x, int32_t y) {
         uint32_t v = scaled((40 + uint32_t(y) * 50) << 8 | low(x, y, 0));
         uint32_t a = scaled(uint32_t(alphas[x]) << 8 | low(x, y, 1));
         return a << 24 | v << 16 | v << 8 | v;
       }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveStringToFile(dir / "p.png", c.png);
    std::remove((dir / "out.png").c_str());
    Result r = Quillview("--shot " + dir / "out.png " + dir / "p.png", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ExpectShot(dir / "out.png", w, h,
               [&](int32_t x, int32_t y) { return OverBlack(c.argb(x, y)); });
  }
}

TEST(Quillview, APictureLargerThanEveryTextureBudgetShows) {
  // 2049 x 2049 needs a page of 4096 x 4096, 64 MiB, above the 32 MiB budget.
  const int32_t side = 2049;
  std::string indices(size_t(side) * side, '\1');
  for (int32_t x = 0; x < side; x += 2) indices[size_t(x)] = '\0';  // a striped top row
  TempDir dir;
  SaveStringToFile(dir / "big.png",
                   WritePng(side, side, 3, 8, indices, std::string("\xFF\0\0\0\0\xFF", 6)));
  Result r = Quillview("--shot " + dir / "out.png " + dir / "big.png", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  TGBitmap shot;
  shot.LoadFromFile(dir / "out.png");
  EXPECT_EQ(shot.GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(shot.GetPixel(1, 0), 0xFF0000FFu);
  EXPECT_EQ(shot.GetPixel(799, 599), 0xFF0000FFu);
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
