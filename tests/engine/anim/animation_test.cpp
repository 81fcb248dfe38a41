/*
 * Exercises the animation resource end to end: loading ".ani" XML through the fixture's library
 * and saving it back, the error messages of broken files, the clock with looping, internal loops
 * and its upper limit, nested animations, picture and text channels, hit tests and drawing through
 * the null device. The helpers build the XML as strings: Ani wraps channels in an Animation root
 * carrying the four required geometry attributes, Picture makes a LivePicture channel, and Key and
 * Keys make a sequence element with one or several Term children.
 */
#include "engine/anim/animation.h"

#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "engine/anim/live_picture.h"
#include "engine/anim/live_text.h"
#include "support/error_message.h"

namespace {

// An animation of `body` with the required root attributes.
std::string Ani(const std::string& body, const std::string& root = {}) {
  // Example: Ani("", R"(Looped="True")") gives the root with OriginX, OriginY, Width="100",
  // Height="100" and then Looped="True"; the root text follows a space already written, so it
  // needs none of its own.
  return R"(<Animation OriginX="0" OriginY="0" Width="100" Height="100" )" + root + ">" + body +
         "</Animation>";
}

// A picture channel with the given sequence elements; visible unless the attributes say.
std::string Picture(const std::string& sequences, const std::string& attributes = {}) {
  // The loader requires Visible (see the "Attribute \"Visible\" not found" case), so it is added
  // unless the caller's attributes contain the word at all; it is a substring match.
  std::string visible = attributes.find("Visible") == std::string::npos ? R"(Visible="True" )" : "";
  return R"(<Channel ClassId="LivePicture" )" + visible + attributes + ">" + sequences +
         "</Channel>";
}

// Key("X", 0, "10") gives <X><Term T="0" Value="10"/></X>, a sequence with one term.
std::string Key(const std::string& name, int t, const std::string& value) {
  return "<" + name + R"(><Term T=")" + std::to_string(t) + R"(" Value=")" + value + R"("/></)" +
         name + ">";
}

// Terms are written in the order given; every caller lists them by increasing time.
std::string Keys(const std::string& name, std::initializer_list<std::pair<int, std::string>> keys) {
  std::string s = "<" + name + ">";
  for (const auto& [t, v] : keys)
    s += R"(<Term T=")" + std::to_string(t) + R"(" Value=")" + v + R"("/>)";
  return s + "</" + name + ">";
}

using Animations = AnimTest;

}  // namespace

TEST_F(Animations, LoadsAndSavesEveryPart) {
  WritePicture("logo.png", 8, 4);
  WriteFile(
      "intro.ani",
      Ani(Picture(Key("GfxURL", 0, "Logo.png") + Keys("X", {{0, "10"}, {500, "20.5"}}),
                  R"(Caption="Logo")") +
              R"(<Movie ClassId="LivePicture" Caption="Back" Visible="False" Locked="1" Mask="True"/>)",
          R"(Speed="2" SpeedEnv="1" Looped="True" InternalLoopActive="True" InternalLoopFrom="100" InternalLoopTo="400")"));
  // Loading goes through the library, and the GfxURL "Logo.png" must resolve to the file written
  // as "logo.png" (checked below).
  TGAnimation* a = Load("intro.ani");
  ASSERT_EQ(a->ChannelCount(), 2);
  // Movie elements come first.
  EXPECT_EQ(a->Channel(0)->Caption, "Back");
  EXPECT_TRUE(a->Channel(0)->Locked && a->Channel(0)->Mask && !a->Channel(0)->Visible);
  auto* logo = dynamic_cast<TGLivePicture*>(a->Channel(1));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->GfxURL->GetResource(0), Library().Get("logo.png"));
  // X is linear from 10 at 0 ms to 20.5 at 500 ms, so at 250 ms it is 10 + 0.5 x 10.5 = 15.25.
  EXPECT_FLOAT_EQ(logo->X->GetReal(250), 15.25f);
  // The duration is the time of the latest term, X's at 500.
  EXPECT_EQ(a->Duration(), 500);
  EXPECT_FLOAT_EQ(a->Speed, 2);
  EXPECT_EQ(a->SpeedExpression(), "1");
  EXPECT_TRUE(a->Looped && a->InternalLoopActive);
  EXPECT_EQ(a->InternalLoopTo, 400);
  EXPECT_EQ(a->Size(), (TGVec3{100, 100, 0}));

  std::unique_ptr<TGXMLNode> saved(a->SaveToXML());
  std::vector<std::string> attributes;
  for (int i = 0; i < saved->AttributeCount(); ++i)
    attributes.push_back(saved->AttributeAt(i).Name);
  // The root's attributes are saved in this fixed order, loop and speed first and the four
  // geometry ones last, whatever order they were read in.
  EXPECT_EQ(attributes, (std::vector<std::string>{"InternalLoopActive", "InternalLoopFrom",
                                                  "InternalLoopTo", "Looped", "Speed", "SpeedEnv",
                                                  "OriginX", "OriginY", "Width", "Height"}));
  const TGXMLCollection& channels = saved->Children("Channel");
  ASSERT_EQ(channels.Count(), 2);
  // The Movie element is saved back as a Channel, giving two Channel children and no Movie.
  EXPECT_EQ(saved->Children("Movie").Count(), 0);
  // Node(1) is the logo channel, since the movie came first on load.
  TGXMLNode* second = channels.Node(1);
  EXPECT_EQ(second->AttributeAt(0).Name, "ClassId");
  EXPECT_EQ(second->GetText("ClassId"), "LivePicture");
  // Sequences in the channel's order, only those with terms; values as they were read.
  ASSERT_EQ(second->ChildCollectionCount(), 2);
  EXPECT_EQ(second->ChildCollection(0)->Name, "X");
  EXPECT_EQ(second->ChildCollection(1)->Name, "GfxURL");
  // The real value 20.5 is written with three decimals, while the GfxURL term keeps the text as it
  // was typed, capital included.
  EXPECT_EQ(second->Children("X").Node(0)->Children("Term").Node(1)->GetText("Value"), "20.500");
  EXPECT_EQ(second->Children("GfxURL").Node(0)->Children("Term").Node(0)->GetText("Value"),
            "Logo.png");

  // What was saved loads to the same tree again.
  auto again = FromXML(saved->SaveToString());
  std::unique_ptr<TGXMLNode> resaved(again->SaveToXML());
  // A round trip: the saved text, parsed and saved again, gives a tree that SameTree accepts.
  EXPECT_TRUE(resaved->SameTree(*saved));
}

// Each message names the channel by 1-based index, with its caption in quotes if it has one, then
// the term by 1-based index and its sequence's name; errors in the root name the animation itself.
TEST_F(Animations, BrokenFilesFailNamingTheFileAndTheElement) {
  WritePicture("pic.png", 2, 2);
  struct {
    std::string file;
    std::string message;
  } cases[] = {
      {Ani(R"(<Channel ClassId="Movie" Visible="True"/>)"),
       "Channel 1 of \"bad.ani\": Unknown movie class: Movie"},
      {Ani(Picture(Key("GfxURL", 0, "pic.png")) + Picture(Key("X", 0, "1x"), R"(Caption="Logo")")),
       "Channel 2 (\"Logo\") of \"bad.ani\": Term 1 of \"X\": '1x' is not a valid floating point "
       "value"},
      {Ani(R"(<Channel ClassId="LivePicture"/>)"),
       "Channel 1 of \"bad.ani\": Attribute \"Visible\" not found"},
      {Ani(Picture(Key("GfxURL", 0, "nothing.png"))),
       "Channel 1 of \"bad.ani\": Term 1 of \"GfxURL\": Resource \"nothing.png\" not found"},
      {Ani(Picture(Key("Blending", 0, "7"))),
       "Channel 1 of \"bad.ani\": Term 1 of \"Blending\": 7 is not a valid Blending (0..5)"},
      {R"(<Animation OriginX="0" OriginY="0" Width="1"/>)",
       "Animation \"bad.ani\": Attribute \"Height\" not found"},
      {R"(<Animation OriginX="0" OriginY="0" Width="1" Height="one"/>)",
       "Animation \"bad.ani\": Attribute \"Height\" is \"one\", which is not a number"},
      {"<Widget/>",
       "Animation \"bad.ani\": The root element is \"Widget\" instead of \"Animation\""},
  };
  for (const auto& c : cases) {
    WriteFile("bad.ani", c.file);
    // A new library for each case, so nothing loaded for an earlier case is reused, and each case
    // must report exactly one error.
    auto library = std::make_unique<TGResourceLibrary>();
    library->NoPreloading = library->NoCaching = true;
    std::vector<std::string> errors;
    library->OnLoadError = [&](const std::string&, const std::string& m) { errors.push_back(m); };
    library->Mount(new TGNativeFileSystem(nullptr, root_), nullptr, 0);
    library->Get("bad.ani");
    ASSERT_EQ(errors.size(), 1u) << c.file;
    EXPECT_EQ(errors[0], c.message);
  }
}

// Two files that each show the other as a picture: loading a.ani must end in a "contains itself"
// error instead of recursing without end; only the first error is checked.
TEST_F(Animations, AFileThatShowsItselfFailsInsteadOfRecursing) {
  WriteFile("a.ani", Ani(Picture(Key("GfxURL", 0, "b.ani"))));
  WriteFile("b.ani", Ani(Picture(Key("GfxURL", 0, "a.ani"))));
  Library().Get("a.ani");
  ASSERT_FALSE(loadErrors_.empty());
  EXPECT_EQ(loadErrors_[0], "a.ani: Animation \"a.ani\" contains itself");
}

TEST_F(Animations, TheClockLoopsAndChannelsSeeTheUnwrappedTime) {
  // Duration 1000: Update(1.03) adds 1030 ms, the looped clock Time() wraps to 30 while the
  // channel sees the raw 1030, and SetTime(-250) wraps to 750.
  auto a = FromXML(Ani(Picture(Keys("X", {{0, "0"}, {1000, "1"}})), R"(Looped="True")"));
  a->Update(1.03f);
  EXPECT_EQ(a->Time(), 30);
  EXPECT_EQ(a->Channel(0)->Time, 1030);
  EXPECT_FALSE(a->IsFinished());
  a->SetTime(-250);
  EXPECT_EQ(a->Time(), 750);

  a->Looped = false;
  a->InternalLoopActive = true;
  a->InternalLoopFrom = 200;
  a->InternalLoopTo = 800;
  struct {
    int32_t from, to, t, clock;
  } cases[] = {{200, 800, 850, 250}, {200, 800, 2050, 250}, {200, 800, 800, 800},
               {0, 0, 850, 850},     {500, 100, 850, 850},  {200, 800, INT32_MAX, 247}};
  for (auto c : cases) {
    a->InternalLoopFrom = c.from;
    a->InternalLoopTo = c.to;
    a->SetTime(c.t);
    EXPECT_EQ(a->Time(), c.clock) << c.from << ".." << c.to << " at " << c.t;
  }

  // Without terms the duration is 0: a looped one keeps the raw clock, a one-shot is done.
  auto empty = FromXML(Ani(Picture(""), R"(Looped="True")"));
  empty->SetTime(1234);
  EXPECT_EQ(empty->Time(), 1234);
  empty->Looped = false;
  EXPECT_TRUE(empty->IsFinished());
}

TEST_F(Animations, FractionsOfAMillisecondCarryOver) {
  auto a = FromXML(Ani(Picture(Keys("X", {{0, "0"}, {100000, "1"}}))));
  // Each step of 1/90 s is 11.1 ms; the expected total of 1000 requires each step's fraction of a
  // millisecond to be carried into the next.
  for (int i = 0; i < 90; ++i) a->Update(1.0f / 90);
  EXPECT_EQ(a->Time(), 1000);  // not 90 x 11 = 990
  a->SetTime(0);
  a->Speed = 0.01f;
  for (int i = 0; i < 900; ++i) a->Update(1.0f / 90);
  EXPECT_NEAR(a->Time(), 100, 1);  // each step is a ninth of a millisecond
}

TEST_F(Animations, AOneShotClockStopsAtItsLimitInsteadOfWrapping) {
  // A one-shot picture left on screen counts on for as long as the game runs; 24.8 days of
  // milliseconds fill 32 bits, and the next frame must not send it back before its start.
  auto a = FromXML(Ani(Picture(Keys("X", {{0, "0"}, {1000, "7"}}))));
  auto* picture = dynamic_cast<TGLivePicture*>(a->Channel(0));
  ASSERT_NE(picture, nullptr);
  // Five ms short of the limit, a 1000 ms step would pass INT32_MAX; the clock and the channel's
  // time must both stay there, the animation count as finished and X keep its last value 7, on
  // each of three frames.
  a->SetTime(INT32_MAX - 5);
  for (int frame = 0; frame < 3; ++frame) {
    a->Update(1.0f);
    EXPECT_EQ(a->Time(), INT32_MAX);
    EXPECT_EQ(a->Channel(0)->Time, INT32_MAX);
    EXPECT_TRUE(a->IsFinished());
    EXPECT_FLOAT_EQ(picture->X->GetReal(a->Channel(0)->Time), 7);
  }
  // Nor does a step of more than 32 bits of milliseconds.
  a->Update(3e9f);
  EXPECT_EQ(a->Time(), INT32_MAX);
}

TEST_F(Animations, AnAnimatedPictureStartsAtItsKey) {
  WriteFile("inner.ani", Ani(Picture(Keys("X", {{0, "0"}, {5000, "1"}}))));
  // The inner animation is keyed at 1000 ms, so its clock runs at the outer time less 1000: none
  // at 500, 500 at 1500, 600 at 1600.
  auto a = FromXML(Ani(Picture(Key("GfxURL", 1000, "inner.ani"))));
  auto* picture = static_cast<TGLivePicture*>(a->Channel(0));
  auto innerTime = [&] {
    auto* inner = dynamic_cast<TGAnimation*>(picture->Symbol().Instance());
    return inner ? inner->Time() : -1;
  };
  a->SetTime(500);
  EXPECT_EQ(innerTime(), -1);
  a->SetTime(1500);
  EXPECT_EQ(innerTime(), 500);
  a->SetTime(1600);
  EXPECT_EQ(innerTime(), 600);
  a->SetTime(1200);  // back in time: a fresh clone
  EXPECT_EQ(innerTime(), 200);
  // The library's own copy of inner.ani is never advanced; the picture plays a clone.
  EXPECT_EQ(Load("inner.ani")->Time(), 0);
}

TEST_F(Animations, PictureColourClampsAlphaInsteadOfFailing) {
  WritePicture("pic.png", 2, 2);
  // Alpha keyed 1.5, -0.5 and 0.5 gives the colour's top byte 0xFF, 0x00 and 0x7F, while the
  // colour part stays $336699; Blending 5 and TextureFilter 2 become blAdditive and tfPoint.
  auto a = FromXML(Ani(Picture(Key("GfxURL", 0, "pic.png") +
                               Keys("Alpha", {{0, "1.5"}, {100, "-0.5"}, {200, "0.5"}}) +
                               Key("Color", 0, "$336699") + Key("Blending", 0, "5") +
                               Key("TextureFilter", 0, "2") + Key("Grayscale", 0, "True"))));
  auto& symbol = static_cast<TGLivePicture*>(a->Channel(0))->Symbol();
  struct {
    int32_t t;
    TGColor color;
  } cases[] = {{0, 0xFF336699}, {100, 0x00336699}, {200, 0x7F336699}};
  for (auto c : cases) {
    a->SetTime(c.t);
    EXPECT_EQ(symbol.Color, c.color) << c.t;
  }
  EXPECT_EQ(symbol.Blending, blAdditive);
  EXPECT_EQ(symbol.Filter, tfPoint);
  EXPECT_TRUE(symbol.Greyscale);
}

TEST_F(Animations, MoviesTurnAboutTheirPivotAndHitInsideTheirCorners) {
  WritePicture("bar.png", 100, 50);
  // The 100x50 bar sits at (200, 100) with its pivot at its centre, turned 90 degrees: its
  // top-left corner moves from (150, 75) to (225, 50), and its corners span x 175..225 and y
  // 50..150, which the four hit cases probe from inside and out.
  auto a = FromXML(
      Ani(Picture(Key("GfxURL", 0, "bar.png") + Key("X", 0, "200") + Key("Y", 0, "100") +
                  Key("PivotX", 0, "0.5") + Key("PivotY", 0, "0.5") + Key("Angle", 0, "90")) +
          Picture(Key("X", 0, "400") + Key("Y", 0, "300"))));
  TGChannel* bar = a->Channel(0);
  TGVec3 corner = TransformPoint(bar->GetMatrix(0), {0, 0, 0});
  EXPECT_NEAR(corner.x, 225, 1e-3);
  EXPECT_NEAR(corner.y, 50, 1e-3);
  struct {
    float x, y;
    bool hit;
  } cases[] = {{200, 140, true}, {200, 160, false}, {180, 60, true}, {230, 100, false}};
  for (auto c : cases) EXPECT_EQ(bar->HitTestAt(0, c.x, c.y), c.hit) << c.x << "," << c.y;
  bar->Locked = true;
  // A locked channel is not hit, even inside its corners.
  EXPECT_FALSE(bar->HitTestAt(0, 200, 140));

  // An empty movie is hit near its pivot only while its debug display is on.
  TGChannel* empty = a->Channel(1);
  EXPECT_FALSE(empty->HitTestAt(0, 405, 300));
  empty->DebugFlags = dfAxes;
  EXPECT_TRUE(empty->HitTestAt(0, 405, 300));
  // 405 is 5 from the pivot and 415 is 15, so the debug hit radius lies between them.
  EXPECT_FALSE(empty->HitTestAt(0, 415, 300));

  a->FitBounds();
  // The origin is the bar's turned top-left corner (175, 50); the size runs from it to the empty
  // movie: 400 - 175 = 225 and 300 - 50 = 250.
  EXPECT_NEAR(a->Origin.x, 175, 1e-3);
  EXPECT_NEAR(a->Origin.y, 50, 1e-3);
  EXPECT_NEAR(a->Size().x, 225, 1e-3);  // up to the empty movie at (400, 300)
  EXPECT_NEAR(a->Size().y, 250, 1e-3);
}

TEST_F(Animations, SymbolsAdvanceTheirOwnCopies) {
  WritePicture("pic.png", 10, 10);
  WriteFile("spin.ani",
            Ani(Picture(Key("GfxURL", 0, "pic.png") + Keys("X", {{0, "0"}, {1000, "100"}})),
                R"(Looped="True")"));
  TGAnimation* shared = Load("spin.ani");
  TGSymbol one, two;
  one.SetGraphic(shared);
  two.SetGraphic(shared);
  // Both symbols share one library animation but each advances a clone: one gets 250 + 250 = 500
  // ms and two 500 ms, then 750 more bring two to 1250, wrapped by the 1000 ms loop to 250.
  one.Update(0.25f);
  two.Update(0.5f);
  one.Update(0.25f);
  EXPECT_EQ(static_cast<TGAnimation*>(one.Instance())->Time(), 500);
  EXPECT_EQ(static_cast<TGAnimation*>(two.Instance())->Time(), 500);
  two.Update(0.75f);
  EXPECT_EQ(static_cast<TGAnimation*>(two.Instance())->Time(), 250);
  EXPECT_EQ(shared->Time(), 0);
  EXPECT_NE(one.Instance(), shared);
  // The copies have channels of their own.
  EXPECT_NE(static_cast<TGAnimation*>(one.Instance())->Channel(0), shared->Channel(0));
}

TEST_F(Animations, RenderDrawsVisibleChannelsInOrder) {
  WritePicture("pic.png", 4, 4);
  auto a =
      FromXML(Ani(Picture(Key("GfxURL", 0, "pic.png") + Key("X", 0, "10") + Key("Y", 0, "20")) +
                  Picture(Key("GfxURL", 0, "pic.png"), R"(Visible="False")") +
                  Picture(Key("GfxURL", 0, "pic.png") + Key("Alpha", 0, "0.5"))));
  // Of three channels the middle one is hidden, so two sprites of six vertices each make 12.
  a->SetTime(0);
  Null().SpriteVertices.clear();
  Device().BeginFrame();
  a->Draw(0, 0, 0, 0, 0, 1, 1);
  Device().EndFrame();
  const auto& v = Null().SpriteVertices;
  ASSERT_EQ(v.size(), 12u);
  // The first picture keyed at (10, 20) is drawn half a pixel up and left.
  EXPECT_FLOAT_EQ(v[2].x, 9.5f);
  EXPECT_FLOAT_EQ(v[2].y, 19.5f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  // Vertex 6 opens the second drawn sprite, the third channel, whose alpha 0.5 gives 0x7F.
  EXPECT_EQ(v[6].color >> 24, 0x7Fu);
  // Drawing leaves the device's stack as deep as it found it.
  EXPECT_EQ(Device().StackDepth(), 0);
}

TEST_F(Animations, TheSpeedExpressionMultipliesTheClock) {
  auto a = FromXML(Ani(Picture(Keys("X", {{0, "0"}, {1000, "1"}})), R"(SpeedEnv="T + 1")"));
  // The formula is worked out before each step: a speed of 1 and then 1.1 give 100 and then 110
  // ms.
  a->Update(0.1f);
  EXPECT_EQ(a->Time(), 100);  // T was 0
  a->Update(0.1f);
  EXPECT_EQ(a->Time(), 210);  // T was 0.1
  a->SetSpeedExpression("Env[T, 2, 0]");
  a->SetTime(500);
  a->Update(0.1f);
  EXPECT_EQ(a->Time(), 600);  // halfway from 2 down to 0
  // A formula that does not parse throws, and the one in place stays.
  EXPECT_EQ(ErrorMessage([&] { a->SetSpeedExpression("2*"); }),
            "Function \"*\" requires expression before or after itself");
  EXPECT_EQ(a->SpeedExpression(), "Env[T, 2, 0]");
  // A file's formula is checked when it loads.
  WriteFile("fast.ani", Ani(Picture(""), R"(SpeedEnv="(1")"));
  Library().Get("fast.ani");
  ASSERT_EQ(loadErrors_.size(), 1u);
  EXPECT_EQ(loadErrors_[0], "fast.ani: Animation \"fast.ani\": Bracket character expected");
}

TEST_F(Animations, LiveTextFollowsItsKeysAndNeedsAFont) {
  WritePicture("glyphs.png", 16, 8);
  TGFont font;
  font.Height = 8;
  font.SetSprite(Library().Get<TGSprite>("glyphs.png"));
  font.AddGlyph({u'A', 0, 0, 8, 8});
  font.AddGlyph({u'B', 8, 0, 16, 8});
  // "&lf;" in the Data value becomes a line break; Align 2 is taCenter.
  auto a = FromXML(Ani(R"(<Channel ClassId="LiveText" Visible="True">)" +
                       Keys("Data", {{0, "AB"}, {500, "BA&lf;A"}}) + Key("Width", 0, "40") +
                       Key("Height", 0, "30") + Key("Align", 0, "2") + Key("X", 0, "100") +
                       Key("Y", 0, "50") + Key("Alpha", 0, "0.5") + "</Channel>"));
  auto* text = dynamic_cast<TGLiveText*>(a->Channel(0));
  ASSERT_NE(text, nullptr);
  a->SetTime(0);
  // A text channel without a keyed font shows no text and measures zero.
  EXPECT_EQ(text->Text().Text(), u"");  // no font keyed yet
  EXPECT_EQ(text->GetSize(0), (TGVec3{}));
  // The font is given by hand, with two glyphs 8 pixels wide.
  text->FontURL->SetResource(0, &font);
  a->SetTime(10);
  EXPECT_EQ(text->Text().Text(), u"AB");
  EXPECT_EQ(text->Text().Align(), taCenter);
  EXPECT_EQ(text->Text().Size(), (TGVec3{40, 30, 0}));
  EXPECT_EQ(text->GetSize(10), (TGVec3{40, 30, 0}));
  a->SetTime(600);
  EXPECT_EQ(text->Text().Text(), u"BA\nA");

  a->SetTime(10);
  Null().SpriteVertices.clear();
  Device().BeginFrame();
  a->Draw(0, 0, 0, 0, 0, 1, 1);
  Device().EndFrame();
  // Two glyphs centred in the 40-wide box at (100, 50), at half alpha.
  const auto& v = Null().SpriteVertices;
  ASSERT_EQ(v.size(), 12u);
  // Two 8-wide glyphs make 16, centred in the 40-wide box they start (40 - 16) / 2 = 12 right of x
  // = 100, less the half pixel.
  EXPECT_FLOAT_EQ(v[2].x, 100 + 12 - 0.5f);
  EXPECT_FLOAT_EQ(v[2].y, 50 - 0.5f);
  EXPECT_EQ(v[0].color >> 24, 0x7Fu);
}
