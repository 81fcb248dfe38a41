// The widget tree: building and changing it, look-up by path, the class registry.
#include <gtest/gtest.h>

#include "engine/ui/button.h"
#include "support/error_message.h"
#include "ui_env.h"

namespace {

class Tree : public UITest {
 protected:
  TGWidget* Add(TGWidget* parent, const std::string& name) {
    auto* w = new TGWidget(parent);
    w->Name = name;
    parent->AddWidget(w);
    return w;
  }
};

}  // namespace

TEST_F(Tree, LookUpByPath) {
  TGWindow window;
  window.Name = "Screen";
  TGWidget* menu = Add(&window, "Menu");
  TGWidget* main = Add(menu, "Main");
  TGWidget* play = Add(main, "BtnPlay");
  TGWidget* first = Add(menu, "Twin");
  Add(menu, "Twin");
  Add(first, "Below");
  TGWidget* umlaut = Add(menu,
                         "\xC3\x9C"
                         "ber");  // "Über"

  struct Case {
    const char* path;
    TGWidget* found;
  } cases[] = {
      {"Menu\\Main\\BtnPlay", play},
      {"mENU\\main\\btnplay", play},  // case does not matter
      {"Menu\\Main", main},
      {"Menu\\Twin", first},  // the first of two equal names
      {"Menu\\Twin\\Below", first->Widgets(0)},
      {"Menu\\\xC3\xBC"
       "BER",
       umlaut},  // nor for letters beyond ASCII
      {"", nullptr},
      {"Menu\\", nullptr},  // ends in a backslash
      {"\\Menu", nullptr},
      {"Menu\\Nothing", nullptr},
      {"Screen\\Menu", nullptr},  // paths start below the widget asked
  };
  for (const Case& c : cases) EXPECT_EQ(window.FindWidget(c.path), c.found) << c.path;

  EXPECT_EQ(window.GetWidget("Menu\\Main\\BtnPlay"), play);
  EXPECT_EQ(ErrorMessage([&] { window.GetWidget("Menu\\Exit"); }),
            "Widget \"Menu\\Exit\" not found in \"Screen\"");
  // Typed look-ups: none stays none, another class is an invalid cast.
  EXPECT_EQ(window.GetButton("Menu\\Nothing"), nullptr);
  EXPECT_EQ(ErrorMessage([&] { window.GetButton("Menu\\Main"); }), "Invalid class typecast");
}

TEST_F(Tree, ChildrenListsFollowEveryChange) {
  TGWidget root, other;
  TGWidget* a = Add(&root, "a");
  TGWidget* b = Add(&root, "b");
  TGWidget* c = Add(&root, "c");
  EXPECT_EQ(b->Parent(), &root);
  root.MoveWidget(2, 0);
  EXPECT_EQ(root.IndexOfWidget(c), 0);
  EXPECT_EQ(root.IndexOfWidget(a), 1);

  // Adding to another parent moves the widget; extracting leaves it alone and parentless.
  other.AddWidget(b);
  EXPECT_EQ(root.IndexOfWidget(b), -1);
  EXPECT_EQ(b->Parent(), &other);
  other.ExtractWidget(b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(other.WidgetCount(), 0);
  delete b;  // still owned by root through the object model: deleting leaves it

  // A child deleted directly leaves its parent's list at once.
  delete c;
  ASSERT_EQ(root.WidgetCount(), 1);
  EXPECT_EQ(root.Widgets(0), a);

  // A parent deleted first leaves children it did not create unparented, not dangling.
  auto* parent = new TGWidget();
  auto* lodger = new TGWidget(&root);
  parent->AddWidget(lodger);
  delete parent;
  EXPECT_EQ(lodger->Parent(), nullptr);
  root.AddWidget(lodger);

  // Never an ancestor of itself.
  EXPECT_TRUE(ErrorMessage([&] { a->AddWidget(&root); }).empty());
  EXPECT_TRUE(ErrorMessage([&] { a->AddWidget(a); }).empty());
  root.ClearWidgets();
  EXPECT_EQ(root.WidgetCount(), 0);
}

TEST_F(Tree, RegistryIsOrderedAndCaseSensitive) {
  std::vector<std::string> names;
  for (const TGWidgetClass* c : WidgetClasses()) names.push_back(c->Name);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(names.begin(), names.begin() + 5),
      (std::vector<std::string>{"TGWidget", "TGWindow", "TGPicture", "TGButton", "TGCheckBox"}));
  EXPECT_EQ(&FindWidgetClass("TGButton"), WidgetClasses()[3]);
  EXPECT_EQ(ErrorMessage([] { FindWidgetClass("TGbutton"); }), "Unknown widget class: TGbutton");
}

TEST_F(Tree, CopyingATemplateIntoAScreen) {
  auto layout = Layout(W("TGWindow", "Menu", 0, 0, 800, 600, "Color=\"-16776961\"",
                         W("TGButton", "Play", 10, 20, 30, 40, "Enabled=\"0\" AllowDrag=\"1\"") +
                             W("TGWidget", "Panel", 0, 0, 5, 5, "Visible=\"false\"",
                               W("TGCheckBox", "Music", 1, 2, 3, 4, "Checked=\"1\""))));
  layout->FindWidget("Play")->SetUserValue(7);
  layout->FindWidget("Play")->OnClick = [](TGWidget*) {};

  // A screen of its own class, which had widgets of its own before.
  struct Screen : TGWindow {
    using TGWindow::TGWindow;
    TGClonableObject* Create(TGObject* owner) const override { return new Screen(owner); }
  } screen;
  new TGWidget(&screen);
  screen.AddWidget(new TGWidget(&screen));
  screen.Assign(layout.get());

  EXPECT_EQ(screen.Name, "Menu");
  EXPECT_EQ(screen.Color, 0xFF0000FFu);
  ASSERT_EQ(screen.WidgetCount(), 2);
  TGButton* play = screen.GetButton("Play");
  ASSERT_NE(play, nullptr);
  EXPECT_NE(play, layout->FindWidget("Play"));
  EXPECT_EQ(play->Owner(), &screen);
  EXPECT_FLOAT_EQ(play->Top(), 20);
  EXPECT_FALSE(play->Enabled());
  EXPECT_EQ(play->ButtonState, bsDisabled);  // through SetEnabled
  EXPECT_TRUE(play->AllowDrag);
  EXPECT_EQ(play->UserValue(), 7);
  EXPECT_FALSE(play->OnClick);  // events are not copied
  EXPECT_FALSE(screen.FindWidget("Panel")->Visible);
  EXPECT_TRUE(screen.GetCheckBox("Panel\\Music")->Checked);
}
