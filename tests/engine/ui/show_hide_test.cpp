// Showing and hiding: the show states, waiting for the effects, release on hide, and the
// updates that drive them.
#include <gtest/gtest.h>

#include "ui_env.h"

namespace {

class ShowHide : public UITest {
 protected:
  ShowHide()
      : window(Layout(
            W("TGWindow", "Screen", 0, 0, 800, 600, "",
              W("TGWidget", "Panel", 0, 0, 100, 100, "", W("TGWidget", "Item", 0, 0, 10, 10)) +
                  W("TGWidget", "Other", 0, 0, 10, 10)))) {}
  std::unique_ptr<TGWindow> window;
  TGWidget* Panel() { return window->FindWidget("Panel"); }
};

// Records the hooks a show or hide calls.
class HookWidget : public TGWidget {
 public:
  using TGWidget::TGWidget;
  TGClonableObject* Create(TGObject* owner) const override { return new HookWidget(owner); }
  void DoShow() override { log.push_back("DoShow"); }
  void DoHide() override { log.push_back("DoHide"); }
  std::vector<std::string> log;
};

}  // namespace

TEST_F(ShowHide, EachStatePassesThroughOneUpdate) {
  auto* w = new HookWidget(window.get());
  window->AddWidget(w);
  w->Hide();
  EXPECT_EQ(w->ShowState(), wsHiding);
  EXPECT_TRUE(w->Visible);  // until the (empty) effects finish
  w->Show();                // ignored while hiding
  w->Hide();
  Frame(*window);
  EXPECT_EQ(w->ShowState(), wsIdle);
  EXPECT_FALSE(w->Visible);
  w->Show();
  EXPECT_TRUE(w->Visible);  // at once
  EXPECT_EQ(w->ShowState(), wsShowing);
  Frame(*window);
  EXPECT_EQ(w->ShowState(), wsIdle);
  EXPECT_EQ(w->log, (std::vector<std::string>{"DoHide", "DoShow"}));
}

TEST_F(ShowHide, HideWithReleaseFreesTheWidgetInItsParentsUpdate) {
  TGWidgetRef panel = Panel();
  panel->Hide(sfRelease);
  EXPECT_TRUE(panel->FreeWhenHidden);
  Frame(*window);
  EXPECT_EQ(panel.get(), nullptr);
  EXPECT_EQ(window->WidgetCount(), 1);
}

TEST_F(ShowHide, UpdateWhenHiddenDecidesForTheSubtree) {
  struct Counter : TGWidget {
    using TGWidget::TGWidget;
    TGClonableObject* Create(TGObject* owner) const override { return new Counter(owner); }
    void Update(float) override { ++updates; }
    int updates = 0;
  };
  auto* counter = new Counter(Panel());
  Panel()->AddWidget(counter);
  Panel()->Visible = false;
  Frame(*window);
  EXPECT_EQ(counter->updates, 1);  // hidden widgets update by default
  Panel()->UpdateWhenHidden = false;
  Frame(*window);
  EXPECT_EQ(counter->updates, 1);
  EXPECT_TRUE(window->WasUpdated);
}

TEST_F(ShowHide, WaitingEndsWhenTheEffectsFinish) {
  host.stack.push_back(window.get());
  Panel()->Hide(sfWait);
  EXPECT_FALSE(Panel()->Visible);
  EXPECT_EQ(host.frames, 1);
  Panel()->Show(sfWait);
  EXPECT_TRUE(Panel()->Visible);
  EXPECT_EQ(Panel()->ShowState(), wsIdle);

  // A hide with release frees the widget while the wait runs.
  TGWidgetRef panel = Panel();
  Panel()->Hide(sfWait | sfRelease);
  EXPECT_EQ(panel.get(), nullptr);

  // Ending the application ends a wait too.
  TGWidget* other = window->FindWidget("Other");
  host.terminating = true;
  other->Hide(sfWait);
  EXPECT_EQ(other->ShowState(), wsHiding);
}

TEST_F(ShowHide, WaitingOnAWindowNothingUpdatesReturnsAtOnce) {
  // The window is not on the stack: no frame would ever finish the effects.
  Panel()->Hide(sfWait);
  EXPECT_EQ(Panel()->ShowState(), wsHiding);
  EXPECT_EQ(host.frames, 0);
  window->Hide(sfWait);
  EXPECT_EQ(window->ShowState(), wsHiding);
  // A widget in no window at all.
  TGWidget loose;
  loose.Show(sfWait);
  loose.Hide(sfWait);
  EXPECT_EQ(host.frames, 0);
  // Once the window is updated, the hides complete.
  Frame(*window);
  EXPECT_FALSE(window->Visible);
  EXPECT_FALSE(Panel()->Visible);
}
