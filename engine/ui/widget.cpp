/*
 * Maintains a tree of widgets, each holding its parent and an ordered child list. The list has a
 * version counter that is bumped on every change, so walks that call handlers can detect edits
 * made during the walk. Liveness is tracked by a stack of guards that the destructor clears, and
 * by a shared life record behind weak references. Show and Hide start effects and enter a
 * transition state. UpdateTree advances those effects, returns to idle when all finish and removes
 * released children. DrawTree translates to the widget's place and clips children when asked.
 */
#include "engine/ui/widget.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/matrix.h"
#include "engine/gfx/particle_system.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/widget_effect.h"
#include "engine/ui/widget_host.h"
#include "engine/ui/widget_sound.h"
#include "engine/ui/window.h"

namespace {

// WaitWhile reads the host set by SetWidgetHost. With no host set, WaitWhile returns at once.
TGWidgetHost* g_host = nullptr;

// The rectangle is half-open, so the right and bottom edges are outside it.
bool InRect(const TGRectF& r, TGVec2 p) {
  return p.x >= r.Left && p.x < r.Right && p.y >= r.Top && p.y < r.Bottom;
}

}  // namespace

TGWidgetHost* WidgetHost() {
  return g_host;
}

void SetWidgetHost(TGWidgetHost* host) {
  g_host = host;
}

// ---- weak references

TGWidgetRef::TGWidgetRef(TGWidget* widget) {
  // A widget already inside its destructor gets an empty reference. The life record is made on the
  // first reference and shared by all later ones, and the destructor nulls its pointer.
  if (!widget || widget->destroying_) return;
  if (!widget->life_) widget->life_ = std::make_shared<Life>(Life{widget});
  life_ = widget->life_;
}

// Guards form a stack on the widget, newest first. Each one unlinks itself on destruction unless
// the widget died first and cleared it.
TGWidgetGuard::TGWidgetGuard(TGWidget* widget) : widget_(widget), next_(widget->guards_) {
  widget->guards_ = this;
}

TGWidgetGuard::~TGWidgetGuard() {
  if (widget_) widget_->guards_ = next_;
}

// ---- construction

TGWidget::TGWidget(TGObject* owner) : TGResource(owner) {
  effectSymbol_ = new TGSymbol(this);
  overlay_ = new TGGraphicCollection(this);
  particles_ = new TGParticleSystem(this);
}

TGWidget::~TGWidget() {
  // Set first, so any weak reference made to this widget during the teardown below is empty.
  destroying_ = true;
  if (life_) life_->widget = nullptr;
  for (TGWidgetGuard* g = guards_; g; g = g->next_) g->widget_ = nullptr;
  guards_ = nullptr;
  // Leaving the parent drops hover, focus or capture quietly and bumps the parent's version, so a
  // walk in progress over the siblings notices the change.
  if (parent_) {
    DropWindowReferences(true);
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    ++parent_->childrenVersion_;
    parent_ = nullptr;
  }
  // Owned children go with the object model after this; the others stay, unparented.
  for (TGWidget* child : children_) child->parent_ = nullptr;
  children_.clear();
  ++childrenVersion_;
}

void TGWidget::SetShowEffect(TGWidgetEffect* effect) {
  // Setting the same effect again does nothing, so the effect is not deleted. Any other call
  // deletes the old effect and makes the widget own the new one.
  if (effect == showEffect_) return;
  delete showEffect_;
  showEffect_ = effect;
  if (effect) effect->SetOwner(this);
}

void TGWidget::SetHideEffect(TGWidgetEffect* effect) {
  if (effect == hideEffect_) return;
  delete hideEffect_;
  hideEffect_ = effect;
  if (effect) effect->SetOwner(this);
}

// ---- the tree

void TGWidget::AddWidget(TGWidget* child) {
  Assert(child != nullptr && !IsWithin(this, child));  // never an ancestor of itself
  // A child of another widget is extracted from it first, which also drops its window references.
  // Appending puts it last, which means it is drawn last and hit-tested first.
  if (child->parent_) child->parent_->ExtractWidget(child);
  child->parent_ = this;
  children_.push_back(child);
  ++childrenVersion_;
}

void TGWidget::ExtractWidget(TGWidget* child) {
  // A widget that is not a child of this one is ignored.
  if (IndexOfWidget(child) < 0) return;
  // A detached subtree keeps no hover, focus or capture of the windows it left.
  child->DropWindowReferences(true);
  children_.erase(std::find(children_.begin(), children_.end(), child));
  ++childrenVersion_;
  child->parent_ = nullptr;
}

void TGWidget::RemoveWidget(TGWidget* child) {
  if (IndexOfWidget(child) < 0) return;
  ExtractWidget(child);
  // Unlike ExtractWidget, this frees the child.
  delete child;
}

void TGWidget::ClearWidgets() {
  while (!children_.empty()) RemoveWidget(children_.front());
}

void TGWidget::MoveWidget(int curIndex, int newIndex) {
  // Both indices refer to the list before the move. Example: [A, B, C] with MoveWidget(0, 2) gives
  // [B, C, A].
  int n = WidgetCount();
  Assert(curIndex >= 0 && curIndex < n && newIndex >= 0 && newIndex < n);
  if (curIndex == newIndex) return;
  TGWidget* child = children_[curIndex];
  children_.erase(children_.begin() + curIndex);
  children_.insert(children_.begin() + newIndex, child);
  ++childrenVersion_;
}

int TGWidget::IndexOfWidget(const TGWidget* child) const {
  auto it = std::find(children_.begin(), children_.end(), child);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

TGWidget* TGWidget::Widgets(int index) const {
  Assert(index >= 0 && index < WidgetCount());
  return children_[index];
}

TGWidget* TGWidget::FindWidget(std::string_view path) const {
  // The path holds names separated by backslashes, each matched with SameTextLocale against the
  // first such child at its level, as in Menu\Play. An empty path or a missing name gives null.
  const TGWidget* at = this;
  while (!path.empty()) {
    size_t cut = path.find('\\');
    std::string_view head = path.substr(0, cut);
    const TGWidget* found = nullptr;
    for (const TGWidget* child : at->children_)
      if (SameTextLocale(child->Name, head)) {
        found = child;
        break;
      }
    if (!found) return nullptr;
    if (cut == std::string_view::npos) return const_cast<TGWidget*>(found);
    at = found;
    path = path.substr(cut + 1);
  }
  return nullptr;
}

TGWidget* TGWidget::GetWidget(std::string_view path) const {
  TGWidget* w = FindWidget(path);
  if (!w) throw EngineErrorFmt("Widget \"%s\" not found in \"%s\"", path, Name);
  return w;
}

TGWidget* TGWidget::GetRoot() {
  TGWidget* w = this;
  while (w->parent_) w = w->parent_;
  return w;
}

bool TGWidget::IsWithin(const TGWidget* widget, const TGWidget* root) {
  for (const TGWidget* w = widget; w; w = w->parent_)
    if (w == root) return true;
  return false;
}

TGRectF TGWidget::GetScreenRect() const {
  // The offsets of the whole chain are summed, and the size is the widget's own. Example: a parent
  // at (10, 20) and a 30 x 10 child at (5, 5) give {15, 25, 45, 35}.
  float x = 0, y = 0;
  for (const TGWidget* w = this; w; w = w->parent_) {
    x += w->left_;
    y += w->top_;
  }
  return {x, y, x + width_, y + height_};
}

bool TGWidget::IsEnabledChain() const {
  for (const TGWidget* w = this; w; w = w->parent_)
    if (!w->enabled_ || w->showState_ != wsIdle) return false;
  return true;
}

bool TGWidget::IsVisibleChain() const {
  for (const TGWidget* w = this; w; w = w->parent_)
    if (!w->Visible) return false;
  return true;
}

template <typename F>
bool WalkChildren(TGWidget* widget, std::vector<TGWidget*>& children, const uint32_t& version,
                  F&& fn) {
  // Returns false when the walked widget was destroyed by a handler. The version is read by
  // reference, so changes made during a call are seen.
  TGWidgetGuard self(widget);
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(children.size()); ++i) {
    TGWidget* child = children[i];
    uint32_t before = version;
    fn(child);
    if (!self.alive()) return false;
    if (version != before) {
      // A handler changed the list: go on after the child's new place, or from its old
      // place when it has left.
      auto it = std::find(children.begin(), children.end(), child);
      // A child that moved is followed by the one after its new place. A child that was removed
      // makes i step back, so the child that slid into its slot is not skipped. Example: in [A, B,
      // C], if A's handler removes A, the walk continues with B.
      i = it != children.end() ? it - children.begin() : i - 1;
    }
  }
  return true;
}

// A pre-order walk. It finds edits by comparing the child now at i instead of reading a version.
void ForEachWidget(TGWidget* root, const std::function<void(TGWidget*)>& fn) {
  TGWidgetGuard self(root);
  fn(root);
  if (!self.alive()) return;
  for (int i = 0; i < root->WidgetCount(); ++i) {
    TGWidget* child = root->Widgets(i);
    ForEachWidget(child, fn);
    if (!self.alive()) return;
    if (i < root->WidgetCount() && root->Widgets(i) != child) {
      int at = root->IndexOfWidget(child);
      i = at >= 0 ? at : i - 1;
    }
  }
}

// ---- events

void TGWidget::PlaySound(TGAudio* sound) {
  if (sound) PlayWidgetSound(sound);
}

void TGWidget::MouseMove() {
  Fire(OnMouseMove);
}

void TGWidget::MouseEnter() {
  if (!IsEnabledChain()) return;
  PlaySound(overSound_);
  // The handler is read into a local before the call.
  if (TGWidgetEvent handler = OnMouseEnter) handler(this);
}

void TGWidget::MouseLeave() {
  Fire(OnMouseLeave);
}

void TGWidget::Drag() {
  Fire(OnDrag);
}

void TGWidget::MouseWheelUp() {
  Fire(OnMouseWheelUp);
}

void TGWidget::MouseWheelDown() {
  Fire(OnMouseWheelDown);
}

void TGWidget::MouseDown(int32_t button) {
  if (!IsEnabledChain()) return;
  TGWidgetGuard self(this);
  if (TGButtonEvent handler = OnMouseDown) handler(this, button);
  // OnMouseDownEx runs only if the widget survived OnMouseDown and is still enabled.
  if (!self.alive() || !IsEnabledChain()) return;
  if (TGButtonEvent handler = OnMouseDownEx) handler(this, button);
}

void TGWidget::MouseUp(int32_t button) {
  if (!IsEnabledChain()) return;
  if (TGButtonEvent handler = OnMouseUp) handler(this, button);
}

void TGWidget::Click() {
  if (!IsEnabledChain()) return;
  PlaySound(clickSound_);
  if (TGWidgetEvent handler = OnClick) handler(this);
}

void TGWidget::DblClick() {
  Fire(OnDblClick);
}

void TGWidget::KeyDown(uint8_t key) {
  if (!IsEnabledChain()) return;
  if (TGKeyEvent handler = OnKeyDown) handler(this, key);
}

void TGWidget::KeyPress(uint8_t ch) {
  if (!IsEnabledChain()) return;
  if (TGKeyEvent handler = OnKeyPress) handler(this, ch);
}

void TGWidget::KeyUp(uint8_t key) {
  if (!IsEnabledChain()) return;
  if (TGKeyEvent handler = OnKeyUp) handler(this, key);
}

// ---- hit testing

bool TGWidget::ContainsPoint(TGVec2) {
  // By default a widget adds no shape of its own to PointTest, so only its children can match.
  return false;
}

bool TGWidget::HitSelf(TGVec2 point) {
  return InRect(GetScreenRect(), point);
}

bool TGWidget::PointTest(TGVec2 point) {
  if (!IsVisibleChain()) return false;
  TGRectF r = GetScreenRect();
  // ContainsPoint gets coordinates relative to the widget's top-left. The children are tried from
  // the last added back.
  if (ContainsPoint({point.x - r.Left, point.y - r.Top})) return true;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if ((*it)->PointTest(point)) return true;
  return false;
}

TGWidget* TGWidget::WidgetAt(TGVec2 point) {
  if (!IsVisibleChain()) return nullptr;
  // Children are tried from the last added, which is drawn on top, back to the first. A widget
  // with AllowMouse false is never returned itself, but its children still can be.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (TGWidget* hit = (*it)->WidgetAt(point)) return hit;
  return AllowMouse && HitSelf(point) ? this : nullptr;
}

TGGraphic* TGWidget::CursorAt(TGVec2 point) {
  if (!IsVisibleChain()) return nullptr;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (TGGraphic* cursor = (*it)->CursorAt(point)) return cursor;
  // The deepest child with a cursor under the point wins. Otherwise the widget's own cursor is
  // used inside its rectangle.
  return cursor_ && InRect(GetScreenRect(), point) ? cursor_.get() : nullptr;
}

// ---- showing and hiding

void TGWidget::Show(uint32_t flags) {
  // Ignored during a transition. DoShow may destroy the widget, and Visible is set only after it
  // returns.
  if (showState_ != wsIdle) return;
  TGWidgetGuard self(this);
  showState_ = wsShowing;
  DoShow();
  if (!self.alive()) return;
  Visible = true;
  StartEffects(false);
  if (flags & sfWait) WaitWhile(wsShowing);
}

void TGWidget::Hide(uint32_t flags) {
  if (showState_ != wsIdle) return;
  TGWidgetGuard self(this);
  showState_ = wsHiding;
  // Visible stays true until the effects finish, in FinishShowOrHide. The window references are
  // dropped at the start, and not quietly.
  FreeWhenHidden = (flags & sfRelease) != 0;
  DropWindowReferences(false);
  if (!self.alive()) return;
  StartEffects(true);
  if (flags & sfWait) WaitWhile(wsHiding);
}

void TGWidget::WaitWhile(TGShowState state) {
  TGWidgetHost* host = WidgetHost();
  // The widget may be freed while messages run (a hide with release ends so).
  TGWidgetRef self(this);
  while (self && self->showState_ == state) {
    // The loop stops when processing messages could not advance the effect: there is no host, the
    // host is terminating, the root is not a window, or that window is not being updated.
    if (!host || host->Terminating()) return;
    auto* window = dynamic_cast<TGWindow*>(self->GetRoot());
    if (!window || !host->WindowIsUpdated(window)) return;
    host->ProcessMessage();
  }
}

void TGWidget::DropWindowReferences(bool quiet) {
  // Weak references are collected first, so a window that is destroyed while references are
  // dropped is then skipped. This widget itself counts when it is a window.
  std::vector<TGWidgetRef> windows;
  for (TGWidget* w = this; w; w = w->parent_)
    if (auto* window = dynamic_cast<TGWindow*>(w)) windows.emplace_back(window);
  for (const TGWidgetRef& w : windows)
    if (w) w.as<TGWindow>()->DropReferencesInto(this, quiet);
}

void TGWidget::StartEffects(bool hide) {
  // Any effect still attached is cleared first. Children with CascadeEffect that are visible start
  // their own effects, recursively.
  effectSymbol_->SetGraphic(nullptr);
  if (TGWidgetEffect* effect = hide ? hideEffect_ : showEffect_) {
    effectSymbol_->SetGraphic(effect);
    BindEffect(effectSymbol_->Instance(), hide);
  }
  for (TGWidget* child : children_)
    if (child->CascadeEffect && child->IsVisibleChain()) child->StartEffects(hide);
}

void TGWidget::BindEffect(TGGraphic* instance, bool hide) {
  if (auto* effect = dynamic_cast<TGWidgetEffect*>(instance))
    effect->Bind(this, hide ? ekHide : ekShow);
}

bool TGWidget::AdvanceEffects(float deltaTime) {
  TGWidgetGuard self(this);
  // Returns true when this widget's effect and those of all its descendants have finished. A
  // widget destroyed by its effect counts as finished.
  bool finished = true;
  if (effectSymbol_->Instance()) {
    effectSymbol_->Update(deltaTime);
    if (!self.alive()) return true;
    if (effectSymbol_->IsFinished()) {
      // What the effect emitted lives on in the widget's own particles.
      TGParticleSystemScope keep(particles_);
      effectSymbol_->SetGraphic(nullptr);
    } else {
      finished = false;
    }
  }
  WalkChildren(this, children_, childrenVersion_, [&](TGWidget* child) {
    if (!child->AdvanceEffects(deltaTime)) finished = false;
  });
  return finished;
}

void TGWidget::FinishShowOrHide() {
  if (showState_ == wsHiding) {
    TGWidgetGuard self(this);
    Visible = false;
    DoHide();
    if (!self.alive()) return;
    if (FreeWhenHidden) ReleasePending = true;
  }
  showState_ = wsIdle;
}

// ---- updating

void TGWidget::UpdateTree(float deltaTime) {
  // Children are updated first. Released children are then removed from the end once their
  // particles have finished, and the bound check covers a list that shrank during removal.
  if (!Visible && !UpdateWhenHidden) return;
  TGWidgetGuard self(this);
  if (!WalkChildren(this, children_, childrenVersion_,
                    [deltaTime](TGWidget* child) { child->UpdateTree(deltaTime); }))
    return;
  for (size_t i = children_.size(); i-- > 0;) {
    if (i >= children_.size()) continue;
    TGWidget* child = children_[i];
    if (child->ReleasePending && child->particles_->IsFinished()) RemoveWidget(child);
  }
  // During a transition the widget's own Update and overlay get zero time, so they pause while the
  // effect plays. The particles always get the full time.
  float own = deltaTime;
  if (showState_ != wsIdle) {
    own = 0;
    bool finished = AdvanceEffects(deltaTime);
    if (!self.alive()) return;
    if (finished) FinishShowOrHide();
    if (!self.alive()) return;
  }
  Update(own);
  if (!self.alive()) return;
  overlay_->Update(own);
  if (particles_->Count() > 0) particles_->Update(deltaTime);
}

// ---- drawing

void TGWidget::DrawTree() {
  TGGraphicsDevice& device = *GraphicsDevice();
  // A whole tree shares sprite batches wherever no state change breaks them.
  std::optional<TGBatchScope> batch;
  // Only the root opens a batch. The state guard restores the world matrix and material for the
  // caller, and the translation uses Depth as z.
  if (!parent_) batch.emplace();
  TGStateGuard state(smWorld | smMaterial);
  device.MultiplyWorld(MatrixTranslation(left_, top_, Depth));
  TGWidgetGuard self(this);
  // While an effect runs it is rendered in place of the widget and its children.
  if (effectSymbol_->Instance() && !effectSymbol_->IsFinished() && IsVisibleChain()) {
    effectSymbol_->Render();
  } else if (particles_->Count() > 0) {
    // The particles are drawn in the widget's place but not in its colour.
    TGStateGuard material(smMaterial);
    DrawWidget();
  } else {
    DrawWidget();
  }
  if (self.alive() && particles_->Count() > 0) particles_->Render();
}

void TGWidget::DrawWidget() {
  TGGraphicsDevice& device = *GraphicsDevice();
  // Both callers (DrawTree and a live-widget channel) have saved the material already, and
  // restore it after this.
  if (Color != 0xFFFFFFFF) device.SetColor(ModulateColor(device.Color(), Color));
  TGWidgetGuard self(this);
  bool visible = IsVisibleChain();
  if (visible) {
    if (TGWidgetEvent handler = OnBeforePaint) {
      handler(this);
      if (!self.alive()) return;
    }
    Paint();
    if (!self.alive()) return;
  }
  // Children are drawn even when this widget is hidden, which lets their particles still show.
  // Their own Paint is skipped by the same visibility check.
  DrawChildren();
  if (!self.alive() || !visible) return;
  if (TGWidgetEvent handler = OnPaint) {
    handler(this);
    if (!self.alive()) return;
  }
  overlay_->Render();
}

void TGWidget::DrawChildren() {
  if (children_.empty()) return;
  if (!ClipChildren) {
    WalkChildren(this, children_, childrenVersion_, [](TGWidget* child) { child->DrawTree(); });
    return;
  }
  TGGraphicsDevice& device = *GraphicsDevice();
  TGRectF r = GetScreenRect();
  const TGRect& outer = device.Viewport().Rect;
  // Cut at the viewport already in force, so clipped widgets nest.
  TGRect clip{std::max(outer.Left, static_cast<int32_t>(std::nearbyint(r.Left))),
              std::max(outer.Top, static_cast<int32_t>(std::nearbyint(r.Top))),
              std::min(outer.Right, static_cast<int32_t>(std::nearbyint(r.Right))),
              std::min(outer.Bottom, static_cast<int32_t>(std::nearbyint(r.Bottom)))};
  // Example: the rectangle {10.4, 20.6, 110.4, 70.6} inside an 800 x 600 viewport clips to {10,
  // 21, 110, 71}. When the intersection is empty, the children are not drawn at all.
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return;
  TGStateGuard state(smViewport | smTransforms);
  device.SetViewport({clip, device.Viewport().MinZ, device.Viewport().MaxZ});
  // The same screen pixels as before, seen through the smaller viewport.
  device.SetMatrix(
      mtProjection,
      MatrixOrthoOffCenterRH(static_cast<float>(clip.Left), static_cast<float>(clip.Right),
                             static_cast<float>(clip.Bottom), static_cast<float>(clip.Top), 0, 1));
  WalkChildren(this, children_, childrenVersion_, [](TGWidget* child) { child->DrawTree(); });
}
