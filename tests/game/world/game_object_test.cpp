/*
 * Checks how game objects load from and save to XML, keep free-form string attributes, hold
 * geometry and hit tests, pick random positions, and keep animation time while hidden. Loaded
 * parses an XML string into an object owned by the global registry. Saved returns the object's XML
 * as text. The animation test installs a temporary resource library and a fake animation hook
 * through the world setters, then removes them and clears the registry before these locals go out
 * of scope.
 */
#include "game/world/game_object.h"

#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "game/world/world_links.h"
#include "support/error_message.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace {

using GameObjectTest = WorldTest;

TGameObject* Loaded(const std::string& xml) {
  TGXMLNode node;
  node.LoadFromString(xml);
  auto* o = new TGameObject(&GameObjectRegistry());
  o->LoadFromXML(node);
  return o;
}

std::string Saved(TGameObject& o) {
  std::unique_ptr<TGXMLNode> node(o.SaveToXML());
  return node->SaveToString();
}

}  // namespace

TEST_F(GameObjectTest, LoadAndSaveKeepTheFileAndItsDefaults) {
  TGameObject* o = Loaded(
      R"(<Object ID="Lamp" Left="10" Top="20" Width="30" Height="40" GfxURL="Objects\Lamp.png" )"
      R"(IsTool="1" BackPackTargetObject="Chest,Door" SavedElapsedTime="250" LockedInEditor="1">)"
      R"(<Position Left="1" Top="2" Width="3" Height="4" Angle="90"/></Object>)");
  // Attributes absent from the file take defaults: visible, Shuffle on, opaque white colour.
  EXPECT_TRUE(o->Visible());
  EXPECT_TRUE(o->Shuffle);
  EXPECT_EQ(o->Color(), 0xFFFFFFFFu);
  EXPECT_EQ(o->Width(), 30);
  EXPECT_EQ(o->GetStrAttr("BackPackTargetObject"), "Chest,Door");
  // Only attributes that name neither a property nor a field are free-form.
  ASSERT_EQ(o->StrAttrs().size(), 1u);
  ASSERT_EQ(o->Positions()->Count(), 1);
  // The Position element has no colour, so it gets 0xFFFFFFFF.
  EXPECT_EQ(o->Positions()->Items(0), (TGameObjectPosition{1, 2, 3, 4, 90, 0xFFFFFFFF}));

  std::string xml = Saved(*o);
  // Default values are left out of the saved file.
  EXPECT_EQ(xml.find("Visible"), std::string::npos);
  EXPECT_EQ(xml.find("Shuffle"), std::string::npos);
  EXPECT_EQ(xml.find("Color"), std::string::npos);
  // A tool without its own icon shows its picture, and keeps that.
  EXPECT_NE(xml.find(R"(IconURL="Objects\Lamp.png")"), std::string::npos);
  EXPECT_EQ(o->IconURL, "Objects\\Lamp.png");
  EXPECT_NE(xml.find(R"(BackPackTargetObject="Chest,Door")"), std::string::npos);
  // Booleans read as "1" are written back as "True".
  EXPECT_NE(xml.find(R"(LockedInEditor="True")"), std::string::npos);
  EXPECT_NE(xml.find(R"(SavedElapsedTime="250")"), std::string::npos);
  EXPECT_NE(xml.find(R"(<Position Left="1" Top="2" Width="3" Height="4" Angle="90"/>)"), std::string::npos);
}

TEST_F(GameObjectTest, FieldsLoadedFromFileAttributesStayTheOneTruthOnSave) {
  TGameObject* o = Loaded(
      R"(<Object ID="Coin" Left="0" Top="0" Width="1" Height="1" PickingSfx="a.ogg" UsingSfx="b.ogg" Taken="True"/>)");
  // Sound URLs and Taken are read into fields, so the free-form map stays empty.
  EXPECT_TRUE(o->IsTaken());
  EXPECT_TRUE(o->StrAttrs().empty());
  o->PickingSfxURL = "c.ogg";
  o->UsingSfxURL = "";
  o->SetIsTaken(false);
  // A script writing a field's file name as a string attribute does not override the field.
  o->SetStrAttr("PickingSfx", "stale.ogg");
  std::string xml = Saved(*o);
  EXPECT_NE(xml.find(R"(PickingSfx="c.ogg")"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("UsingSfx"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Taken"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("stale"), std::string::npos) << xml;

  // A name the file could not hold is refused when set, so the object always saves.
  for (const char* name : {"", "-1", "two words", "a=b", "1st"})
    EXPECT_EQ(ErrorMessage([&] { o->SetStrAttr(name, "x"); }).rfind("Invalid string attribute name", 0), 0u) << name;
  // Dots, digits and hyphens after a leading letter are accepted and saved.
  o->SetStrAttr("Note.2-b", "kept");
  EXPECT_NE(Saved(*o).find(R"(Note.2-b="kept")"), std::string::npos);
}

TEST_F(GameObjectTest, StringAttributesKeepTheirOrderThroughReplacingAndRemoving) {
  TGameObject* o = Loaded(R"(<Object ID="Jar" Left="0" Top="0" Width="1" Height="1" A="1" Bb="" Ccc="three"/>)");
  EXPECT_EQ(o->StrAttrs().size(), 3u);
  o->SetStrAttr("Bb", "a longer value than before");
  o->SetStrAttr("A", "");
  o->SetStrAttr("Ccc", "3");
  o->SetStrAttr("Dd", std::string("nul\0inside", 10));
  o->SetStrAttr("Absent", "");
  std::vector<std::pair<std::string, std::string>> seen;
  for (auto [name, value] : o->StrAttrs()) seen.emplace_back(name, value);
  // Replacing a value keeps its position, an empty value removes the entry (A goes, Absent is
  // never added), and new names go last. The embedded NUL keeps the full 10-byte value.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"Bb", "a longer value than before"}, {"Ccc", "3"}, {"Dd", std::string("nul\0inside", 10)}}));
  EXPECT_EQ(o->GetStrAttr("Dd").size(), 10u);
  EXPECT_EQ(o->GetStrAttr("A"), "");
  // The clone's attributes are independent: clearing Bb in the copy leaves the original's value.
  auto* copy = static_cast<TGameObject*>(o->Clone(&GameObjectRegistry()));
  copy->SetStrAttr("Bb", "");
  EXPECT_EQ(copy->StrAttrs().size(), 2u);
  EXPECT_EQ(o->GetStrAttr("Bb"), "a longer value than before");
  delete copy;
}

TEST_F(GameObjectTest, MissingRequiredAttributesAbortTheLoad) {
  struct Case {
    const char* xml;
    const char* message;
  };
  for (const Case& c : {
           // Each required attribute is checked; the Position element needs all four sides as
           // well.
           Case{R"(<Object Left="0" Top="0" Width="1" Height="1"/>)", "Attribute \"ID\" not found"},
           Case{R"(<Object ID="A" Top="0" Width="1" Height="1"/>)", "Attribute \"Left\" not found"},
           Case{R"(<Object ID="A" Left="0" Top="0" Width="1"/>)", "Attribute \"Height\" not found"},
           Case{R"(<Object ID="A" Left="0" Top="0" Width="1" Height="1"><Position Left="0" Top="0" Width="1"/></Object>)",
                "Attribute \"Height\" not found"},
       }) {
    TGXMLNode node;
    node.LoadFromString(c.xml);
    TGameObject o;
    EXPECT_EQ(ErrorMessage([&] { o.LoadFromXML(node); }), c.message) << c.xml;
  }
}

TEST_F(GameObjectTest, GeometryKeepsSizesAndRotatesAboutTheTopLeftCorner) {
  TGameObject o;
  o.SetWidth(50);
  o.SetLeft(10);
  // Setting Width after Left keeps Left and moves Right: 10 + 50 = 60. The later width of 20 gives
  // 30.
  EXPECT_EQ(o.Rect(), (TGRectF{10, 0, 60, 0}));
  o.SetWidth(20);
  EXPECT_EQ(o.Rect().Right, 30);

  o.ExtentHit = true;
  o.SetLeft(100);
  o.SetTop(100);
  o.SetWidth(50);
  o.SetHeight(10);
  // The tiny angle counts as unrotated, so the edges are included: (150, 110) is the bottom-right
  // corner and hits, while x = 151 lies outside.
  o.SetAngle(0.00005f);  // as good as unrotated: edges included
  EXPECT_TRUE(o.Hit({150, 110}));
  EXPECT_FALSE(o.Hit({151, 105}));
  // A quarter turn clockwise on screen: the rectangle now hangs down from its corner.
  o.SetAngle(90);
  EXPECT_TRUE(o.Hit({95, 140}));
  EXPECT_FALSE(o.Hit({120, 105}));
  EXPECT_NEAR(o.Bounds().Left, 90, 1e-3);
  EXPECT_NEAR(o.Bounds().Top, 100, 1e-3);
  EXPECT_NEAR(o.Bounds().Right, 100, 1e-3);
  EXPECT_NEAR(o.Bounds().Bottom, 150, 1e-3);
}

TEST_F(GameObjectTest, PositionsAreCheckedAndRandomizeUsesThem) {
  TGameObject o;
  // Index checks cover an empty list, a negative index, and index 2 when two entries exist.
  EXPECT_EQ(ErrorMessage([&] { o.Positions()->Items(0); }), "Wrong position index");
  EXPECT_EQ(ErrorMessage([&] { o.Positions()->Delete(-1); }), "Wrong position index");
  o.Positions()->Add({5, 6, 7, 8, 0, 0xFF00FF00});
  o.Positions()->Add({50, 60, 70, 80, 45, 0xFFFFFFFF});
  EXPECT_EQ(ErrorMessage([&] { o.Positions()->Change(2, {}); }), "Wrong position index");
  // The fixed seed makes the draws repeatable. Each draw must copy one stored position whole,
  // colour and angle included.
  RandSeed = 1;
  for (int i = 0; i < 8; ++i) {
    o.RandomizePosition();
    bool first = o.Left() == 5 && o.Width() == 7 && o.Color() == 0xFF00FF00;
    bool second = o.Left() == 50 && o.Height() == 80 && o.Angle() == 45;
    EXPECT_TRUE(first || second);
  }
}

namespace {

// An animated graphic as the animation layer will provide: it keeps an elapsed time.
class FakeAnimation : public TGGraphic {
 public:
  using TGGraphic::TGGraphic;
  // Create and AssignTo let the library clone the fake like a real graphic.
  TGClonableObject* Create(TGObject* owner) const override { return new FakeAnimation(owner); }
  void AssignTo(TGObject* target) const override { TGGraphic::AssignTo(target); }
  // Time advances by dt * 1000, rounded to the nearest integer.
  void Update(float dt) override { ElapsedMs += static_cast<int32_t>(dt * 1000 + 0.5f); }
  int32_t ElapsedMs = 0;
};

class FakeAnimationLinks : public TAnimationLinks {
 public:
  // The links tell the object which graphics are animations and read and write their elapsed time.
  bool IsAnimation(TGGraphic* g) override { return dynamic_cast<FakeAnimation*>(g); }
  int32_t Elapsed(TGGraphic* g) override { return static_cast<FakeAnimation*>(g)->ElapsedMs; }
  void SetElapsed(TGGraphic* g, int32_t ms) override { static_cast<FakeAnimation*>(g)->ElapsedMs = ms; }
};

}  // namespace

TEST_F(GameObjectTest, HidingAnAnimatedObjectKeepsItsTimeAndItsColour) {
  TempDir dir;
  TGResourceLibrary library;
  library.NoCaching = library.NoPreloading = true;
  library.Mount(new TGNativeFileSystem(nullptr, dir.Path()), nullptr, 0);
  auto* anim = new FakeAnimation(&library);
  anim->SetURL("Objects\\Flame.ani");
  anim->SetSize({10, 10, 0});
  // The animation is added to the library directly, so no file has to exist on disk for GfxURL to
  // resolve.
  library.Add(anim);
  FakeAnimationLinks links;
  SetWorldLibrary(&library);
  SetAnimationLinks(&links);

  TGameObject* o = Loaded(
      R"(<Object ID="Flame" Left="0" Top="0" Width="10" Height="10" GfxURL="Objects\Flame.ani" Color="$80FF0000"/>)");
  o->Update(300);
  EXPECT_EQ(o->ElapsedTime(), 300);
  o->SetVisible(false);
  EXPECT_EQ(o->ElapsedTime(), 300);
  // Hiding keeps both the elapsed time and the colour parsed from "$80FF0000".
  EXPECT_EQ(o->Symbol()->Color, 0x80FF0000u);
  o->SetVisible(true);
  o->Update(200);
  // Time resumes from the kept value, 300 + 200 = 500, and is saved as SavedElapsedTime.
  EXPECT_EQ(o->ElapsedTime(), 500);
  EXPECT_NE(Saved(*o).find(R"(SavedElapsedTime="500")"), std::string::npos);

  // The hooks are reset and the registry cleared before the local library and links are destroyed,
  // so no object still uses them.
  SetAnimationLinks(nullptr);
  SetWorldLibrary(nullptr);
  GameObjectRegistry().Clear();
}
