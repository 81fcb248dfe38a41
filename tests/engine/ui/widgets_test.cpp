// The text-bearing widgets and the progress bar: labels, button captions with their state
// fonts, and the time a progress bar shows.
#include <gtest/gtest.h>

#include "engine/gfx/text.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/progress_bar.h"
#include "ui_env.h"

namespace {

using Widgets = UITest;

// An animation a second long.
std::unique_ptr<TGAnimation> Second() {
  TGXMLNode node;
  node.LoadFromString(R"(<Animation OriginX="0" OriginY="0" Width="50" Height="10">
    <Channel ClassId="LivePicture" Visible="1"><X><Term T="0" Value="0"/><Term T="1000" Value="5"/></X></Channel>
  </Animation>)");
  auto animation = std::make_unique<TGAnimation>();
  animation->LoadFromXML(nullptr, node);
  return animation;
}

}  // namespace

TEST_F(Widgets, LabelsReadTheirTextInlineOrFromATextElement) {
  auto window =
      Layout(W("TGWindow", "W", 0, 0, 800, 600, "",
               W("TGLabel", "Inline", 0, 0, 200, 40, "Align=\"Center\"", "Hello&amp;lf;") +
                   W("TGLabel", "Element", 0, 0, 50, 10, "",
                     "<Text Align=\"Right\" VAlign=\"Bottom\" X=\"3\">Hi</Text>")));
  TGLabel* inline_ = window->GetLabel("Inline");
  EXPECT_EQ(inline_->Text()->Text(), u"Hello\n");
  EXPECT_EQ(inline_->Text()->Align(), taCenter);
  EXPECT_EQ(inline_->Text()->Size(), (TGVec3{200, 40, 0}));
  TGLabel* element = window->GetLabel("Element");
  EXPECT_EQ(element->Text()->Text(), u"Hi");
  EXPECT_EQ(element->Text()->VAlign(), tvaBottom);
  EXPECT_FLOAT_EQ(element->Text()->XOffset, 3);
  element->SetWidth(120);
  EXPECT_FLOAT_EQ(element->Text()->Size().x, 120);

  // Saved always with a "Text" element; copies carry the text.
  std::unique_ptr<TGXMLNode> saved(inline_->SaveToXML());
  ASSERT_EQ(saved->Children("Text").Count(), 1);
  EXPECT_EQ(saved->Children("Text").Node(0)->GetText("Align"), "Center");
  std::unique_ptr<TGLabel> copy(static_cast<TGLabel*>(element->Clone(nullptr)));
  EXPECT_EQ(copy->Text()->Text(), u"Hi");
  EXPECT_FLOAT_EQ(copy->Text()->Size().x, 120);

  float w = 0, h = 0;
  element->GetNaturalSize(w, h);
  EXPECT_EQ(w, 100);  // no font: nothing to measure
  auto font = MonoFont();
  element->Text()->SetFont(font.get());
  element->GetNaturalSize(w, h);
  EXPECT_FLOAT_EQ(w, 21);  // two glyphs of 10, plus one
  EXPECT_FLOAT_EQ(h, 20);
  EXPECT_TRUE(element->UsesResource(font.get()));
}

TEST_F(Widgets, ButtonCaptionsAndStateFonts) {
  auto window = Layout(
      W("TGWindow", "W", 0, 0, 800, 600, "",
        W("TGButton", "Plain", 0, 0, 100, 40, "Caption=\"Play\"") +
            W("TGButton", "Moved", 200, 0, 100, 40, "", "<Text Align=\"Left\" Y=\"4\">Quit</Text>")));
  TGButton* plain = window->GetButton("Plain");
  TGButton* moved = window->GetButton("Moved");
  EXPECT_EQ(plain->Caption(), "Play");
  EXPECT_EQ(plain->CaptionText()->Align(), taCenter);
  EXPECT_EQ(plain->CaptionText()->VAlign(), tvaMiddle);
  EXPECT_EQ(moved->Caption(), "Quit");

  // Only a caption that is moved or not centred saves its "Text" element.
  std::unique_ptr<TGXMLNode> a(plain->SaveToXML()), b(moved->SaveToXML());
  EXPECT_EQ(a->GetText("Caption"), "Play");
  EXPECT_EQ(a->Children("Text").Count(), 0);
  EXPECT_EQ(b->Children("Text").Count(), 1);
  EXPECT_EQ(b->GetText("OverFontURL"), "");

  auto up = MonoFont(10), over = MonoFont(12);
  plain->SetStateFont(bsUp, up.get());
  plain->SetStateFont(bsOver, over.get());
  plain->SetWidth(150);
  Frame(*window);
  EXPECT_EQ(plain->CaptionText()->Font(), up.get());
  EXPECT_FLOAT_EQ(plain->CaptionText()->Size().x, 150);  // laid out over the whole button
  host.stack.push_back(window.get());
  MoveTo(*window, 50, 20);
  Frame(*window);
  EXPECT_EQ(plain->CaptionText()->Font(), over.get());
  // A state without a font of its own keeps the one the caption has.
  plain->ButtonState = bsDown;
  Frame(*window);
  EXPECT_EQ(plain->CaptionText()->Font(), over.get());
  host.stack.clear();
}

TEST_F(Widgets, ProgressBarShowsThePositionsTime) {
  auto animation = Second();
  TGProgressBar bar;
  bar.SetGraphic(animation.get());
  struct Case {
    float min, max, position;
    int32_t time;
  } cases[] = {
      {0, 100, 0, 0},  {0, 100, 50, 500},    {0, 100, 100, 1000}, {0, 100, 150, 1000},
      {0, 100, -5, 0}, {10, 20, 12.5f, 250}, {5, 5, 7, 0},        {5, 5.0005f, 5.0002f, 0},
      {20, 10, 15, 0},  // Max below Min shows the start
  };
  for (const Case& c : cases) {
    bar.Min = c.min;
    bar.Max = c.max;
    bar.Position = c.position;
    EXPECT_EQ(bar.ShownTime(), c.time) << c.min << " " << c.max << " " << c.position;
  }
  bar.Position = std::nanf("");
  EXPECT_EQ(bar.ShownTime(), 0);

  float w = 0, h = 0;
  bar.GetNaturalSize(w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 10);
  // Painting sets the animation's clock; it never runs by itself.
  bar.Min = 0, bar.Max = 100, bar.Position = 30;
  bar.Paint();
  bar.Update(5);
  EXPECT_EQ(static_cast<TGAnimation*>(bar.Symbol()->Instance())->Time(), 300);
}
