// Layout files: loading, saving, resources by URL, and broken layouts.
#include <gtest/gtest.h>

#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/button.h"
#include "engine/ui/widget_registry.h"
#include "support/error_message.h"
#include "support/temp_dir.h"
#include "ui_env.h"

namespace {

using Layouts = UITest;

// A resource folder with a picture and the given layouts, mounted in a library.
class Resources {
 public:
  // Each instance gets its own temporary folder with gfx/up.png (40 x 20) and the named layouts
  // under win/, mounted natively in a private library.
  explicit Resources(const std::vector<std::pair<std::string, std::string>>& layouts) {
    RegisterSpriteResourceClasses();
    RegisterWidgetClasses();
    ForceFolders(dir / "gfx");
    ForceFolders(dir / "win");
    TGBitmap b;
    b.SetSize(40, 20);
    b.SaveToFile(dir / "gfx/up.png");
    for (const auto& [name, xml] : layouts) SaveStringToFile(dir / ("win/" + name), xml);
    library.NoCaching = library.NoPreloading = true;
    library.Mount(new TGNativeFileSystem(nullptr, dir.Path()), nullptr, 0);
    // Load failures are collected as "url: message" so tests can assert on them after Get returns.
    library.OnLoadError = [this](const std::string& url, const std::string& message) {
      errors.push_back(url + ": " + message);
    };
  }
  // Members are destroyed in reverse order, so the library goes before the temporary folder it
  // mounts is removed.
  TempDir dir;
  TGResourceLibrary library;
  std::vector<std::string> errors;
};

}  // namespace

TEST_F(Layouts, SaveWritesWhatLoadReads) {
  const std::string xml =
      W("TGWindow", "Options", 10, 20, 300, 200, "Color=\"-2130706433\" Expanded=\"0\" GfxURL=\"\"",
        W("TGButton", "Ok", 1.5, 2, 100, 40, "AllowFocus=\"1\" Visible=\"0\" CascadeEffect=\"0\"") +
            W("TGCheckBox", "Music", 0, 50, 30, 30, "Checked=\"1\" Enabled=\"0\"") +
            W("TGPicture", "Logo", -5, 0, 64, 64, "AllowMouse=\"1\""));
  // Color -2130706433 read as unsigned 32 bits is 4294967296 - 2130706433 = 2164260863, that is
  // 0x80FFFFFF.
  auto window = Layout(xml);
  std::unique_ptr<TGXMLNode> saved(window->SaveToXML());

  // What is saved loads into the same widgets and saves the same text again.
  TGWindow again;
  again.LoadFromXML(nullptr, *saved);
  std::unique_ptr<TGXMLNode> resaved(again.SaveToXML());
  // Saving the reloaded window must give identical text, so nothing is lost or changed in a
  // load-save round trip.
  EXPECT_EQ(resaved->SaveToString(), saved->SaveToString());

  // Every widget is saved as a node named Widget, its class held in the ClassName attribute.
  EXPECT_EQ(saved->Name, "Widget");
  EXPECT_EQ(saved->GetText("ClassName"), "TGWindow");
  EXPECT_EQ(saved->GetInt("Color"), -2130706433);
  EXPECT_FALSE(saved->GetBool("Expanded"));
  const TGXMLNode& ok = *saved->Children("Widget").Node(0);
  EXPECT_EQ(ok.GetText("ClassName"), "TGButton");
  EXPECT_EQ(ok.GetText("UpGfxURL"), "");
  EXPECT_FALSE(ok.GetBool("Visible"));
  EXPECT_FALSE(ok.GetBool("CascadeEffect"));
  // AllowMouse is absent from the source XML, yet it is saved as true because the button's default
  // value is written out.
  EXPECT_TRUE(ok.GetBool("AllowMouse"));  // the button's default
  EXPECT_TRUE(saved->Children("Widget").Node(1)->GetBool("Checked"));
  // Attribute order as the design writes it.
  std::vector<std::string> names;
  for (int i = 0; i < ok.AttributeCount(); ++i) names.push_back(ok.AttributeAt(i).Name);
  // The first six attributes always come in this fixed order, whatever the class writes after
  // them.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"Name", "ClassName", "Left", "Top", "Width", "Height"}));
  EXPECT_EQ(names.back(), "HitMaskGfxURL");

  EXPECT_FLOAT_EQ(window->FindWidget("Ok")->Left(), 1.5f);
  EXPECT_TRUE(window->FindWidget("Ok")->AllowFocus);
  EXPECT_FALSE(window->FindWidget("Music")->Enabled());
  EXPECT_TRUE(window->Expanded == false);
}

// A colour may be written signed or unsigned, in decimal or with a $ or 0x hex prefix. For
// example, -16776961 + 4294967296 = 4278190335 = 0xFF0000FF.
TEST_F(Layouts, ColoursReadSignedOrUnsigned) {
  struct Case {
    const char* text;
    TGColor color;
  } cases[] = {{"-1", 0xFFFFFFFF},        {"-16776961", 0xFF0000FF},  {"4278190335", 0xFF0000FF},
               {"$FF0000FF", 0xFF0000FF}, {"0x80FFFFFF", 0x80FFFFFF}, {"0", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(
        Layout(W("TGWindow", "W", 0, 0, 1, 1, std::string("Color=\"") + c.text + "\""))->Color,
        c.color)
        << c.text;
  // With no Color attribute, a widget is opaque white.
  EXPECT_EQ(Layout(W("TGWindow", "W", 0, 0, 1, 1))->Color, 0xFFFFFFFFu);
}

// Each message names the failing widget by its path from the root. A widget without a Name is
// named by its position, as in "#2".
TEST_F(Layouts, BrokenLayoutsSayWhatAndWhere) {
  struct Case {
    std::string xml, message;
  } cases[] = {
      {W("TGWindow", "W", 0, 0, 1, 1, "",
         W("TGWidget", "Panel", 0, 0, 1, 1, "", W("TGFancy", "X", 0, 0, 1, 1))),
       "Unknown widget class: TGFancy (widget \"Panel\\X\")"},
      {W("TGWindow", "W", 0, 0, 1, 1, "", W("TGwidget", "Y", 0, 0, 1, 1)),
       "Unknown widget class: TGwidget (widget \"Y\")"},
      {W("TGWindow", "W", 0, 0, 1, 1, "",
         W("TGWidget", "A", 0, 0, 1, 1) + "<Widget ClassName=\"TGButton\" Left=\"0\"/>"),
       "Attribute \"Name\" not found (widget \"#2\")"},
      {"<Widget ClassName=\"TGWindow\" Name=\"W\" Left=\"0\" Top=\"0\" Width=\"10\"/>",
       "Attribute \"Height\" not found"},
      {W("TGWindow", "W", 0, 0, 1, 1, "", W("TGButton", "Big", 0, 0, 1, 1e9)),
       "Height 1000000000 is out of range (0 to 100000) (widget \"Big\")"},
      {W("TGWindow", "W", 0, 0, 1, 1, "", W("TGButton", "Neg", 0, 0, -4, 1)),
       "Width -4 is out of range (0 to 100000) (widget \"Neg\")"},
      {"<Widget ClassName=\"TGWindow\" Name=\"W\" Left=\"nan\" Top=\"0\" Width=\"1\" "
       "Height=\"1\"/>",
       "'nan' is not a valid floating point value"},
      {"<Widget ClassName=\"TGWindow\" Name=\"W\" Left=\"1e39\" Top=\"0\" Width=\"1\" "
       "Height=\"1\"/>",
       "'1e39' is not a valid floating point value"},
      {"<Widget ClassName=\"TGFancy\"/>", "Unknown widget class: TGFancy"},
      {W("TGWindow", "W", 0, 0, 1, 1, "", W("TGWidget", "Tint", 0, 0, 1, 1, "Color=\"red\"")),
       "Color \"red\" is not a colour; write it as a 32-bit ARGB number (widget \"Tint\")"},
  };
  // Each layout is loaded through ErrorMessage and the text it yields is compared, with the XML
  // printed on failure.
  for (const Case& c : cases) EXPECT_EQ(ErrorMessage([&] { Layout(c.xml); }), c.message) << c.xml;

  // The root's class must be the loading object's or an ancestor of it.
  TGXMLNode node;
  node.LoadFromString(W("TGButton", "B", 0, 0, 1, 1));
  TGWindow window;
  EXPECT_TRUE(ErrorMessage([&] { window.LoadFromXML(nullptr, node); }).empty());
  node.LoadFromString(W("TGWidget", "B", 0, 0, 1, 1));
  EXPECT_EQ(ErrorMessage([&] { window.LoadFromXML(nullptr, node); }), "(no error)");
}

TEST_F(Layouts, ResourcesResolveByURL) {
  Resources res(
      {{"menu.win", W("TGWindow", "Menu", 0, 0, 800, 600, "",
                      W("TGButton", "Play", 0, 0, 1, 1,
                        "UpGfxURL=\"up.png\" OverGfxURL=\"missing.png\" CursorURL=\"Up.PNG\"") +
                          W("TGPicture", "Logo", 0, 0, 1, 1, "GfxURL=\"other.win\""))},
       {"other.win", W("TGWindow", "Other", 0, 0, 1, 1)}});
  auto* menu = res.library.Get<TGWindow>("menu.win");
  // Neither the missing OverGfxURL file nor a GfxURL naming a layout is reported as a load error.
  EXPECT_TRUE(res.errors.empty());
  TGButton* play = menu->GetButton("Play");
  auto* up = res.library.Get<TGSprite>("up.png");
  EXPECT_EQ(play->StateGraphic(bsUp), up);
  EXPECT_EQ(play->StateGraphic(bsOver), nullptr);  // a missing file leaves it empty
  // CursorURL "Up.PNG" resolves to the same sprite as "up.png", so URLs are matched without regard
  // to case.
  EXPECT_EQ(play->Cursor(), up);
  EXPECT_EQ(menu->GetPicture("Logo")->Graphic(), nullptr);  // not a graphic
  EXPECT_TRUE(menu->UsesResource(up));
  float w = 0, h = 0;
  // The button's natural size is its up graphic's bitmap size, 40 x 20.
  play->GetNaturalSize(w, h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  std::unique_ptr<TGXMLNode> saved(play->SaveToXML());
  // SameText is used because the saved URL need not keep the case it was written with.
  EXPECT_TRUE(SameText(saved->GetText("UpGfxURL"), "up.png"));
}

// A screen class that copies its own template when it is made, as screens do, and a
// layout that names that class: loading must end with an error, not endless recursion.
class LoopingScreen : public TGWindow {
 public:
  // The constructor takes only an owner, so the library reaches it through this static, which must
  // be set before loop.win is loaded.
  static TGResourceLibrary* library;
  explicit LoopingScreen(TGObject* owner = nullptr) : TGWindow(owner) {
    // Every construction loads loop.win, whose layout names LoopingScreen again. Without
    // detection, each load would construct another screen without end.
    Assign(library->Get<TGWindow>("loop.win"));
  }
  TGClonableObject* Create(TGObject* owner) const override { return new LoopingScreen(owner); }
};
TGResourceLibrary* LoopingScreen::library = nullptr;

TEST_F(Layouts, ALayoutThatIncludesItselfFails) {
  Resources res({{"loop.win",
                  W("TGWindow", "Loop", 0, 0, 1, 1, "", W("LoopingScreen", "Inner", 0, 0, 1, 1))}});
  LoopingScreen::library = &res.library;
  RegisterWidgetClass<LoopingScreen>("LoopingScreen");
  // The return value is ignored; the self-inclusion surfaces only through OnLoadError, in
  // res.errors.
  res.library.Get<TGWindow>("loop.win");
  ASSERT_FALSE(res.errors.empty());
  EXPECT_EQ(res.errors.front(),
            "loop.win: Layout \"loop.win\" includes itself through the widget classes it names");
}
