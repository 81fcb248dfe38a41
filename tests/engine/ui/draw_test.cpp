// Drawing the tree: placement, colour, clipping, picture layout and the paint events.
#include <gtest/gtest.h>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/button.h"
#include "ui_env.h"

namespace {

class Drawing : public UITest {
 protected:
  Drawing() {
    TGBitmap b;
    b.SetSize(200, 50);
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 200; ++x) b.SetPixel(x, y, 0xFFFFFFFF);
    wide.SetBitmap(b);
  }
  TGPicture* AddPicture(TGWidget* parent, float l, float t, float w, float h) {
    auto* p = new TGPicture(parent);
    p->SetLeft(l);
    p->SetTop(t);
    p->SetWidth(w);
    p->SetHeight(h);
    p->SetGraphic(&wide);
    parent->AddWidget(p);
    return p;
  }
  // The corners of the sprites drawn, top left and bottom right. Sprites sit half a source
  // pixel up and left, so a picture scaled by s is shifted by s / 2.
  struct Quad {
    float left, top, right, bottom;
    TGColor color;
  };
  std::vector<Quad> Draw(TGWidget& root) {
    Null().SpriteVertices.clear();
    Null().Calls.clear();
    root.DrawTree();
    std::vector<Quad> quads;
    const auto& v = Null().SpriteVertices;
    for (size_t i = 0; i + 5 < v.size(); i += 6)
      quads.push_back({v[i + 2].x, v[i + 2].y, v[i + 1].x, v[i + 1].y, v[i].color});
    return quads;
  }
  TGSprite wide;
};

}  // namespace

TEST_F(Drawing, ChildrenArePlacedAndTintedBelowTheirParents) {
  TGWindow window;
  window.SetLeft(10);
  window.SetTop(20);
  auto* panel = new TGWidget(&window);
  panel->SetLeft(100);
  panel->SetTop(100);
  panel->Color = 0x80FF0000;
  window.AddWidget(panel);
  AddPicture(panel, 5, 5, 100, 25);
  TGPicture* hidden = AddPicture(panel, 0, 0, 10, 10);
  hidden->Visible = false;
  AddPicture(&window, 0, 0, 400, 100)->Color = 0xFF00FF00;
  window.UpdateTree(0);

  std::vector<Quad> q = Draw(window);
  ASSERT_EQ(q.size(), 2u);  // in list order; the hidden picture draws nothing
  // At (115, 125), stretched to 100 x 25 (a scale of 0.5).
  EXPECT_FLOAT_EQ(q[0].left, 115 - 0.25f);
  EXPECT_FLOAT_EQ(q[0].top, 125 - 0.25f);
  EXPECT_FLOAT_EQ(q[0].right, 215 - 0.25f);
  EXPECT_FLOAT_EQ(q[0].bottom, 150 - 0.25f);
  EXPECT_EQ(q[0].color, 0x80FF0000u);
  EXPECT_FLOAT_EQ(q[1].right, 410 - 1);
  EXPECT_EQ(q[1].color, 0xFF00FF00u);
  // One batch for the whole window, and the device state as it was.
  EXPECT_EQ(std::count_if(Null().Calls.begin(), Null().Calls.end(),
                          [](const std::string& c) { return c.rfind("DrawPrimitive", 0) == 0; }),
            1);
  EXPECT_EQ(GraphicsDevice()->StackDepth(), 0);
}

TEST_F(Drawing, AWidgetsParticlesAreDrawnOverItButNotInItsColour) {
  TGWindow window;
  auto* panel = new TGWidget(&window);
  panel->Color = 0x80FF0000;
  window.AddWidget(panel);
  AddPicture(panel, 0, 0, 100, 25);
  auto* spark = new TGSprite(panel->Particles());
  TGBitmap pixels;
  pixels.SetSize(2, 2);
  spark->SetBitmap(pixels);
  panel->Particles()->Add(spark);
  AddPicture(&window, 0, 0, 100, 25);

  std::vector<Quad> q = Draw(window);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].color, 0x80FF0000u);
  EXPECT_EQ(q[1].color, 0xFFFFFFFFu);  // the spark, after the panel's own content
  EXPECT_EQ(q[2].color, 0xFFFFFFFFu);
  EXPECT_EQ(GraphicsDevice()->StackDepth(), 0);
}

TEST_F(Drawing, FitProportionalScalesUniformlyAndCentres) {
  TGWindow window;
  TGPicture* p = AddPicture(&window, 0, 0, 100, 100);
  p->FitProportional = true;
  std::vector<Quad> q = Draw(window);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0].left, 0 - 0.25f);
  EXPECT_FLOAT_EQ(q[0].right, 100 - 0.25f);  // 200 x 50 at 0.5
  EXPECT_FLOAT_EQ(q[0].top, 37.5f - 0.25f);
  EXPECT_FLOAT_EQ(q[0].bottom, 62.5f - 0.25f);
  // A graphic that fits keeps its size, centred.
  p->SetWidth(400);
  p->SetHeight(100);
  q = Draw(window);
  EXPECT_FLOAT_EQ(q[0].left, 100 - 0.5f);
  EXPECT_FLOAT_EQ(q[0].top, 25 - 0.5f);
  float w = 0, h = 0;
  p->GetNaturalSize(w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 50);
}

TEST_F(Drawing, ClippedChildrenDrawThroughTheParentsRectangle) {
  TGWindow window;
  auto* panel = new TGWidget(&window);
  panel->SetLeft(50.4f);
  panel->SetTop(60);
  panel->SetWidth(100);
  panel->SetHeight(40);
  panel->ClipChildren = true;
  window.AddWidget(panel);
  AddPicture(panel, -20, 0, 300, 100);
  auto* inner = new TGWidget(panel);
  inner->SetLeft(80);
  inner->SetWidth(100);
  inner->ClipChildren = true;
  panel->AddWidget(inner);
  AddPicture(inner, 0, 0, 10, 10);

  Draw(window);
  std::vector<std::string> viewports;
  for (const std::string& c : Null().Calls)
    if (c.rfind("SetViewport", 0) == 0) viewports.push_back(c);
  // The panel's rectangle, rounded; the inner one cut at it; then back to the screen.
  EXPECT_EQ(viewports,
            (std::vector<std::string>{"SetViewport 50 60 150 100", "SetViewport 130 60 150 100",
                                      "SetViewport 50 60 150 100", "SetViewport 0 0 800 600"}));
  // Children keep their screen positions.
  EXPECT_FLOAT_EQ(Null().SpriteVertices[2].x, 50.4f - 20 - 0.75f);  // stretched by 1.5
  EXPECT_EQ(GraphicsDevice()->Viewport().Rect, (TGRect{0, 0, 800, 600}));
}

TEST_F(Drawing, PaintEventsFramePaintAndChildren) {
  auto window = Layout(W("TGWindow", "W", 0, 0, 800, 600, "",
                         W("TGWidget", "A", 0, 0, 10, 10, "", W("TGWidget", "B", 0, 0, 5, 5))));
  std::vector<std::string> log;
  TGWidget* a = window->FindWidget("A");
  TGWidget* b = window->FindWidget("A\\B");
  a->OnBeforePaint = [&](TGWidget*) { log.push_back("A before"); };
  a->OnPaint = [&](TGWidget*) { log.push_back("A paint"); };
  b->OnPaint = [&](TGWidget*) { log.push_back("B paint"); };
  window->DrawTree();
  EXPECT_EQ(log, (std::vector<std::string>{"A before", "B paint", "A paint"}));
  // A paint handler that frees the widget being drawn ends its drawing there.
  log.clear();
  b->OnPaint = [&](TGWidget*) { delete a; };
  window->DrawTree();
  EXPECT_EQ(log, (std::vector<std::string>{"A before"}));
  EXPECT_EQ(window->WidgetCount(), 0);
  EXPECT_EQ(GraphicsDevice()->StackDepth(), 0);
}

TEST_F(Drawing, CursorIsTheTopmostVisibleWidgetsOwn) {
  auto window =
      Layout(W("TGWindow", "W", 0, 0, 800, 600, "",
               W("TGWidget", "A", 10, 10, 100, 100, "", W("TGWidget", "B", 10, 10, 20, 20)) +
                   W("TGWidget", "C", 0, 0, 5, 5)));
  TGSprite arrow, hand;
  window->SetCursor(&arrow);
  window->FindWidget("A\\B")->SetCursor(&hand);
  struct Case {
    float x, y;
    TGGraphic* cursor;
  } cases[] = {{25, 25, &hand}, {15, 15, &arrow}, {700, 500, &arrow}, {900, 10, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(window->CursorAt({c.x, c.y}), c.cursor) << c.x;
  window->FindWidget("A")->Visible = false;
  EXPECT_EQ(window->CursorAt({25, 25}), &arrow);
}
