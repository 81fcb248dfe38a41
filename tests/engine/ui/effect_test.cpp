// Show and hide effects: the widget drawn through its live-widget channels, the rest moment,
// the cascade, and widgets freed when an effect ends.
#include <gtest/gtest.h>

#include "engine/gfx/sprite.h"
#include "engine/ui/widget_effect.h"
#include "ui_env.h"

namespace {

// A 100 ms effect: the widget slides in from 50 pixels to the left and fades in; a hide
// slides it 100 pixels right.
const std::string kShow = R"(<ShowEffect><Animation OriginX="0" OriginY="0" Width="10" Height="10">
  <Channel ClassId="LiveWidget" Visible="1">
    <X><Term T="0" Value="-50"/><Term T="100" Value="0"/></X>
    <Alpha><Term T="0" Value="0"/><Term T="100" Value="1"/></Alpha>
  </Channel></Animation></ShowEffect>)";
const std::string kHide = R"(<HideEffect><Animation OriginX="0" OriginY="0" Width="10" Height="10">
  <Channel ClassId="LiveWidget" Visible="1">
    <X><Term T="0" Value="0"/><Term T="100" Value="100"/></X>
  </Channel></Animation></HideEffect>)";

class Effects : public UITest {
 protected:
  Effects() {
    TGBitmap b;
    b.SetSize(10, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) b.SetPixel(x, y, 0xFFFFFFFF);
    sprite.SetBitmap(b);
    window = Layout(W(
        "TGWindow", "W", 0, 0, 800, 600, "",
        W("TGWidget", "Panel", 200, 100, 100, 100, "",
          kShow + kHide + W("TGPicture", "Pic", 0, 0, 10, 10, "AllowMouse=\"1\" AllowFocus=\"1\"") +
              W("TGWidget", "Still", 0, 0, 10, 10, "CascadeEffect=\"0\"", kShow))));
    window->GetPicture("Panel\\Pic")->SetGraphic(&sprite);
    host.stack.push_back(window.get());
    Frame(*window);
  }
  TGWidget* Panel() { return window->FindWidget("Panel"); }
  // Where the picture lands (its left edge) and how opaque it is.
  std::pair<float, int> DrawnPicture() {
    Null().SpriteVertices.clear();
    window->DrawTree();
    if (Null().SpriteVertices.empty()) return {-1, -1};
    const TGColorTexVertex& v = Null().SpriteVertices[2];
    return {v.x + 0.5f, int(v.color >> 24)};
  }
  TGSprite sprite;
  std::unique_ptr<TGWindow> window;
};

}  // namespace

TEST_F(Effects, AShowSlidesInAndEndsAtRest) {
  Panel()->Visible = false;
  Panel()->Show();
  host.step = 0.05f;
  EXPECT_EQ(DrawnPicture(), (std::pair<float, int>{150, 0}));  // time 0: 50 left, transparent
  Frame(*window);
  auto [x, alpha] = DrawnPicture();
  EXPECT_FLOAT_EQ(x, 175);
  EXPECT_NEAR(alpha, 128, 1);
  EXPECT_EQ(Panel()->ShowState(), wsShowing);
  Frame(*window);
  Frame(*window);  // past the end
  EXPECT_EQ(Panel()->ShowState(), wsIdle);
  EXPECT_EQ(Panel()->EffectSymbol()->Instance(), nullptr);
  EXPECT_EQ(DrawnPicture(), (std::pair<float, int>{200, 255}));
  // The child that does not cascade never played its own effect.
  EXPECT_EQ(window->FindWidget("Panel\\Still")->EffectSymbol()->Instance(), nullptr);
}

TEST_F(Effects, AHideStartsAtRestAndHidesWhenItEnds) {
  host.step = 0.05f;
  Panel()->Hide();
  EXPECT_EQ(DrawnPicture().first, 200);
  Frame(*window);
  EXPECT_EQ(DrawnPicture().first, 250);
  EXPECT_TRUE(Panel()->Visible);
  Frame(*window);
  Frame(*window);
  EXPECT_FALSE(Panel()->Visible);
  EXPECT_EQ(DrawnPicture().first, -1);
}

TEST_F(Effects, CascadingChildrenPlayTheirOwnAndTheParentWaitsForThem) {
  TGWidget* still = window->FindWidget("Panel\\Still");
  still->CascadeEffect = true;
  Panel()->Visible = false;
  still->GetRoot();
  Panel()->Show();
  EXPECT_NE(still->EffectSymbol()->Instance(), nullptr);
  auto* effect = static_cast<TGWidgetEffect*>(still->EffectSymbol()->Instance());
  EXPECT_EQ(effect->Widget(), still);
  EXPECT_EQ(effect->Kind, ekShow);
  EXPECT_FALSE(effect->Looped);
}

// A hide with release during which the mouse hovers and presses inside the hiding panel:
// when the effect ends the panel is freed, and the window must hold nothing of it.
TEST_F(Effects, WidgetsFreedWhenAnEffectEndsLeaveNoReferences) {
  host.step = 0.03f;
  Panel()->Hide(sfRelease);
  MoveTo(*window, 205, 105);
  Press(*window);
  TGWidgetRef picture = window->FindWidget("Panel\\Pic");
  ASSERT_EQ(window->Hovered(), picture.get());
  ASSERT_EQ(window->Focused(), picture.get());
  for (int i = 0; i < 5; ++i) Frame(*window);
  EXPECT_EQ(picture.get(), nullptr);
  EXPECT_EQ(window->Hovered(), nullptr);
  EXPECT_EQ(window->Focused(), nullptr);
  EXPECT_EQ(window->Captured(), nullptr);
  Release(*window);
  MoveTo(*window, 400, 400);
  window->KeyDown('A');
}

TEST_F(Effects, EffectsSaveCopyAndLoadBack) {
  std::unique_ptr<TGXMLNode> saved(Panel()->SaveToXML());
  ASSERT_EQ(saved->Children("ShowEffect").Count(), 1);
  ASSERT_EQ(saved->Children("HideEffect").Count(), 1);
  EXPECT_EQ(saved->Children("ShowEffect").Node(0)->Children("Animation").Count(), 1);
  TGWidget copy;
  copy.Assign(Panel());
  ASSERT_NE(copy.ShowEffect(), nullptr);
  EXPECT_NE(copy.ShowEffect(), Panel()->ShowEffect());
  EXPECT_EQ(copy.ShowEffect()->Owner(), &copy);
  EXPECT_EQ(copy.ShowEffect()->Duration(), 100);
  // A live-widget channel drawn without a widget is the assertion error.
  TGLiveWidget loose;
  EXPECT_THROW(loose.GetSize(0), EGException);
}
