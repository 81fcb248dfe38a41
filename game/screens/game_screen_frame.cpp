// The game screen's frame: the update in its fixed order, what lies under the mouse, the
// cursor, and drawing.
#include <algorithm>
#include <cmath>

#include "engine/anim/animation.h"
#include "engine/app/app.h"
#include "engine/core/text.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/matrix.h"
#include "engine/gfx/particle_system.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "game/flow/time_manager.h"
#include "game/player/player.h"
#include "game/player/playlist.h"
#include "game/player/speech.h"
#include "game/screens/game_screen.h"
#include "game/screens/game_screen_parts.h"
#include "game/screens/screen_hosts.h"
#include "game/world/backpack.h"
#include "game/world/behaviors.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

bool Playing(TPlayer* p) {
  const auto& s = p->GameStateStack();
  return !s.empty() && (s.back() == gsGame || s.back() == gsPuzzle);
}

// The widget's own shape or any visible descendant's, at a screen point.
bool ShapeHit(TGWidget* w, TGVec2 at) {
  // An invisible widget hides its whole subtree. The point is made widget-local by subtracting the
  // widget's screen top-left, and children are tested from the last one to the first.
  if (!w->Visible) return false;
  TGRectF r = w->GetScreenRect();
  if (w->ContainsPoint({at.x - r.Left, at.y - r.Top})) return true;
  for (int i = w->WidgetCount(); i-- > 0;)
    if (ShapeHit(w->Widgets(i), at)) return true;
  return false;
}

bool InRectF(const TGRectF& r, TGVec2 p) {
  // The rectangle is half-open: a point exactly on Right or Bottom counts as outside.
  return p.x >= r.Left && p.x < r.Right && p.y >= r.Top && p.y < r.Bottom;
}

TGVec2 MousePoint() {
  // With no widget host the mouse reads as (0, 0).
  TGPoint m = WidgetHost() ? WidgetHost()->MousePosition() : TGPoint{};
  return {float(m.x), float(m.y)};
}

}  // namespace

// Passes real time to the child widgets while the top game state is gsGame, gsTip or gsPuzzle, and
// 0 otherwise, which freezes them. gsTip is allowed here but not in Playing, so widgets keep
// animating under a tip while this screen's own Update halts.
void TGameScreen::UpdateTree(float deltaTime) {
  const auto& s = player_->GameStateStack();
  bool running = !s.empty() && (s.back() == gsGame || s.back() == gsTip || s.back() == gsPuzzle);
  TGWindow::UpdateTree(running ? deltaTime : 0);
}

// Runs only while the top state is game or puzzle and the game is loaded. Time is rounded to whole
// milliseconds, for example 0.0166 s gives 17 ms.
void TGameScreen::Update(float deltaTime) {
  if (!Playing(player_) || !player_->Loaded()) return;
  int32_t ms = int32_t(std::lround(deltaTime * 1000));
  TPlayer::TScannerState& scanner = player_->Scanner;
  // 1. The hint button's pause (bounded: a week of play stays exact enough).
  scanner.HintCooldown = std::min(scanner.HintCooldown + deltaTime, 1e6f);
  // 2. The hint button of puzzles or of places.
  bool puzzle = PuzzleOpen() || InPuzzleLocation();
  hintPuzzle_->Visible = puzzle;
  hint_->Visible = !puzzle;
  // 3. A close of the main window asks first.
  if (QuitRequested && App() && App()->TopWindow() == this) {
    // AskQuit can free this screen, so the guard is checked before any member is touched again.
    TGWidgetGuard self(this);
    hosts_->Menu->AskQuit();
    if (!self.alive() || !player_->Loaded()) return;
  }
  // 4, 5, 6. The tooltip, the fades and the title.
  AdvanceToolHint(ms);
  AdvanceFade(deltaTime, ms);
  // The fade step can leave the player unloaded, and every later step reads the player's state, so
  // the update stops here.
  if (!player_->Loaded()) return;
  if (chapterState_ == 4) {
    chapterTime_ += ms;
    // A fully typed title (state 4) stays for 5000 ms, then it is cleared and the state returns to
    // 0.
    if (chapterTime_ > 4999) {
      chapterState_ = 0;
      chapterText_->SetText("");
    }
  }
  // 7. Hover and drag, the miss clock, the music and the goal line.
  {
    TGParticleSystemScope scope(particles_);
    TGWindow::Update(deltaTime);
    // The miss clock runs only once a click interval has been recorded, and it is capped at
    // 1,000,000 ms.
    if (clickCount_ > 0) sinceLastMiss_ = std::min(sinceLastMiss_ + ms, 1000000);
    if (TPlayList* list = player_->PlayList()) list->Update(float(ms));
    RefreshGoal();
  }
  // 8. The place itself, while nothing covers the screen.
  if (App() && App()->TopWindow() == this) {
    if (GraphicsDevice()) {
      // Centres the screen on the device. For example, a 1024-wide device and an 800-wide screen
      // give a Left of 112. A device width of 0 or less puts the screen at (0, 0).
      SetLeft(std::floor((float(GraphicsDevice()->Width) - Width()) / 2));
      SetTop(std::floor((float(GraphicsDevice()->Height) - Height()) / 2));
      if (GraphicsDevice()->Width <= 0) SetLeft(0), SetTop(0);
    }
    TLocation* l = player_->CurrentLocation();
    // LocationLeft runs once per location switch, before lastShown_ takes the new location.
    if (l != lastShown_) {
      LocationLeft();
      lastShown_ = l;
    }
    player_->SetActiveLocation(l);
    l->Update(ms);
    if (!player_->Loaded()) return;
    UpdateCursor();
    DetectMouseOver(false);
    // A line that has had its time closes as a click closes it; the next one shows at once.
    if (hosts_->Bubble->TimeUp()) {
      TGWidgetGuard self(this);
      CloseSpeech();
      if (!self.alive() || !player_->Loaded()) return;
    }
    TSpeechQueue* q = player_->SpeechQueue();
    TSpeechCue cue;
    // A queued cue is shown only while the bubble is hidden. The bubble is then moved to the last
    // child slot so it draws above the screen's other widgets.
    if (q && q->Peek(cue) && !hosts_->Bubble->Visible()) {
      hosts_->Bubble->Show(cue);
      TGWidget* bubble = hosts_->Bubble->Widget();
      MoveWidget(IndexOfWidget(bubble), WidgetCount() - 1);
    }
  }
  // 9. The avatar's mood passes.
  if (avatarType_ > 0) {
    avatarTime_ += ms;
    if (avatarTime_ > 4999) SetAvatarType(0);
  }
  // 10. The scanner mends.
  if (scanner.Broken) {
    // The repair clock stops growing 600 ms past RepairTime.
    scanner.RepairClock = std::min(scanner.RepairClock + ms, scanner.RepairTime + 600);
    RepairStep(ms);
  }
  // 11. The pages of the backpack.
  if (gameInterface_->Visible) RefreshBackPackPage();
  // 12. Everything that moves by itself.
  parts_->UpdateFlights(deltaTime);
  scannerSymbol_->Update(deltaTime);
  UpdateEffects(deltaTime);
  if (itemsClear_ && !itemsClear_->IsFinished()) itemsClear_->Update(deltaTime);
  particles_->Update(deltaTime);
  timeManager_->Update(ms);
  TTimeline* message = timeManager_->Find("BrokenScanner");
  // Reports the milliseconds left on the "BrokenScanner" timeline, or 0 while it is paused. For
  // example, Period 3000 and Position 1200 give 1800.
  scanner.MessageLeft = message->Paused ? 0 : std::max(0, message->Period - message->Position);
  // 13. The installation's own clock runs while the player plays.
  if (fadeState_ == 0 && chapterState_ == 0 && GameDataStep && App() && App()->TopWindow() == this)
    GameDataStep();
}

// ---- what lies under the mouse -------------------------------------------------------------

void TGameScreen::DetectMouseOver(bool selecting) {
  TLocation* l = ShownLocation();
  if (!l) return;
  TGVec2 mouse = MousePoint();
  // The capture, the hint selection and the backpack flag are cleared on every call, so an object
  // no longer under the mouse is never kept. previous is used only for the enter and leave events.
  TGameObject* previous = mouseCapture_;
  mouseCapture_ = nullptr;
  hintSelected_ = nullptr;
  captureInBackPack_ = false;
  overInterface_ = gameInterface_->Visible && ShapeHit(gameInterface_, mouse);
  TBackPack* bp = player_->BackPack();
  // Over the interface the game area is not hit-tested, and the method returns before any
  // MouseEnter or MouseLeave.
  if (overInterface_) {
    captureInBackPack_ = InRectF(pageControl_->GetScreenRect(), mouse);
    overItemLabel_ = false;
    if (itemsPage_->Visible && bp) {
      // Skips hidden labels, entries past the backpack's item count and slots whose items are all
      // taken. It returns true on a hit so the label loop stops at the first one. The slot's first
      // item becomes either the hint target or the scanner's object.
      auto consider = [&](TGLabel* label, int entry) {
        if (!label->Visible || entry >= bp->ItemCount()) return false;
        TGRectF r = label->GetScreenRect();
        if (!label->ContainsPoint({mouse.x - r.Left, mouse.y - r.Top})) return false;
        TBackPackItemArray* slot = bp->ItemList->Slot(entry);
        if (slot->AllTaken()) return false;
        overItemLabel_ = true;
        TGameObject* first = slot->Item(0);
        if (hintSelecting_) {
          Watch(hintSelected_, first);
        } else if (selecting) {
          ShowScannerObject(first);
        }
        return true;
      };
      // A master item search uses only the secret label, with entry 0.
      if (l->MasterItemSearch()) {
        consider(secretItem_, 0);
      } else {
        for (int i = 0; i < 12; ++i)
          if (consider(itemLabels_[i], i)) break;
      }
    }
    if (toolsPage_->Visible && bp) {
      for (int i = 0; i < 10; ++i) {
        TGPicture* slot = toolSlots_[i];
        if (!slot->Visible || !InRectF(slot->GetScreenRect(), mouse) || i >= bp->ToolCount())
          continue;
        Watch(mouseCapture_, bp->FirstTool(i));
        break;
      }
    }
    return;
  }
  // The game-area object under the mouse is remembered through Watch. Leave and enter fire only
  // when it differs from the previous one: leave first, then enter.
  Watch(mouseCapture_, l->HitObject(mouse, {}));
  if (mouseCapture_ == previous) return;
  if (previous)
    if (TLocationGameObjectBehavior* b = LocationBehaviorOf(previous)) b->MouseLeave(previous);
  if (mouseCapture_)
    if (TLocationGameObjectBehavior* b = LocationBehaviorOf(mouseCapture_))
      b->MouseEnter(mouseCapture_);
}

// ---- the cursor ----------------------------------------------------------------------------

void TGameScreen::UpdateCursor() {
  parts_->BeginCursor();
  TGameObject* held = player_->Loaded() ? player_->HeldObject() : nullptr;
  TGameObject* over = mouseCapture_;
  TLocation* l = ShownLocation();
  // The branches are checked in priority order: fade, hint selection, open puzzle, empty hand,
  // held object. With a puzzle open and the mouse off the interface, the cursor is left as
  // BeginCursor set it.
  if (fadeState_ != 0) {
    parts_->SetCursorMode(TScreenParts::gcsPointer, nullptr);
  } else if (hintSelecting_) {
    parts_->SetCursorMode(TScreenParts::gcsHintSelecting, nullptr);
  } else if (PuzzleOpen() && !overInterface_) {
    // Puzzles choose their own cursor; none opens yet, and the pointer stays.
  } else if (!held && !PuzzleOpen()) {
    // An object's own cursor is used only if its URL exists in the library. The walk cursor is a
    // separate mode that takes no object and is pointed at the mouse. Otherwise a hot spot gets
    // the blue cursor.
    if (over && over->AllowMouse && !over->CursorURL.empty() &&
        App()->Library->IndexOf(over->CursorURL) >= 0) {
      bool walk = SameText(over->CursorURL, "Cursors\\Walk.ani");
      parts_->SetCursorMode(walk ? TScreenParts::gcsWalk : TScreenParts::gcsGameCursor,
                            walk ? nullptr : over);
      SetCursor(App()->GetGraphic(over->CursorURL));
      if (walk) parts_->PointWalkCursor(MousePoint());
    } else if (over && over->HotSpot) {
      parts_->SetCursorMode(TScreenParts::gcsActBlue, nullptr);
      if (l) l->DoOnHotSpot(over->ID());
    }
  } else if (held) {
    if (over && over->HotSpot) {
      TBackPackGameObjectBehavior* b =
          held->BackPackBehaviorName.empty() ? nullptr : BackPackBehaviorOf(held);
      bool fits = b && b->IsTarget(held, over);
      parts_->SetCursorMode(
          fits ? TScreenParts::gcsGameObjectHotSpot : TScreenParts::gcsGameObjectHotSpotWrong,
          held);
      if (l) l->DoOnHotSpotWithTool(over->ID());
    } else {
      bool zoom = over && SameText(over->CursorURL, "Cursors\\Zoom.ani");
      parts_->SetCursorMode(zoom ? TScreenParts::gcsGreenGameObject : TScreenParts::gcsGameObject,
                            held);
    }
  }
  parts_->EndCursor();
}

// ---- drawing -------------------------------------------------------------------------------

void TGameScreen::DrawBlack(int32_t alpha) {
  if (alpha <= 0) return;
  TGGraphicsDevice& d = *GraphicsDevice();
  TGStateGuard state(smWorld | smMaterial | smBlending);
  d.ResetWorld();
  // Alpha is clamped to 255 and placed in the colour's top byte over black. The fill covers at
  // least 800×600.
  d.FillRect(TGColor(uint32_t(std::min(alpha, 255)) << 24), 0, 0, float(std::max(d.Width, 800)),
             float(std::max(d.Height, 600)));
}

void TGameScreen::Paint() {
  TGPicture::Paint();
  TLocation* l = ShownLocation();
  // The location is drawn only once the player has made it the active location.
  if (l && player_->ActiveLocation() == l) l->Draw();
  particles_->Render();
  // A partial fade is drawn in Paint, beneath the child widgets. A full fade is drawn in DrawTree,
  // above everything.
  if (fadeState_ != 0 && !fullFade_) DrawBlack(255 - fadeAlpha_);
}

void TGameScreen::DrawTree() {
  if (DrawingDisabled) return;
  // In the museum only the screen's own picture and the location are painted, with no child
  // widgets.
  if (InMuseum()) {
    TGStateGuard state(smWorld | smMaterial);
    GraphicsDevice()->MultiplyWorld(MatrixTranslation(Left(), Top(), Depth));
    Paint();
  } else {
    TGWindow::DrawTree();
  }
  // Flights, effects, the scanner object, the clear animation and the location's over-HUD layer
  // are drawn after the tree, in the screen's translated space.
  TGStateGuard state(smWorld | smMaterial);
  GraphicsDevice()->MultiplyWorld(MatrixTranslation(Left(), Top(), Depth));
  parts_->DrawFlights();
  DrawEffects();
  DrawScannerObject();
  if (itemsClear_ && !itemsClear_->IsFinished()) itemsClear_->Render();
  if (TLocation* l = ShownLocation()) l->DrawOverHUD();
  if (fadeState_ != 0 && fullFade_) {
    DrawBlack(255 - fadeAlpha_);
    // The title label is kept invisible so the tree never draws it. It is made visible only for
    // this draw over the black.
    chapterText_->Visible = true;
    chapterText_->DrawTree();
    chapterText_->Visible = false;
  }
}

void TGameScreen::DrawScannerObject() {
  if (!scannerObject_ || !scannerSymbol_->Instance() || !scanner_->Visible) return;
  TGVec3 size = scannerSymbol_->Size();
  float w = size.x, h = size.y;
  if (w <= 0 || h <= 0) return;
  float scale = 1;
  // Shrinks the symbol to fit 45 units, using the side that overshoots most. For example, w 90 and
  // h 60 give 45 ≥ 15, so the scale is 45/90 = 0.5.
  if (w > 45 || h > 45) scale = w - 45 >= h - 45 ? 45 / w : 45 / h;
  TGRectF r = scanner_->GetScreenRect();
  TGStateGuard state(smWorld | smMaterial | smStage0);
  // The symbol is centred on the scanner. Left and Top are subtracted because the world matrix
  // already holds the screen's translation.
  scannerSymbol_->DrawEx(0xFFFFFFFF, blKeep, (r.Left + r.Right) / 2 - Left(),
                         (r.Top + r.Bottom) / 2 - Top(), 0.5f, 0.5f, 0, scale, scale, tfKeep);
}
