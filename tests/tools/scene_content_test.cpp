// The demo's scenes as baked: every picture a location names (and the ones its scripts switch
// to) exists in the resource root at the size the location gives the object, backgrounds are
// whole opaque paintings, and object pictures leave room around what they show; every picture
// a layout or an animation names is baked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/xml_node.h"
#include "engine/gfx/bitmap.h"

namespace {

// The test tree's resource root: the build bakes it beside the test programs' folder.
std::string BakedRoot() {
  return "../content";
}

std::string PicturePath(std::string url) {
  for (char& ch : url)
    if (ch == '\\') ch = '/';
  return BakedRoot() + "/gfx/" + url;
}

struct Placed {
  std::string location, id, url;
  int width, height;
};

std::vector<Placed> PlacedPictures() {
  std::vector<Placed> out;
  std::string locations = std::string(std::getenv("QUILL_SOURCE_DIR")) + "/content/loc";
  for (const auto& entry : std::filesystem::directory_iterator(locations)) {
    if (entry.path().extension() != ".loc") continue;
    TGXMLNode root;
    root.LoadFromFile(entry.path().string());
    for (TGXMLNode* o : root.Children("Object")) {
      // An animation's pictures are checked with the animations below.
      if (!o->HasAttribute("GfxURL") || o->GetText("GfxURL").ends_with(".ani")) continue;
      out.push_back({entry.path().filename().string(), o->GetText("ID"), o->GetText("GfxURL"),
                     o->GetInt("Width"), o->GetInt("Height")});
    }
  }
  // Pictures the locations' scripts switch their objects to.
  out.push_back({"01_Athens.loc", "Chest (open)", "Athens\\Objects\\ChestOpen.png", 96, 64});
  out.push_back(
      {"02_Athens_Harbour.loc", "Crate (open)", "Athens\\Objects\\CrateOpen.png", 110, 90});
  return out;
}

}  // namespace

TEST(SceneContent, EveryPlacedPictureIsBakedAtItsSize) {
  std::vector<Placed> placed = PlacedPictures();
  ASSERT_GT(placed.size(), 20u);
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.location + ": " + p.id + " (" + p.url + ")");
    std::string path = PicturePath(p.url);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    TGBitmap b;
    b.LoadFromFile(path);
    EXPECT_EQ(b.Width(), p.width);
    EXPECT_EQ(b.Height(), p.height);

    int opaque = 0, clear = 0;
    uint32_t lo = 255, hi = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        uint32_t px = b.GetPixel(x, y);
        opaque += (px >> 24) > 200;
        clear += (px >> 24) == 0;
        uint32_t green = (px >> 8) & 0xFF;
        lo = std::min(lo, green), hi = std::max(hi, green);
      }
    int all = b.Width() * b.Height();
    if (p.width == 800 && p.height == 600) {
      // A background: a painting over the whole frame with real light and dark in it.
      EXPECT_EQ(opaque, all);
      EXPECT_GT(hi - lo, 120u);
    } else {
      // An object: something to see (a key or a ring covers little of its box, a blank or
      // misplaced picture nothing), and transparent room around it so the scene shows.
      EXPECT_GT(opaque, all / 25);
      EXPECT_GT(clear, 0);
    }
  }
}

namespace {

// Every picture URL a layout or animation node names: attributes ending in "GfxURL", and the
// terms of "GfxURL" sequences.
void CollectPictures(const TGXMLNode& node, bool inSequence, std::vector<std::string>& out) {
  for (int i = 0; i < node.AttributeCount(); ++i) {
    TGXMLAttribute a = node.AttributeAt(i);
    const std::string& name = a.Name;
    const std::string& value = a.Text;
    bool picture = name.size() >= 6 && name.compare(name.size() - 6, 6, "GfxURL") == 0;
    if ((picture || (inSequence && name == "Value")) && !value.empty()) out.push_back(value);
  }
  for (int i = 0; i < node.ChildCollectionCount(); ++i)
    for (TGXMLNode* child : *node.ChildCollection(i))
      CollectPictures(*child, child->Name == "GfxURL" || (inSequence && child->Name == "Term"),
                      out);
}

}  // namespace

TEST(SceneContent, EveryPictureALayoutOrAnimationNamesIsBaked) {
  std::string content = std::string(std::getenv("QUILL_SOURCE_DIR")) + "/content";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(content)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".win" && ext != ".ani") continue;
    ++files;
    TGXMLNode root;
    root.LoadFromFile(entry.path().string());
    std::vector<std::string> urls;
    CollectPictures(root, false, urls);
    for (const std::string& url : urls)
      EXPECT_TRUE(std::filesystem::exists(PicturePath(url)))
          << entry.path().filename().string() << " names " << url;
  }
  EXPECT_GE(files, 3);
}
