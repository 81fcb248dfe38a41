// A small game for the player tests: two locations and the common script in a content folder
// the fixture writes, mounted as the world's resources, a script processor, and a folder for
// profiles. Start() loads a player with the stand-in screen as the game would.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"
#include "game/player/player.h"
#include "game/player/screen_stand_in.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/location.h"
#include "support/temp_dir.h"

// The first location: Coin1 and Coin2 share the group Coins, Medal starts hidden until its master
// item appears, Key used on Box sets the location's Counter to 100, Amphora's pick appends to the
// script variable picks, and Gate sends the player to the second location's file.
inline const char* kFixtureAthens = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<Location ID="Athens_01" MasterObject="Medal" OnMasterItemAppear="O.Medal.Visible = true">
  <MetaProperties><Counter Type="3" Value="0"/></MetaProperties>
  <Object ID="Back" Left="0" Top="0" Width="800" Height="450"/>
  <Object ID="Amphora" Left="10" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Amphora" Shuffle="False" OnObjectPick="picks += 'Amphora '"/>
  <Object ID="Coin1" Left="40" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Coin" GroupID="Coins" Shuffle="False"/>
  <Object ID="Coin2" Left="70" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Coin" GroupID="Coins" Shuffle="False"/>
  <Object ID="Key" Left="100" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" BackPackBehaviorName="Actable" IsTool="True" BackPackTargetObject="Box" BackPackAction="Athens_01.Counter = 100; Player.ResetCursor(true)"/>
  <Object ID="Box" Left="130" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True"/>
  <Object ID="Medal" Left="160" Top="10" Width="20" Height="20" ExtentHit="True" Visible="False" BehaviorName="Pickable" HintListCaption="Medal"/>
  <Object ID="Gate" Left="700" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" CursorURL="Cursors\Walk.ani" OnLocationMouseDown="Player.GoToLocation('02_Harbour.loc')"/>
</Location>
)XML";

// The second location; its file name at 74 must match the name Gate's script at 42 goes to.
inline const char* kFixtureHarbour = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<Location ID="Harbour_02">
  <Object ID="Rope" Left="10" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Rope" Shuffle="False"/>
  <Object ID="ShipFigurine_01_02" Left="40" Top="10" Width="20" Height="20" ExtentHit="True" AllowMouse="True" BehaviorName="Museum Item"/>
</Location>
)XML";

class PlayerTest : public ::testing::Test {
 protected:
  // Classes are registered before anything is mounted, and every file is written before Mount, so
  // the library sees the whole content folder from the start.
  void SetUp() override {
    RegisterCoreResourceClasses();
    RegisterLocationClasses();
    processor_ = std::make_unique<TScriptProcessor>();
    PrepareWorldScripting(*processor_);
    ForceFolders(dir_ / "content/loc");
    ForceFolders(dir_ / "content/cfg");
    ForceFolders(dir_ / "data");
    AddLocation("01_Athens.loc", kFixtureAthens);
    AddLocation("02_Harbour.loc", kFixtureHarbour);
    // Declares picks, which the Amphora's pick script at 42 appends to.
    SaveStringToFile(dir_ / "content/cfg/CommonScript.cfg",
                     "<CommonScript><![CDATA[var picks = '';]]></CommonScript>");
    Mount();
  }
  // Players and screens go before the world library is detached and freed, and the object registry
  // is emptied before the processor that holds those objects is reset.
  void TearDown() override {
    players_.clear();
    screens_.clear();
    SetWorldLibrary(nullptr);
    library_.reset();
    GameObjectRegistry().Clear();
    processor_.reset();
  }

  void AddLocation(const std::string& file, const std::string& xml) {
    SaveStringToFile(dir_ / ("content/loc/" + file), xml);
  }
  // Mounts the content again (after AddLocation).
  void Mount() {
    // Detaching first keeps the world from reaching the old library while the assignment below
    // destroys it.
    SetWorldLibrary(nullptr);
    library_ = std::make_unique<TGResourceLibrary>();
    library_->NoCaching = library_->NoPreloading = true;
    library_->Mount(new TGNativeFileSystem(nullptr, dir_ / "content"), nullptr, 0);
    SetWorldLibrary(library_.get());
  }

  // With no argument this gives dir_/data/Profile01.plr.
  std::string ProfilePath(const std::string& name = "Profile01.plr") { return dir_ / ("data/" + name); }
  // Destroys every player made so far.
  void DropPlayers() { players_.clear(); }
  // Every new player uses the default profile path, whatever its name; the fixture owns it, so the
  // pointer lasts until DropPlayers or TearDown.
  TPlayer* NewPlayer(const std::string& name = "Ada") {
    players_.emplace_back(TPlayer::CreateNew(nullptr, ProfilePath(), name));
    return players_.back().get();
  }
  // The player read from path is kept and owned the same way as new ones.
  TPlayer* ReadPlayer(const std::string& path) {
    players_.emplace_back(TPlayer::CreateFromFile(nullptr, path));
    return players_.back().get();
  }
  // Loads the player as the game does; the first screen update lands the fade.
  void Start(TPlayer* p) {
    // Earlier screens are kept alive in screens_; screen_ is always the latest, so Click acts on
    // the last started player.
    screens_.push_back(std::make_unique<TStandInGameScreen>(nullptr, p));
    screen_ = screens_.back().get();
    p->SetScreen(screen_);
    p->Load();
    PublishScreenStandIns(*processor_, screen_, nullptr);
    screen_->Update(0);
  }
  void Click(const std::string& id) {
    // The object is looked up by ID in the registry; the following Update(0) lets the click's
    // effects land before the test checks them.
    screen_->GameObjectMouseDown(GameObjectRegistry().Find(id), 0);
    screen_->Update(0);
  }
  TScriptValue Run(const std::string& code) { return processor_->Execute(code); }

 public:
  // Every file of a profile, decoded.
  static std::map<std::string, std::string> Entries(const std::string& path) {
    std::map<std::string, std::string> out;
    // The profile is opened read-only as a single-file system, and each of its files is read whole
    // into the map under its own name.
    TGSingleFileSystem fs(nullptr, true, fmOpenRead, path);
    std::vector<std::string> files;
    ListFiles(&fs, files);
    for (const std::string& f : files) {
      auto s = fs.OpenStream(f, fmOpenRead);
      // A buffer of the stream's full size, filled by one ReadBuffer.
      std::string data(size_t(s->Size()), '\0');
      s->ReadBuffer(data.data(), data.size());
      out[f] = data;
    }
    return out;
  }

 protected:
  // Declared first, so it is destroyed last, after the players, screens and library that use its
  // files.
  TempDir dir_;
  std::unique_ptr<TScriptProcessor> processor_;
  std::unique_ptr<TGResourceLibrary> library_;
  std::vector<std::unique_ptr<TPlayer>> players_;
  std::vector<std::unique_ptr<TStandInGameScreen>> screens_;
  // Non-owning; it points into screens_ and stays null until Start.
  TStandInGameScreen* screen_ = nullptr;
};
