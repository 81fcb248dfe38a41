// Hints: the hint button and its pause, choosing a list entry when the scanner shows nothing,
// the hint script, and the lightning bolts, sparks and highlights that point at an object.
#include <cmath>
#include <numbers>

#include "engine/anim/animation.h"
#include "engine/app/app.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/button.h"
#include "game/player/player.h"
#include "game/screens/game_screen.h"
#include "game/screens/game_screen_parts.h"
#include "game/script/script_processor.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

// Gives channel `index` of the animation as a movie, or nullptr when the animation has fewer
// channels or that channel is not a movie. Callers skip the null case.
TGMovie* Movie(TGAnimation* a, int index) {
  return index < a->ChannelCount() ? dynamic_cast<TGMovie*>(a->Channel(index)) : nullptr;
}

// Gives the middle of the object's rectangle. For example, Left 100, Width 40, Top 50 and Height
// 20 give (120, 60).
TGVec2 Centre(const TGameObject* o) {
  return {o->Left() + o->Width() / 2, o->Top() + o->Height() / 2};
}

}  // namespace

// Finds the animation in the resource library, clones it and rewinds the clone to time 0, so each
// effect runs on its own clock. The caller owns the clone, and UpdateEffects, KillSparks or
// StartClearingItems later delete it. A missing resource or a non-animation is logged and gives
// nullptr.
TGAnimation* TGameScreen::CloneAnimation(const std::string& url) {
  // The effects are decoration: without them in the content the hint still works.
  if (!App() || App()->Library->IndexOf(url) < 0) {
    LogFmt("The effect \"%s\" is not in the resources; it is not shown", url);
    return nullptr;
  }
  auto* source = dynamic_cast<TGAnimation*>(App()->GetGraphic(url));
  if (!source) {
    LogFmt("The effect \"%s\" is no animation; it is not shown", url);
    return nullptr;
  }
  auto* a = static_cast<TGAnimation*>(source->Clone(nullptr));
  a->SetTime(0);
  return a;
}

// ---- the hint button -----------------------------------------------------------------------

void TGameScreen::HintClick() {
  TPlayer::TScannerState& s = player_->Scanner;
  if (PuzzleOpen()) {
    // Puzzles give their own hints, at most one a second.
    if (s.HintCooldown >= 1) s.HintCooldown = 0;
    return;
  }
  // In a puzzle location a click before the cooldown reaches 1 is dropped. Any click that gets
  // past this point restarts the cooldown.
  if (InPuzzleLocation() && s.HintCooldown < 1) return;
  s.HintCooldown = 0;
  KillSparks();
  TLocation* l = ShownLocation();
  if (!l || !l->DoHint()) return;
  if (player_->HeldObject()) player_->ResetCursor(true);
  GotoPage(0, true);
  TBackPack* bp = player_->BackPack();
  if (!bp) return;
  // Counts the list entries not yet fully taken, and keeps the index of the last such entry. For
  // example, entries 0 taken, 1 open and 2 taken give open 1 and last 1, so the hint goes to
  // FirstItem(1).
  int open = 0, last = -1;
  for (int i = 0; i < bp->ItemCount(); ++i)
    if (!bp->ItemList->Slot(i)->AllTaken()) ++open, last = i;
  if (open == 0) {
    Say("Quenna", "We've collected everything here", "");
    return;
  }
  // The scanner's object wins. If there is none, the single open entry is used. With several open
  // entries and no scanner object, the player has to pick an entry from the list.
  TGameObject* target = scannerObject_;
  if (!target && open == 1) target = bp->FirstItem(last);
  if (target) {
    GiveHint(target);
    return;
  }
  // Selecting mode: a press on a list label then calls GiveHint with hintSelected_. The level-2
  // goal pushed here is popped again by EndHintSelecting.
  hintSelecting_ = true;
  GotoPage(0, true);
  savedGoal_ = l->Goal();
  l->GoalStack->Push(l->HintSelectingGoal(), 2, false);
}

void TGameScreen::GiveHint(TGameObject* object) {
  TLocation* l = ShownLocation();
  if (!l) return;
  if (!l->HintObjectScript.empty() && ScriptProcessor()) {
    // The guard is needed because the scripts may destroy the screen; the check after them returns
    // if that happened.
    TGWidgetGuard self(this);
    // Sets HintObject before the location's hint script runs. The script's result, read as a bool,
    // decides whether the bolts and sparks follow.
    ScriptProcessor()->Execute(
        object ? "HintObject = O." + object->ID() : "HintObject = O.UndefinedObject",
        "OnHintObject");
    bool go = ScriptProcessor()->Execute(l->HintObjectScript, "OnHintObject").AsBool();
    if (!self.alive() || !player_->Loaded() || !go) return;
  }
  // An object in flight gets no bolt, and it costs no hint.
  if (object && !IsFlying(object)) {
    l->GoalStack->Push("Here it is!", 1, false);
    std::vector<TGameObject*> hiders;
    // When the object is invisible, each visible object named in its comma-separated HiddenBy list
    // is pointed at instead. For example, "Box, Curtain" with only the curtain visible gives one
    // bolt, to the curtain. If none of them is visible, the object itself is pointed at.
    if (!object->HiddenBy.empty() && !object->Visible())
      for (const std::string& id : SplitString(object->HiddenBy, ','))
        if (TGameObject* h = GameObjectRegistry().Find(Trim(id)); h && h->Visible())
          hiders.push_back(h);
    if (hiders.empty()) hiders.push_back(object);
    for (TGameObject* h : hiders) {
      LightningBolt(h);
      Spark(h);
    }
    // Exactly one hint is spent, however many objects get a bolt.
    SetHintsCount(HintsCount() - 1);
    l->IncrementUsedHintsCounter();
  }
  if (hintSelecting_) EndHintSelecting();
  hintSelected_ = nullptr;
}

// ---- bolts, sparks, highlights -------------------------------------------------------------

void TGameScreen::ShowLightningBolt(TGVec2 to) {
  // The bolt starts at the middle of the hint button, moved into the screen's own coordinates by
  // subtracting the screen's Left and Top.
  TGRectF h = hint_->GetScreenRect();
  ShowLightningBolt({(h.Left + h.Right) / 2 - Left(), (h.Top + h.Bottom) / 2 - Top()}, to);
}

void TGameScreen::ShowLightningBolt(TGVec2 from, TGVec2 to) {
  HintSound();
  TGAnimation* a = CloneAnimation("UI\\GameWindow\\Lightning.ani");
  if (!a) return;
  // The bolt's length is scaled to the distance. For example, from (0,0) to (300,0) gives d 300
  // and angle 0, and an animation 150 wide is drawn at scale 2.
  float dx = to.x - from.x, dy = to.y - from.y;
  float d = std::sqrt(dx * dx + dy * dy);
  // A distance of at least 1 keeps the division dx / d finite when both points are the same.
  if (d < 1) d = 1;
  float degrees = -std::acos(std::clamp(dx / d, -1.0f, 1.0f)) * 180.0f / std::numbers::pi_v<float>;
  for (int i = 0; i < 2; ++i)
    if (TGMovie* m = Movie(a, i)) m->Angle->SetReal(0, m->Angle->GetReal(0) + degrees);
  a->SetTime(0);
  // The fallback width of 1 keeps the scale finite for an animation with no size.
  float width = a->Size().x > 0 ? a->Size().x : 1;
  bolts_.push_back({a, from, d / width});
}

void TGameScreen::LightningBolt(TGameObject* object) {
  if (object) ShowLightningBolt(Centre(object));
}

void TGameScreen::ShowSpark(TGVec2 at) {
  TGAnimation* a = CloneAnimation("Game\\HintObject.ani");
  if (!a) return;
  if (TGMovie* m = Movie(a, 0)) {
    m->X->SetReal(0, at.x);
    m->Y->SetReal(0, at.y);
  }
  a->SetTime(0);
  sparks_.push_back(a);
}

void TGameScreen::Spark(TGameObject* object) {
  if (object) ShowSpark(Centre(object));
}

// Two channels walk the object's outline from opposite corners. Channel 0 starts top-left and goes
// through top-right; channel 1 starts bottom-right and goes through bottom-left. Each has five
// keys 500 time units apart and ends where it began.
void TGameScreen::HighlightObject(TGameObject* object) {
  if (!object) return;
  TGAnimation* a = CloneAnimation("Game\\GameObjHighlight.ani");
  if (!a) return;
  float x = object->Left(), y = object->Top(), w = object->Width(), h = object->Height();
  const TGVec2 path0[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
  const TGVec2 path1[] = {{x + w, y + h}, {x, y + h}, {x, y}, {x + w, y}, {x + w, y + h}};
  for (int c = 0; c < 2; ++c) {
    TGMovie* m = Movie(a, c);
    if (!m) continue;
    for (int k = 0; k < 5; ++k) {
      TGVec2 p = c == 0 ? path0[k] : path1[k];
      m->X->SetReal(k * 500, p.x);
      m->Y->SetReal(k * 500, p.y);
    }
  }
  a->SetTime(0);
  sparks_.push_back(a);
}

// Only ends the looping: each spark finishes its current run and is then removed by UpdateEffects.
// KillSparks, by contrast, deletes them at once. Bolts are not touched by either.
void TGameScreen::HideSparks() {
  for (TGAnimation* s : sparks_) s->Looped = false;
}

void TGameScreen::KillSparks() {
  for (TGAnimation* s : sparks_) delete s;
  sparks_.clear();
}

void TGameScreen::StartClearingItems() {
  // The previous clearing animation is freed first. The new one stays null when the resource is
  // missing.
  delete itemsClear_;
  itemsClear_ = CloneAnimation("UI\\GameWindow\\ItemsClear.ani");
}

void TGameScreen::UpdateEffects(float deltaTime) {
  // The index moves on only when nothing was erased, so the element that slides into slot i is
  // updated too.
  for (size_t i = 0; i < sparks_.size();) {
    sparks_[i]->Update(deltaTime);
    if (sparks_[i]->IsFinished()) {
      delete sparks_[i];
      sparks_.erase(sparks_.begin() + long(i));
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < bolts_.size();) {
    bolts_[i].Graphic->Update(deltaTime);
    if (bolts_[i].Graphic->IsFinished()) {
      delete bolts_[i].Graphic;
      bolts_.erase(bolts_.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void TGameScreen::DrawEffects() {
  // Sparks draw at the positions set in their channels. Bolts draw at their start point with the
  // scale stored when they were made.
  for (TGAnimation* s : sparks_) s->Render();
  for (const TScaledGraphic& b : bolts_)
    b.Graphic->Draw(b.At.x, b.At.y, 0, 0.5f, 0, b.Scale, b.Scale);
}
