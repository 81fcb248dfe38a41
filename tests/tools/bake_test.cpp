// The baker's bookkeeping on a small content folder: sources copied through, nothing redone
// when nothing changed, stale outputs removed, the archive packed only when needed, and the
// errors for two steps making one file and for a failing job.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/xml_node.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"
#include "engine/gfx/bitmap.h"
#include "support/error_message.h"
#include "support/temp_dir.h"
#include "tools/bake/bake.h"
#include "tools/bake/fonts.h"

void PlanCopies(TBaker& baker, std::vector<TBakeJob>& jobs);

namespace {

// A made-up step that turns every content/txt/*.up source into fnt/*.fnt in upper case.
int upperRuns = 0;
std::string upperSettings = "plain";

void PlanUpper(TBaker& baker, std::vector<TBakeJob>& jobs) {
  for (const std::string& rel : baker.ContentFiles()) {
    if (rel.rfind("txt/", 0) != 0 || ExtractFileExt(rel) != ".up") continue;
    baker.Claim(rel);
    TBakeJob job;
    job.Name = "fnt/" + ChangeFileExt(ExtractFileName(rel), ".fnt");
    job.Inputs = {baker.ContentPath(rel)};
    job.Settings = upperSettings;
    job.Outputs = {job.Name};
    job.Run = [](TBaker& b, const TBakeJob& j) {
      ++upperRuns;
      std::string s = LoadStringFromFile(j.Inputs[0]);
      if (s == "fail") throw EngineError("This source cannot be baked");
      for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
      b.WriteOutput(j.Outputs[0], s);
    };
    jobs.push_back(std::move(job));
  }
}

class Bake : public ::testing::Test {
 protected:
  void SetUp() override {
    upperRuns = 0;
    upperSettings = "plain";
    ForceFolders(dir / "content/txt");
    ForceFolders(dir / "content/cfg");
    SaveStringToFile(dir / "content/txt/a.up", "alpha");
    SaveStringToFile(dir / "content/cfg/Game.cfg", "<Game/>");
    SaveStringToFile(dir / "content/.hidden", "editor litter");
  }
  TBakeSummary Run(int version = 1) {
    TBakeOptions o;
    o.ContentDir = dir / "content";
    o.OutDir = dir / "out";
    o.Archive = dir / "bin/Resources.sfs";
    o.Quiet = true;
    TBaker baker(o);
    return baker.Bake({{"upper", version, PlanUpper}, {"copy", 1, PlanCopies}});
  }
  // The archive's files with their contents.
  std::map<std::string, std::string> Packed() {
    auto a = TSingleFileSystem::Open(dir / "bin/Resources.sfs");
    std::map<std::string, std::string> out;
    for (auto& [name, id] : a->ListAllFiles()) {
      TSFSFileStream s(a.get(), 0, {}, name, fmOpenRead);
      std::string bytes(size_t(s.Size()), '\0');
      s.ReadBuffer(bytes.data(), bytes.size());
      out[name] = bytes;
    }
    return out;
  }
  TempDir dir;
};

TEST_F(Bake, MakesCopiesAndPacksThenRedoesOnlyWhatChanged) {
  TBakeSummary first = Run();
  EXPECT_EQ(first.Made, 2);
  EXPECT_TRUE(first.Packed);
  std::map<std::string, std::string> expected = {{"cfg\\Game.cfg", "<Game/>"},
                                                 {"fnt\\a.fnt", "ALPHA"}};
  EXPECT_EQ(Packed(), expected);
  EXPECT_FALSE(FileExists(dir / "out/txt/a.up")) << "a claimed source is not copied";
  EXPECT_FALSE(FileExists(dir / "out/.hidden"));

  TBakeSummary second = Run();
  EXPECT_EQ(second.Made, 0);
  EXPECT_EQ(second.UpToDate, 2);
  EXPECT_FALSE(second.Packed);
  EXPECT_EQ(upperRuns, 1);

  // A changed source, changed settings, a new step version and a deleted output each make
  // the job again, and only that job.
  SaveStringToFile(dir / "content/txt/a.up", "alpha beta");
  EXPECT_EQ(Run().Made, 1);
  EXPECT_EQ(Packed()["fnt\\a.fnt"], "ALPHA BETA");
  upperSettings = "other";
  EXPECT_EQ(Run().Made, 1);
  EXPECT_EQ(Run(2).Made, 1);
  ::unlink((dir / "out/fnt/a.fnt").c_str());
  EXPECT_EQ(Run(2).Made, 1);
  EXPECT_EQ(upperRuns, 5);

  // An archive deleted by hand is packed again although no output changed.
  ::unlink((dir / "bin/Resources.sfs").c_str());
  TBakeSummary repacked = Run(2);
  EXPECT_EQ(repacked.Made, 0);
  EXPECT_TRUE(repacked.Packed);
  EXPECT_EQ(Packed().size(), 2u);
}

TEST_F(Bake, RemovesWhatNoSourceMakesAnyMore) {
  Run();
  SaveStringToFile(dir / "out/cfg/Stray.cfg", "left by hand");
  ::unlink((dir / "content/txt/a.up").c_str());
  TBakeSummary s = Run();
  EXPECT_EQ(s.Removed, 2);
  EXPECT_TRUE(s.Packed);
  EXPECT_FALSE(DirectoryExists(dir / "out/fnt"));
  std::map<std::string, std::string> expected = {{"cfg\\Game.cfg", "<Game/>"}};
  EXPECT_EQ(Packed(), expected);
}

TEST_F(Bake, Errors) {
  // A hand-written source at the place a step makes a file.
  ForceFolders(dir / "content/fnt");
  SaveStringToFile(dir / "content/fnt/a.fnt", "hand-made");
  EXPECT_EQ(ErrorMessage([&] { Run(); }),
            "\"fnt\\a.fnt\" is made twice, by the upper step and the copy step; remove one of "
            "its sources");
  ::unlink((dir / "content/fnt/a.fnt").c_str());

  // A failing job keeps no stamp, so the next bake tries it again; the archive is not
  // packed from a half-made root.
  SaveStringToFile(dir / "content/txt/a.up", "fail");
  EXPECT_EQ(ErrorMessage([&] { Run(); }), "This source cannot be baked");
  EXPECT_FALSE(FileExists(dir / "bin/Resources.sfs"));
  EXPECT_EQ(ErrorMessage([&] { Run(); }), "This source cannot be baked");
  EXPECT_EQ(upperRuns, 2);

  TBakeOptions o;
  o.ContentDir = dir / "missing";
  o.OutDir = dir / "out";
  EXPECT_EQ(ErrorMessage([&] { TBaker(o).Bake(); }),
            "Content folder \"" + (dir / "missing") +
                "\" not found; run the baker from the project's top folder or pass --content");
}

}  // namespace

namespace {

// A real font baked as the game's are: every glyph rectangle on the sheet, none overlapping,
// the sheet mostly glyphs, the font's kerning present, and the sheet the font names.
TEST(BakeFonts, RasterisesAPackedSheetWithKerning) {
  TempDir dir;
  TBakeOptions o;
  o.ContentDir = dir.Path();
  o.OutDir = dir / "out";
  o.Quiet = true;
  TBaker baker(o);
  TBakedFontFiles files = BakeFont(
      {"Test14", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core", 14},
      baker);
  TGXMLNode font;
  font.LoadFromString(files.Font);
  EXPECT_EQ(font.GetText("SpriteURL"), "Fonts\\Test14.png");
  EXPECT_GE(font.GetFloat("Height"), 14);
  TGBitmap sheet;
  TGMemoryStream png(files.Sheet);
  sheet.LoadFromStream(png);
  ASSERT_EQ(sheet.Width(), files.SheetWidth);

  struct Box {
    int x, y, w, h;
  };
  std::vector<Box> boxes;
  int64_t area = 0;
  bool inkOfA = false;
  for (const TGXMLNode* c : font.Children("Char")) {
    Box b{c->GetInt("X"), c->GetInt("Y"), c->GetInt("W"), c->GetInt("H")};
    ASSERT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= sheet.Width() && b.y + b.h <= sheet.Height());
    for (const Box& o : boxes)
      ASSERT_FALSE(b.x < o.x + o.w && o.x < b.x + b.w && b.y < o.y + o.h && o.y < b.y + b.h)
          << c->Text << " overlaps another glyph";
    boxes.push_back(b);
    area += int64_t(b.w) * b.h;
    // The pen moves by W - L - R, as far as the font's own advance.
    EXPECT_GT(b.w - c->GetFloat("L") - c->GetFloat("R"), 0) << c->Text;
    if (c->Text == "A")
      for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x) inkOfA |= (sheet.GetPixel(x, y) >> 24) > 200;
  }
  EXPECT_GT(boxes.size(), 400u) << "Latin, Greek and Cyrillic";
  EXPECT_TRUE(inkOfA);
  EXPECT_GT(double(area) / (double(sheet.Width()) * sheet.Height()), 0.6) << "packed tightly";
  bool av = false;
  for (const TGXMLNode* p : font.Children("Pair"))
    av |= p->GetText("CharA") == "A" && p->GetText("CharB") == "V" && p->GetFloat("KernAmount") < 0;
  EXPECT_TRUE(av) << "A and V move closer";

  EXPECT_EQ(ErrorMessage([&] {
              BakeFont({"X", "/nowhere/Missing.ttf", "fonts-x", 14}, baker);
            }),
            "Font file \"/nowhere/Missing.ttf\" not found; install the Debian package fonts-x "
            "(./quill setup does)");
}

}  // namespace
