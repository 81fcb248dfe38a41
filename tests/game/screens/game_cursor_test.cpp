/*
 * Tests TGameCursor on a mounted screen fixture. SetUp writes the cursor animations, starts the
 * player in the tools room, binds a cursor to the screen and to app_, and logs each OnChange call
 * as "previous->mode id". Frame runs one BeginUpdate/SetMode/EndUpdate cycle, and a cycle with no
 * SetMode shows the cursor's fall-back. The tests read the graphic chosen on Screen()->Cursor()
 * and on app_, and whether the animation restarted from the instance's time. They also cover
 * centring of the held picture, a missing cursor file and the turning walk cursor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/anim/live_picture.h"
#include "game/screens/game_cursor.h"
#include "screens_fixture.h"

namespace {

// A picture that answers its hit test inside one rectangle.
class Shape : public TGGraphic {
 public:
  // The picture's size is set separately from its hit rectangle, so a case can pair a broken size
  // with a rectangle that still hits.
  Shape(float w, float h, TGRectF hit) : hit_(hit) { SetSize({w, h, 0}); }
  bool HitTest(TGVec3 p) override {
    // The rectangle is half-open: Left and Top are inside, Right and Bottom are not, so a
    // rectangle with Left == Right hits nothing.
    return p.x >= hit_.Left && p.x < hit_.Right && p.y >= hit_.Top && p.y < hit_.Bottom;
  }

 private:
  TGRectF hit_;
};

class CursorTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    for (const char* name : {"Pointer", "Hint", "ActBlue"})
      AddGfx(Format("Cursors/%s.ani", name), Animation({name}));
    for (const char* name : {"GameObjectPulsating", "GameObjectWrongPulsating"})
      AddGfx(Format("Cursors/%s.ani", name), Animation({"Frame", "Object", "Reference"}));
    AddGfx("Cursors/GameObjectZoom.ani", Animation({"Glass"}));  // no channel for the object
    // Arrow is channel 0, at (5,5) with angle 0. Man is channel 1 and moves along +x from 15 to 35
    // over 400 ms, passing x = 25 at t = 200.
    AddGfx("Cursors/Walk.ani", R"(<Animation OriginX="0" OriginY="0" Width="0" Height="0">
      <Channel ClassId="LivePicture" Caption="Arrow" Visible="True">
        <X><Term T="0" Value="5"/></X><Y><Term T="0" Value="5"/></Y>
        <Angle><Term T="0" Value="0"/><Term T="400" Value="0"/></Angle>
      </Channel>
      <Channel ClassId="LivePicture" Caption="Man" Visible="True">
        <X><Term T="0" Value="15"/><Term T="200" Value="25"/><Term T="400" Value="35"/></X>
        <Y><Term T="0" Value="5"/></Y>
      </Channel>
    </Animation>)");
    AddPicture("Key.png", 16, 16);
    Mount();
    player_ = StartInToolsRoom();
    cursor_ = std::make_unique<TGameCursor>(nullptr, Screen());
    // With AppCursor set, the cursor's graphic also goes onto app_, which is what AppTime and the
    // app_.Graphic() checks read.
    cursor_->AppCursor = &app_;
    cursor_->OnChange = [this](TGameCursor*, TGameCursorState previous, TGameObject* object,
                               TGameObject*, TGameCursorState mode) {
      // Modes are printed as their integer values, and the object's ID is added only when an
      // object is passed.
      changes_.push_back(
          Format("%d->%d%s", previous, mode, object ? " " + object->ID() : std::string()));
    };
  }
  void TearDown() override {
    // The cursor is destroyed first, while app_ and the screen it points at still exist.
    cursor_.reset();
    app_.SetGraphic(nullptr);
    ScreensTest::TearDown();
  }
  // One frame of the screen's choice; no mode for gcsWalk.
  void Frame(std::optional<TGameCursorState> mode, TGameObject* object = nullptr) {
    cursor_->BeginUpdate();
    if (mode) cursor_->SetMode(*mode, object);
    cursor_->EndUpdate();
  }
  TGGraphic* Gfx(const std::string& url) { return library_->Get<TGGraphic>(url); }
  // A time of 0 right after a frame means the cursor restarted its animation. A time that kept
  // growing means the same instance ran on.
  int32_t AppTime() { return static_cast<TGAnimation*>(app_.Instance())->Time(); }

  TPlayer* player_ = nullptr;
  TGSymbol app_;
  std::unique_ptr<TGameCursor> cursor_;
  std::vector<std::string> changes_;
};

TEST_F(CursorTest, AFrameWithoutAModeFallsBackToThePointerAndReportsOnlyChanges) {
  // The first frame shows the pointer, although the cursor starts in the pointer's mode.
  Frame(gcsPointer);
  EXPECT_EQ(Screen()->Cursor(), Gfx("Cursors\\Pointer.ani"));
  Frame(gcsActBlue);
  Frame(gcsActBlue);
  EXPECT_EQ(Screen()->Cursor(), Gfx("Cursors\\ActBlue.ani"));
  EXPECT_EQ(app_.Graphic(), Gfx("Cursors\\ActBlue.ani"));
  Frame(std::nullopt);
  Frame(std::nullopt);
  EXPECT_EQ(Screen()->Cursor(), Gfx("Cursors\\Pointer.ani"));
  EXPECT_EQ(cursor_->Mode(), gcsPointer);
  Frame(gcsGameObject, Object("Vase"));
  // gcsWalk is set directly here, unlike the fall-back frames that never call SetMode.
  Frame(gcsWalk, Object("T0"));
  // The object the mode refers to may go: the cursor forgets it.
  delete Object("T0");
  EXPECT_EQ(cursor_->ModeObject(), nullptr);
  Frame(std::nullopt);
  // The first frame adds no entry because the mode is unchanged, and the repeated ActBlue frame
  // adds none either. The last entry has no ID because T0 was deleted.
  EXPECT_EQ(changes_, (std::vector<std::string>{"0->2", "2->0", "0->5 Vase", "5->7 T0", "7->0"}));
}

TEST_F(CursorTest, TheHeldObjectRestartsTheCursorOnlyWhenModeObjectOrPictureChange) {
  TGameObject* vase = Object("Vase");
  struct Step {
    TGameCursorState mode;
    const char* id;
    bool restarts;
  } steps[] = {
      {gcsGameObject, "Vase", true},        {gcsGameObject, "Vase", false},
      {gcsGameObjectHotSpot, "Vase", true}, {gcsGameObjectHotSpot, "Vase", false},
      {gcsGameObjectHotSpot, "T0", true},   {gcsGameObjectHotSpotWrong, "T0", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(Format("%d %s", s.mode, s.id));
    // The animation advances 500 ms before each frame, so a step that keeps its mode, object and
    // picture reads 500, and any change reads 0.
    app_.Update(0.5f);
    Frame(s.mode, Object(s.id));
    EXPECT_EQ(AppTime(), s.restarts ? 0 : 500);
    EXPECT_EQ(Screen()->Cursor(), Gfx(GameCursorURL(s.mode)));
  }
  // The object's picture is in the frame's channel 1, and a new picture restarts it too.
  auto* frame = static_cast<TGAnimation*>(Gfx("Cursors\\GameObject.ani"));
  EXPECT_EQ(static_cast<TGLivePicture*>(frame->Channel(1))->GfxURL->GetResource(0),
            vase->ResolveGraphic());
  Frame(gcsGameObject, vase);
  app_.Update(0.5f);
  // Only the picture changes here, with the same mode and object, and that alone must restart the
  // cursor.
  vase->SetGfxURL("Key.png");
  Frame(gcsGameObject, vase);
  EXPECT_EQ(AppTime(), 0);
  EXPECT_EQ(cursor_->ObjectGfxURL(), "Key.png");

  // An object with its own full cursor shows its own graphic instead of the frame.
  vase->FullCursor = true;
  Frame(gcsGameObjectHotSpot, vase);
  EXPECT_EQ(Screen()->Cursor(), vase->ResolveGraphic());
  EXPECT_EQ(app_.Graphic(), vase->ResolveGraphic());

  // A cursor animation without the object's channels shows as it is.
  vase->FullCursor = false;
  Frame(gcsGreenGameObject, vase);
  EXPECT_EQ(Screen()->Cursor(), Gfx("Cursors\\GameObjectZoom.ani"));
}

TEST_F(CursorTest, TheHeldPictureIsCentredOnTheReferenceBoxByItsHitPixels) {
  struct Case {
    const char* name;
    float w, h;
    TGRectF hit;
    float refSide;
    TGVec2 expected;
  } cases[] = {
      {"a block of hits", 8, 6, {2, 1, 4, 3}, 4, {10 - 2.5f, 20 - 1.5f}},
      {"smaller than the box", 4, 4, {0, 0, 4, 4}, 8, {10 - 1.5f + 8, 20 - 1.5f + 8}},
      {"no pixel hits", 6, 6, {}, 4, {10, 20}},
      {"zero size", 0, 0, {0, 0, 9, 9}, 8, {18, 28}},
      {"a broken size", std::nanf(""), -5, {0, 0, 9, 9}, 8, {18, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGAnimation a;
    for (int i = 0; i < 3; ++i) a.AddChannel(new TGLivePicture());
    Shape picture(c.w, c.h, c.hit), reference(c.refSide, c.refSide, {});
    auto* held = static_cast<TGLivePicture*>(a.Channel(1));
    auto* box = static_cast<TGLivePicture*>(a.Channel(2));
    held->GfxURL->SetResource(0, &picture);
    box->GfxURL->SetResource(0, &reference);
    // The reference box sits at (10,20) at time 0. The expected positions are written as offsets
    // from it.
    box->X->SetReal(0, 10);
    box->Y->SetReal(0, 20);
    CentreHeldObject(a, &picture);
    EXPECT_FLOAT_EQ(held->X->GetReal(0), c.expected.x);
    EXPECT_FLOAT_EQ(held->Y->GetReal(0), c.expected.y);
  }
  TGAnimation two;
  two.AddChannel(new TGLivePicture());
  two.AddChannel(new TGLivePicture());
  // With only two channels there is no reference box, and a null picture must leave the held
  // channel's X without a term.
  CentreHeldObject(two, nullptr);
  EXPECT_EQ(static_cast<TGLivePicture*>(two.Channel(1))->X->Count(), 0);
}

TEST_F(CursorTest, AMissingCursorGraphicFailsOnceNotInEveryFrame) {
  std::remove((dir_ / "content/gfx/Cursors/Hint.ani").c_str());
  Mount();
  try {
    // The first frame in this mode throws the not-found error. The mode is still taken, so the
    // repeat at 183 must not throw again.
    Frame(gcsHintSelecting);
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource \"Cursors\\Hint.ani\" not found");
  }
  EXPECT_EQ(cursor_->Mode(), gcsHintSelecting);
  Frame(gcsHintSelecting);
  Frame(gcsActBlue);
  EXPECT_EQ(Screen()->Cursor(), Gfx("Cursors\\ActBlue.ani"));
}

TEST_F(CursorTest, TheWalkingCursorTurnsTheArrowAndTheMansPathTowardsTheMouse) {
  struct Case {
    TGVec2 mouse;
    float angle;
    TGVec2 man200;
  } cases[] = {
      {{400, 500}, 90, {5, 25}},    // straight down: the man walks down the arrow
      {{300, 300}, 180, {-15, 5}},  // turned from the library's path, not from the last turn
  };
  for (const Case& c : cases) {
    // Pointing at (400,500) turns the walk by 90 degrees. Man's offset of (20,0) from the arrow at
    // t = 200 becomes (0,20), which places him at (5,25). At 180 degrees the offset becomes
    // (-20,0), giving (-15,5).
    cursor_->PointWalkCursor(c.mouse);
    EXPECT_EQ(app_.Graphic(), Gfx("Cursors\\Walk.ani"));
    auto* walk = static_cast<TGAnimation*>(app_.Instance());
    auto* arrow = static_cast<TGMovie*>(walk->Channel(0));
    auto* man = static_cast<TGMovie*>(walk->Channel(1));
    EXPECT_FLOAT_EQ(arrow->Angle->GetReal(0), c.angle);
    EXPECT_FLOAT_EQ(arrow->Angle->GetReal(400), c.angle);
    EXPECT_NEAR(man->X->GetReal(200), c.man200.x, 1e-4);
    EXPECT_NEAR(man->Y->GetReal(200), c.man200.y, 1e-4);
  }
  auto* source = static_cast<TGAnimation*>(Gfx("Cursors\\Walk.ani"));
  // The library's own animation keeps x = 25, so the turn works on app_'s instance and starts from
  // the unturned path each time.
  EXPECT_FLOAT_EQ(static_cast<TGMovie*>(source->Channel(1))->X->GetReal(200), 25);

  // Channels in the wrong order are the engine's assertion error.
  app_.SetGraphic(nullptr);
  // The replacement has Man as channel 0 and Arrow as channel 1, the reverse of what
  // PointWalkCursor reads.
  AddGfx("Cursors/Walk.ani", Animation({"Man", "Arrow"}));
  Mount();
  try {
    cursor_->PointWalkCursor({0, 0});
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_TRUE(e.IsAssertion());
  }
}

}  // namespace
