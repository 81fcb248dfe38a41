// The game screen's content as baked: every animation, picture and sound the game screen,
// the flights of found objects and the game cursor name loads from the resource root, with
// the channels the game writes into (the object's picture, the goal's and the tooltip's
// texts, the hint's place) where the game looks for them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/channel.h"
#include "engine/anim/live_picture.h"
#include "engine/audio/decoder.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/xml_node.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"

namespace {

// The test tree's resource root: the build bakes it beside the test programs' folder.
const std::string kRoot = "../content";

class GameScreenContent : public ::testing::Test {
 protected:
  GameScreenContent() {
    RegisterSpriteResourceClasses();
    RegisterFontResourceClasses();
    RegisterAnimationClasses();
    device_ = std::make_unique<TGGraphicsDevice>(std::make_unique<TGNullPlatformDevice>());
    device_->Initialize(800, 600, false, false);
    library_.NoPreloading = library_.NoCaching = true;
    library_.OnLoadError = [this](const std::string& url, const std::string& message) {
      errors_.push_back(url + ": " + message);
    };
    library_.Mount(new TGNativeFileSystem(nullptr, kRoot), nullptr, 0);
  }
  ~GameScreenContent() override { EXPECT_TRUE(errors_.empty()) << errors_.front(); }

  TGAnimation* Animation(const std::string& url) {
    auto* a = library_.Get<TGAnimation>(url);
    EXPECT_NE(a, nullptr) << url;
    return a;
  }

  std::unique_ptr<TGGraphicsDevice> device_;
  TGResourceLibrary library_;
  std::vector<std::string> errors_;
};

int Terms(const TGChannel* c, const char* sequence) {
  TGVarSeq* s = c->FindSequence(sequence);
  return s ? s->Count() : 0;
}

// What the game needs of a channel.
enum TPicture {
  pcAny,
  pcGiven,  // a live picture the game puts the object's picture into: it has none of its own
  pcOwn,    // a live picture with its own picture from time 0 (the game measures it)
};

struct TChannelWant {
  int Index;  // -1: the last channel
  const char* ClassId;
  const char* Caption = nullptr;  // none: any
  TPicture Picture = pcAny;
};

struct TContentCase {
  const char* URL;
  std::vector<TChannelWant> Channels;  // none: a picture
  int Count = 0;                       // the exact number of channels; 0: any
  bool PathKeyed = false;  // the game keys every channel's place and scale: no keys of its own
};

const TContentCase kCases[] = {
    // The flights: the object flies in the last channel (the falling one in channel 1).
    {"Game\\FlyingObject.ani", {{-1, "LivePicture", nullptr, pcGiven}}, 0, true},
    {"Game\\FlyingMasterObject.ani", {{-1, "LivePicture", nullptr, pcGiven}}, 0, true},
    {"Game\\FlyingHintObject.ani", {{-1, "LivePicture", nullptr, pcGiven}}, 0, true},
    {"Game\\FallingObject.ani",
     {{0, "LivePicture"}, {1, "LivePicture", nullptr, pcGiven}},
     2,
     true},
    // Hints: the spark placed by its channel 0, the highlight's two sparkles.
    {"Game\\HintObject.ani", {{0, "LivePicture", nullptr, pcOwn}}, 1},
    {"Game\\GameObjHighlight.ani", {{0, "LivePicture"}, {1, "LivePicture"}}, 2},
    {"UI\\GameWindow\\Lightning.ani", {{0, "LivePicture"}, {1, "LivePicture"}}},
    {"UI\\GameWindow\\ItemsClear.ani", {}},
    {"UI\\GameWindow\\RadarDefect.ani", {}},
    {"UI\\GameWindow\\RadarOff.ani", {}},
    {"UI\\GameWindow\\RadarOn.ani", {}},
    // The texts the game writes: the goal line's and the tooltip's.
    {"UI\\GameWindow\\Goal.ani", {{0, "LiveText"}}},
    {"UI\\GameWindow\\ToolHint.ani", {{0, "LivePicture", nullptr, pcOwn}, {1, "LiveText"}}},
    // The avatars and the page buttons.
    {"UI\\GameWindow\\AvatarAnimations\\Blink.ani", {{0, "LivePicture", nullptr, pcOwn}}},
    {"UI\\GameWindow\\Corwel\\Blink.ani", {{0, "LivePicture", nullptr, pcOwn}}},
    {"UI\\GameWindow\\AvatarHappy.png", {}},
    {"UI\\GameWindow\\AvatarAngry.png", {}},
    {"UI\\GameWindow\\AvatarCorwelHappy.png", {}},
    {"UI\\GameWindow\\AvatarCorwelAngry.png", {}},
    {"UI\\GameWindow\\AvatarGreave.png", {}},
    {"UI\\GameWindow\\BtnItems01.png", {}},
    {"UI\\GameWindow\\BtnItems02.png", {}},
    {"UI\\GameWindow\\BtnTools01.png", {}},
    {"UI\\GameWindow\\BtnTools02.png", {}},
    // The cursor modes; 3 to 6 hold the object in channel 1, centred on channel 2.
    {"Cursors\\Pointer.ani", {}},
    {"Cursors\\Hint.ani", {}},
    {"Cursors\\ActBlue.ani", {}},
    {"Cursors\\Zoom.ani", {}},
    {"Cursors\\GameObjectPulsating.ani",
     {{1, "LivePicture", nullptr, pcGiven}, {2, "LivePicture", nullptr, pcOwn}}},
    {"Cursors\\GameObjectWrongPulsating.ani",
     {{1, "LivePicture", nullptr, pcGiven}, {2, "LivePicture", nullptr, pcOwn}}},
    {"Cursors\\GameObject.ani",
     {{1, "LivePicture", nullptr, pcGiven}, {2, "LivePicture", nullptr, pcOwn}}},
    {"Cursors\\GameObjectZoom.ani",
     {{1, "LivePicture", nullptr, pcGiven}, {2, "LivePicture", nullptr, pcOwn}}},
    {"Cursors\\Walk.ani", {{0, "LivePicture", "Arrow", pcOwn}, {1, "LivePicture", "Man", pcOwn}}},
};

void CheckChannels(TGAnimation* a, const TContentCase& c) {
  SCOPED_TRACE(c.URL);
  if (c.Count) {
    EXPECT_EQ(a->ChannelCount(), c.Count);
  }
  for (const TChannelWant& want : c.Channels) {
    int index = want.Index < 0 ? a->ChannelCount() - 1 : want.Index;
    ASSERT_LT(index, a->ChannelCount());
    TGChannel* ch = a->Channel(index);
    SCOPED_TRACE("channel " + std::to_string(index));
    EXPECT_EQ(ch->ClassId(), want.ClassId);
    if (want.Caption) {
      EXPECT_EQ(ch->Caption, want.Caption);
    }
    if (want.Picture == pcGiven) {
      EXPECT_EQ(Terms(ch, "GfxURL"), 0);
    }
    if (want.Picture == pcOwn) {
      auto* p = dynamic_cast<TGLivePicture*>(ch);
      ASSERT_NE(p, nullptr);
      ASSERT_GT(Terms(ch, "GfxURL"), 0);
      EXPECT_EQ(p->GfxURL->GetTerm(0).T, 0);
    }
  }
  if (c.PathKeyed)
    for (int i = 0; i < a->ChannelCount(); ++i) {
      const TGChannel* ch = a->Channel(i);
      EXPECT_TRUE(dynamic_cast<const TGMovie*>(ch)) << i;
      for (const char* s : {"X", "Y", "ScaleX", "ScaleY"}) EXPECT_EQ(Terms(ch, s), 0) << i << s;
    }
}

TEST_F(GameScreenContent, EveryGraphicLoadsWithTheChannelsTheGameWritesInto) {
  for (const TContentCase& c : kCases) {
    if (std::string(c.URL).ends_with(".png")) {
      EXPECT_NE(library_.Get<TGGraphic>(c.URL), nullptr) << c.URL;
      continue;
    }
    if (TGAnimation* a = Animation(c.URL)) CheckChannels(a, c);
  }
}

// Where the game places what it draws: the bolt from its pivot at the middle of its left
// edge across its width, turned by its one angle key; the tooltip by the fractions in its
// plaque's key-0 place; the scanner's faces for as long as the scanner shows them.
TEST_F(GameScreenContent, BoltTooltipAndScannerFacesFitHowTheGameShowsThem) {
  TGAnimation* bolt = Animation("UI\\GameWindow\\Lightning.ani");
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->Origin.x, 0);
  EXPECT_EQ(bolt->Origin.y, -bolt->Size().y / 2);
  for (int i = 0; i < 2; ++i) {
    TGChannel* ch = bolt->Channel(i);
    EXPECT_EQ(Terms(ch, "Angle"), 1) << i;
    TGMatrix m = ch->GetMatrix(0);
    EXPECT_NEAR(m.m[3][0], 0, 1e-3) << i;  // the content's pivot lies on the bolt's start
    EXPECT_NEAR(m.m[3][1], -ch->GetSize(0).y / 2, 1e-3) << i;
    EXPECT_NEAR(ch->GetSize(0).x, bolt->Size().x, 1e-3) << i;
  }
  EXPECT_FALSE(bolt->Looped);

  TGAnimation* tip = Animation("UI\\GameWindow\\ToolHint.ani");
  ASSERT_NE(tip, nullptr);
  for (const char* s : {"X", "Y"}) {
    const TGVarSeq* seq = tip->Channel(0)->FindSequence(s);
    ASSERT_GT(seq->Count(), 0);
    double fraction = seq->GetTerm(0).Value.ToDouble();
    EXPECT_GE(fraction, 0) << s;
    EXPECT_LE(fraction, 1) << s;
  }

  // Warning and broken faces show until the repair; the switch back on plays in its 500 ms.
  for (const char* url : {"UI\\GameWindow\\RadarDefect.ani", "UI\\GameWindow\\RadarOff.ani"})
    if (TGAnimation* a = Animation(url)) {
      EXPECT_TRUE(a->Looped) << url;
    }
  if (TGAnimation* on = Animation("UI\\GameWindow\\RadarOn.ani")) {
    EXPECT_FALSE(on->Looped);
    EXPECT_LE(on->Duration(), 500);
  }
  if (TGAnimation* clear = Animation("UI\\GameWindow\\ItemsClear.ani")) {
    EXPECT_FALSE(clear->Looped);
    EXPECT_GT(clear->Duration(), 0);
  }
}

// The game centres a held object on channel 2's key-0 place (less its mean hit pixel, and
// moved on by channel 2's size when the object is the smaller), and the application puts the
// first picture's key-0 place on the mouse: a point of reference there holds every object on
// the mouse, whatever its size.
TEST_F(GameScreenContent, TheHeldObjectSitsOnTheMouse) {
  for (const char* url :
       {"Cursors\\GameObjectPulsating.ani", "Cursors\\GameObjectWrongPulsating.ani",
        "Cursors\\GameObject.ani", "Cursors\\GameObjectZoom.ani"}) {
    SCOPED_TRACE(url);
    TGAnimation* a = Animation(url);
    ASSERT_NE(a, nullptr);
    ASSERT_GE(a->ChannelCount(), 3);
    auto* hot = dynamic_cast<TGLivePicture*>(a->Channel(0));
    auto* reference = dynamic_cast<TGLivePicture*>(a->Channel(2));
    ASSERT_TRUE(hot && reference);
    a->SetTime(0);
    EXPECT_EQ(hot->X->GetReal(0), reference->X->GetReal(0));
    EXPECT_EQ(hot->Y->GetReal(0), reference->Y->GetReal(0));
    TGVec3 size = reference->GetSize(0);
    EXPECT_LE(size.x * size.x + size.y * size.y, 2);
  }
}

// Every Lumet a location places has the big animation its flight plays, named by the Lumet's
// own channel 0, with the Lumet's picture in the last channel and the path left to the game.
TEST_F(GameScreenContent, EveryLumetHasTheBigAnimationItsFlightNames) {
  int lumets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kRoot + "/loc")) {
    TGXMLNode root;
    root.LoadFromFile(entry.path().string());
    for (TGXMLNode* o : root.Children("Object")) {
      if (!o->HasAttribute("BehaviorName") || o->GetText("BehaviorName") != "Lumet") continue;
      ++lumets;
      SCOPED_TRACE(o->GetText("ID"));
      TGAnimation* own = Animation(o->GetText("GfxURL"));
      ASSERT_NE(own, nullptr);
      ASSERT_GT(own->ChannelCount(), 0);
      std::string big = "Game\\Lumets\\Big" + own->Channel(0)->Caption;
      if (TGAnimation* a = Animation(big)) {
        EXPECT_EQ(a->Channel(a->ChannelCount() - 1)->ClassId(), "LivePicture");
        EXPECT_EQ(Terms(a->Channel(a->ChannelCount() - 1), "GfxURL"), 0);
        for (int i = 0; i < a->ChannelCount(); ++i)
          for (const char* s : {"X", "Y"}) EXPECT_EQ(Terms(a->Channel(i), s), 0) << i << s;
      }
    }
  }
  EXPECT_GE(lumets, 1);
}

// The game screen's sounds: short enough to load as samples (the chapter title's beep
// overlaps itself), loud enough to hear, never clipping, and without a click at either end.
TEST(GameScreenSounds, EverySoundIsAShortCleanSample) {
  for (const char* name :
       {"UseHint", "Fault", "ScannerOut", "BPItemClick", "Beep", "PickupObj", "PickupTool"}) {
    SCOPED_TRACE(name);
    std::string path = kRoot + "/sfx/UI/GameScreen/" + name + ".ogg";
    ASSERT_TRUE(FileExists(path));
    auto bytes = std::make_shared<const std::string>(LoadStringFromFile(path));
    EXPECT_LE(bytes->size(), 32767u);
    auto decoder = OpenDecoder(bytes, ".ogg");
    TGDecodedSound sound = DecodeAll(*decoder);
    double seconds = double(sound.Length()) / sound.Rate;
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 1.5);
    float peak = 0;
    for (float f : sound.Frames) peak = std::max(peak, std::fabs(f));
    EXPECT_GT(peak, 0.15f);
    EXPECT_LT(peak, 1.0f);
    // It starts from silence (an attack may be quick, but not a jump) and fades out.
    for (int i = 0; i < sound.Channels; ++i) EXPECT_LT(std::fabs(sound.Frames[size_t(i)]), 0.02f);
    const size_t tail = size_t(sound.Rate / 500) * size_t(sound.Channels);  // 2 ms
    for (size_t i = 0; i < tail; ++i)
      EXPECT_LT(std::fabs(sound.Frames[sound.Frames.size() - 1 - i]), 0.02f) << "end " << i;
  }
}

}  // namespace
