// The widget tree: every screen, dialog and puzzle of the game is a window of widgets.
//
// A widget is a resource: it loads from and saves to the layout XML (".win"), clones, and
// refers to graphics and sounds by URL. Children are listed in drawing order (index 0 at
// the bottom) and owned through the object model by the widget that created them; a child
// deleted directly leaves its parent's list.
//
// Events are plain callables; an empty one is skipped. A handler may hide, detach or free
// any widget, its own sender and window included: the tree code holds widgets it calls
// into through TGWidgetRef and checks them again after every handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/sound.h"
#include "engine/core/math.h"
#include "engine/gfx/graphic.h"
#include "engine/platform/keys.h"
#include "engine/resource/resource.h"

class TGAudio;
class TGParticleSystem;
class TGSymbol;
class TGWidget;
class TGWidgetEffect;
class TGWindow;

enum TGShowState : uint8_t { wsShowing = 0, wsIdle = 1, wsHiding = 2 };

// Flags of Show and Hide.
inline constexpr uint32_t sfWait = 1;     // handle messages until the effects have finished
inline constexpr uint32_t sfRelease = 2;  // Hide only: free the widget once hidden

using TGWidgetEvent = std::function<void(TGWidget* sender)>;
using TGKeyEvent = std::function<void(TGWidget* sender, uint8_t key)>;
using TGButtonEvent = std::function<void(TGWidget* sender, int32_t button)>;

// A weak reference to a widget: reads as none once the widget is being destroyed.
class TGWidgetRef {
 public:
  TGWidgetRef() = default;
  TGWidgetRef(TGWidget* widget);  // NOLINT: converts like a pointer
  TGWidget* get() const { return life_ ? life_->widget : nullptr; }
  operator TGWidget*() const { return get(); }
  TGWidget* operator->() const { return get(); }
  template <typename T>
  T* as() const {
    return static_cast<T*>(get());
  }

  struct Life {
    TGWidget* widget;
  };

 private:
  std::shared_ptr<Life> life_;
};

// Watches a widget across a call that may free it: alive() turns false when it goes. Lives
// on the stack only (guards of one widget nest).
class TGWidgetGuard {
 public:
  explicit TGWidgetGuard(TGWidget* widget);
  ~TGWidgetGuard();
  TGWidgetGuard(const TGWidgetGuard&) = delete;
  TGWidgetGuard& operator=(const TGWidgetGuard&) = delete;
  bool alive() const { return widget_ != nullptr; }

 private:
  friend class TGWidget;
  TGWidget* widget_;
  TGWidgetGuard* next_;
};

class TGWidget : public TGResource {
 public:
  explicit TGWidget(TGObject* owner = nullptr);
  // Drops every window's reference into this subtree (without firing events: handlers may
  // belong to objects already half destroyed), leaves the parent's list and detaches the
  // children it does not own.
  ~TGWidget() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGWidget(owner); }

  // ---- resource

  // Name, geometry, flags and colour, the effects and references, then the children
  // cloned in order (each owned by the target). Events, show state, clipping, particles and
  // the overlay stay the target's own.
  void AssignTo(TGObject* target) const override;
  // Fails with "Unknown widget class: %s", the assertion error when the element's class is
  // not this object's class or an ancestor, or "Attribute \"%s\" not found"; a failure
  // inside the tree says which widget it met ("... (widget \"Menu\\Play\")").
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;
  // The widget or any descendant refers to `obj`.
  bool UsesResource(const TGObject* obj) const override;

  // ---- virtual operations

  virtual void SetUserValue(int32_t value) { userValue_ = value; }
  virtual void SetLeft(float value) { left_ = value; }
  virtual void SetTop(float value) { top_ = value; }
  virtual void SetHeight(float value) { height_ = value; }
  virtual void SetWidth(float value) { width_ = value; }
  // Draws the widget's own content in its local space.
  virtual void Paint() {}
  // Seconds.
  virtual void Update(float deltaTime) { (void)deltaTime; }
  virtual void SetEnabled(bool value) { enabled_ = value; }
  // The input events: each fires its handler only while IsEnabledChain.
  virtual void MouseMove();
  virtual void MouseEnter();  // plays OverSound first
  virtual void MouseLeave();
  virtual void Drag();
  virtual void MouseWheelUp();
  virtual void MouseWheelDown();
  virtual void MouseDown(int32_t button);  // OnMouseDown, then OnMouseDownEx
  virtual void MouseUp(int32_t button);
  virtual void Click();  // plays ClickSound first
  virtual void DblClick();
  virtual void KeyDown(uint8_t key);
  virtual void KeyPress(uint8_t ch);
  virtual void KeyUp(uint8_t key);
  // A show starts; a hide completes.
  virtual void DoShow() {}
  virtual void DoHide() {}
  // The own shape in local pixels; the base has none.
  virtual bool ContainsPoint(TGVec2 point);
  virtual void AppDeactivated() {}
  virtual void AppActivated() {}
  // Only from wsIdle: shows at once and plays the show effects; with sfWait, returns when
  // they have finished (or at once when nothing updates this widget's window).
  virtual void Show(uint32_t flags = 0);
  // Only from wsIdle: every window above drops its references into this subtree, the hide
  // effects play, and then the widget becomes invisible (and is freed with sfRelease).
  virtual void Hide(uint32_t flags = 0);
  virtual void DrawTree();
  virtual void UpdateTree(float deltaTime);
  // The topmost widget under a screen point that takes the mouse, or none.
  virtual TGWidget* WidgetAt(TGVec2 point);
  virtual void GetNaturalSize(float& width, float& height) {
    width = 100;
    height = 100;
  }

  // ---- the tree

  TGWidget* Parent() const { return parent_; }
  // Takes the child from its old parent's list first.
  void AddWidget(TGWidget* child);
  // Takes the child out and frees it.
  void RemoveWidget(TGWidget* child);
  // Takes the child out without freeing it; it has no parent afterwards.
  void ExtractWidget(TGWidget* child);
  // Frees every child in list order.
  void ClearWidgets();
  void MoveWidget(int curIndex, int newIndex);
  int IndexOfWidget(const TGWidget* child) const;
  int WidgetCount() const { return static_cast<int>(children_.size()); }
  TGWidget* Widgets(int index) const;

  // A backslash path of names below this widget ("Menu\Profiles\Select"), compared
  // without regard to case; the first match wins. None for an empty path or one ending in
  // a backslash.
  TGWidget* FindWidget(std::string_view path) const;
  // Fails with "Widget \"%s\" not found in \"%s\"".
  TGWidget* GetWidget(std::string_view path) const;
  TGWidget* GetRoot();
  // Left and top summed over the ancestors; right and bottom add this widget's size.
  TGRectF GetScreenRect() const;
  // Enabled and idle, up to the root: nothing reacts while it or an ancestor is disabled,
  // showing or hiding.
  bool IsEnabledChain() const;
  bool IsVisibleChain() const;
  // The cursor graphic for a screen point: the topmost visible widget with a cursor that
  // contains it.
  TGGraphic* CursorAt(TGVec2 point);
  // Whether `widget` is this widget or below it.
  bool Contains(const TGWidget* widget) const { return IsWithin(widget, this); }
  // The same, comparing addresses only, so `root` may be a widget a handler has just freed.
  static bool IsWithin(const TGWidget* widget, const TGWidget* root);

  // ---- fields

  std::string Name;
  float Left() const { return left_; }
  float Top() const { return top_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  // The z coordinate of the widget's translation; code sets it, files do not.
  float Depth = 0;
  int32_t UserValue() const { return userValue_; }
  bool Visible = true;
  bool AllowMouse = false;
  bool AllowDrag = false;
  bool Enabled() const { return enabled_; }
  bool AllowFocus = false;
  TGGraphic* Cursor() const { return cursor_; }
  void SetCursor(TGGraphic* graphic) { SetReference(cursor_, graphic); }
  TGAudio* ClickSound() const { return clickSound_; }
  void SetClickSound(TGAudio* sound) { SetReference(clickSound_, sound); }
  TGAudio* OverSound() const { return overSound_; }
  void SetOverSound(TGAudio* sound) { SetReference(overSound_, sound); }
  // Plays the current show or hide effect (owned).
  TGSymbol* EffectSymbol() const { return effectSymbol_; }
  bool CascadeEffect = true;
  // Graphics that code adds, drawn over the widget and its children (owned).
  TGGraphicCollection* Overlay() const { return overlay_; }
  bool FreeWhenHidden = false;
  bool ReleasePending = false;
  TGShowState ShowState() const { return showState_; }
  // Stored and copied; the engine gives it no meaning.
  bool Expanded = false;
  // Owned; none without an effect. Setting one frees the old.
  TGWidgetEffect* ShowEffect() const { return showEffect_; }
  TGWidgetEffect* HideEffect() const { return hideEffect_; }
  void SetShowEffect(TGWidgetEffect* effect);
  void SetHideEffect(TGWidgetEffect* effect);
  // Particles that belong to the widget, drawn over it in its space (owned); particles an
  // effect emitted live on here once the effect ends.
  TGParticleSystem* Particles() const { return particles_; }
  // Children are cut at this widget's screen rectangle.
  bool ClipChildren = false;
  // Multiplied into the device colour for this widget and everything below it.
  TGColor Color = 0xFFFFFFFF;
  bool UpdateWhenHidden = true;

  TGWidgetEvent OnBeforePaint, OnPaint, OnClick, OnDblClick, OnMouseMove, OnDrag, OnMouseEnter,
      OnMouseLeave, OnMouseWheelUp, OnMouseWheelDown;
  TGKeyEvent OnKeyDown, OnKeyUp, OnKeyPress;
  TGButtonEvent OnMouseUp, OnMouseDown, OnMouseDownEx;

 protected:
  // Sets the colour, fires OnBeforePaint, paints, draws the children (clipped with
  // ClipChildren), fires OnPaint and renders the overlay.
  void DrawWidget();
  // The own hit test of WidgetAt: the screen rectangle, refined by subclasses.
  virtual bool HitSelf(TGVec2 point);
  // ContainsPoint at the point relative to this widget's screen position, else the same
  // test of any child, topmost first.
  bool PointTest(TGVec2 point);
  // Fires a handler while the widget is enabled.
  void Fire(const TGWidgetEvent& event) {
    if (event && IsEnabledChain()) event(this);
  }
  // Plays a sound reference of this widget.
  void PlaySound(TGAudio* sound);

 private:
  friend class TGWidgetRef;
  friend class TGWidgetGuard;
  friend class TGWindow;
  friend class TGLiveWidget;
  void StartEffects(bool hide);
  // Ties the effect instance the symbol now plays to this widget.
  void BindEffect(TGGraphic* instance, bool hide);
  // A "ShowEffect" or "HideEffect" element's first "Animation" as an effect, or none.
  TGWidgetEffect* LoadEffect(TGResourceLibrary* library, const TGXMLNode& node, const char* kind);
  // Advances the effects of the subtree; true when every one has finished.
  bool AdvanceEffects(float deltaTime);
  void FinishShowOrHide();
  // Messages until the show state leaves `state` or nothing would ever end it.
  void WaitWhile(TGShowState state);
  // Every window from this widget up drops its references into this subtree; `quiet`
  // fires no events (destruction).
  void DropWindowReferences(bool quiet);
  void LoadChildren(TGResourceLibrary* library, const TGXMLNode& node);
  void ApplyLayoutAttributes(TGResourceLibrary* library, const TGXMLNode& node);
  void DrawChildren();

  TGWidget* parent_ = nullptr;
  std::vector<TGWidget*> children_;
  // Bumped by every change of the children list, so loops over it notice handlers that
  // change it.
  uint32_t childrenVersion_ = 0;
  std::shared_ptr<TGWidgetRef::Life> life_;
  TGWidgetGuard* guards_ = nullptr;
  bool destroying_ = false;
  float left_ = 0, top_ = 0, width_ = 100, height_ = 100;
  int32_t userValue_ = 0;
  bool enabled_ = true;
  TGShowState showState_ = wsIdle;
  TGRef<TGGraphic> cursor_;
  TGRef<TGAudio> clickSound_, overSound_;
  TGSymbol* effectSymbol_ = nullptr;
  TGGraphicCollection* overlay_ = nullptr;
  TGWidgetEffect* showEffect_ = nullptr;
  TGWidgetEffect* hideEffect_ = nullptr;
  TGParticleSystem* particles_ = nullptr;
};

// Calls `fn` on every widget of the subtree, a widget before its children.
void ForEachWidget(TGWidget* root, const std::function<void(TGWidget*)>& fn);

// Layout attribute limits: positions within +-kMaxLayoutCoordinate, sizes within
// 0..kMaxLayoutCoordinate.
inline constexpr float kMaxLayoutCoordinate = 100000.0f;
