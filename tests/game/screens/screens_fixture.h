// The player's small game with a null graphics device, the flight and cursor animations the
// screens load, and a screen-sized window holding the interface's page control.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/window.h"
#include "support/player_fixture.h"

// A tools room: eleven tools, one that keeps the page, and the level's collectible.
inline const char* kFixtureTools = R"XML(<Location ID="Tools_05">
  <Object ID="T0" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T1" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T2" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T3" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T4" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T5" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T6" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T7" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T8" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T9" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="T10" Left="0" Top="0" Width="1" Height="1" IsTool="True"/>
  <Object ID="Quiet" Left="0" Top="0" Width="1" Height="1" IsTool="True" DontFlipPageOnPick="Yes"/>
  <Object ID="Vase" Left="100" Top="60" Width="40" Height="20" AddToHintList="True" HintListCaption="Vase" GfxURL="Vase.png"/>
  <Object ID="Lumet" Left="300" Top="200" Width="20" Height="20" GfxURL="Lumets\Amber.ani"/>
  <Object ID="Nameless" Left="300" Top="200" Width="20" Height="20" GfxURL="Lumets\Nameless.ani"/>
</Location>
)XML";

// One live picture per channel, named.
inline std::string Animation(const std::vector<std::string>& channels) {
  // The animation has zero origin and size, and each name becomes one visible LivePicture channel,
  // in the order given; an empty list gives an animation with no channels.
  std::string xml = R"(<Animation OriginX="0" OriginY="0" Width="0" Height="0">)";
  for (const std::string& c : channels)
    xml += "<Channel ClassId=\"LivePicture\" Caption=\"" + c + "\" Visible=\"True\"/>";
  return xml + "</Animation>";
}

// Fixture whose SetUp writes a tools room and the animations the screens load, then mounts them;
// tests can build a screen-sized window and start a player in that room.
class ScreensTest : public PlayerTest {
 protected:
  // Class registration comes before the base setup, and every location and gfx file is written
  // under dir_ before Mount() runs last, so the mounted content holds all of them.
  void SetUp() override {
    RegisterSpriteResourceClasses();
    RegisterAnimationClasses();
    PlayerTest::SetUp();
    auto platform = std::make_unique<TGNullPlatformDevice>();
    // The raw pointer is taken before ownership moves into the graphics device; it stays valid
    // while device_ lives, and TearDown resets device_ last.
    null_ = platform.get();
    device_ = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device_->Initialize(800, 600, false, false);
    AddLocation("05_Tools.loc", kFixtureTools);
    // The four flight and big-lumet animations share one two-channel layout, Glow then Picture.
    for (const char* url : {"Game/FlyingObject.ani", "Game/FlyingMasterObject.ani",
                            "Game/FlyingHintObject.ani", "Game/Lumets/BigAmber.ani"})
      AddGfx(url, Animation({"Glow", "Picture"}));
    AddGfx("Game/FallingObject.ani", Animation({"Shadow", "Picture", "Sparkle"}));
    AddPicture("Vase.png", 40, 20);
    AddGfx("Lumets/Amber.ani", Animation({"Amber"}));
    // A single channel whose caption is the empty string.
    AddGfx("Lumets/Nameless.ani", Animation({""}));
    // The held object is drawn at (-32, -24) from the frame's corner at (-8, -6).
    AddGfx("Cursors/GameObject.ani", R"(<Animation OriginX="0" OriginY="0" Width="0" Height="0">
      <Channel ClassId="LivePicture" Caption="Frame" Visible="True"><X><Term T="0" Value="-8"/></X><Y><Term T="0" Value="-6"/></Y></Channel>
      <Channel ClassId="LivePicture" Caption="Object" Visible="True"><X><Term T="0" Value="-32"/></X><Y><Term T="0" Value="-24"/></Y></Channel>
      <Channel ClassId="LivePicture" Caption="Reference" Visible="False"/>
    </Animation>)");
    Mount();
  }
  // Teardown runs in the reverse order of setup: the window built by Screen() goes first, then the
  // base fixture, then the device that null_ points into.
  void TearDown() override {
    delete window_;
    window_ = nullptr;
    PlayerTest::TearDown();
    device_.reset();
  }

  // Writes text to dir_/content/gfx/path, creating any missing folders first so nested paths such
  // as "Game/Lumets/BigAmber.ani" can be saved.
  void AddGfx(const std::string& path, const std::string& text) {
    std::string file = dir_ / ("content/gfx/" + path);
    ForceFolders(PathOf(file));
    SaveStringToFile(file, text);
  }

  // A w x h picture, opaque in the rectangle [x0, x1) x [y0, y1) (all of it by default).
  void AddPicture(const std::string& path, int w, int h, int x0 = 0, int y0 = 0, int x1 = -1,
                  int y1 = -1) {
    // Only x1 is tested. When x1 is given but y1 is left at -1, no row satisfies y < y1, and every
    // pixel stays 0.
    if (x1 < 0) x1 = w, y1 = h;
    TGBitmap b;
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.SetPixel(x, y, x >= x0 && x < x1 && y >= y0 && y < y1 ? 0xFFFFFFFF : 0);
    std::string file = dir_ / ("content/gfx/" + path);
    ForceFolders(PathOf(file));
    b.SaveToFile(file);
  }

  // An 800 x 600 screen whose page control spans (200, 500) to (600, 590).
  TGWindow* Screen() {
    // The window is built on the first call only; later calls return the same window, which the
    // fixture owns until TearDown deletes it.
    if (!window_) {
      window_ = new TGWindow();
      window_->SetWidth(800);
      window_->SetHeight(600);
      auto* ui = new TGWidget(window_);
      ui->Name = "GameInterface";
      ui->SetTop(450);
      ui->SetWidth(800);
      ui->SetHeight(150);
      window_->AddWidget(ui);
      auto* pages = new TGWidget(ui);
      pages->Name = "PageControl";
      pages->SetLeft(200);
      pages->SetTop(50);
      pages->SetWidth(400);
      pages->SetHeight(90);
      ui->AddWidget(pages);
      // By the same parent-relative offsets that place the page control, the hint widget covers
      // (700, 470) to (760, 510) on the screen.
      auto* hint = new TGWidget(ui);
      hint->Name = "Hint";
      hint->SetLeft(700);
      hint->SetTop(20);
      hint->SetWidth(60);
      hint->SetHeight(40);
      ui->AddWidget(hint);
    }
    return window_;
  }

  // A started player in the tools room.
  TPlayer* StartInToolsRoom() {
    TPlayer* p = NewPlayer();
    Start(p);
    // The new player is started before the switch to the tools room, and screen_ is then updated
    // once with zero elapsed time before the player is returned.
    p->SwitchToLocation("05_Tools.loc", true);
    screen_->Update(0);
    return p;
  }
  // Looks an object up by the ID the room's XML gives it, such as "Vase" or "Quiet".
  TGameObject* Object(const std::string& id) { return GameObjectRegistry().Find(id); }

  std::unique_ptr<TGGraphicsDevice> device_;
  TGNullPlatformDevice* null_ = nullptr;
  TGWindow* window_ = nullptr;
};
