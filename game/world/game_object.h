// Game objects: everything the player can see or click in a scene, the backpack's tools, the
// cursor's "Pointer".
//
// An object has a game-wide unique ID (compared without regard to case), a rectangle on the
// 800 x 600 screen that may be rotated about its top-left corner, an optional graphic by URL,
// the flags the behaviours and the game screen read, and free-form string attributes that
// designers add in location files. Every object the game loads is owned by the global
// registry; locations and the backpack only list them (game_object_collection.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/xml_node.h"

class TGGraphic;
class TGSymbol;
class TGXMLWriter;
class TGameObject;
class TGameObjectCollection;

// One alternative placement.
struct TGameObjectPosition {
  float Left = 0, Top = 0, Width = 0, Height = 0;
  float Angle = 0;
  uint32_t Color = 0xFFFFFFFF;
  friend bool operator==(const TGameObjectPosition&, const TGameObjectPosition&) = default;
};

class TGameObjectPositionList : public TGClonableObject {
 public:
  using TGClonableObject::TGClonableObject;
  TGClonableObject* Create(TGObject* owner) const override {
    return new TGameObjectPositionList(owner);
  }
  void AssignTo(TGObject* target) const override;

  void Add(const TGameObjectPosition& position) { items_.push_back(position); }
  // Each indexed access fails with "Wrong position index" outside 0..Count-1.
  void Change(int index, const TGameObjectPosition& position);
  void Delete(int index);
  const TGameObjectPosition& Items(int index) const;
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  void Check(int index) const;
  std::vector<TGameObjectPosition> items_;
};

// The collections an object is listed in, without duplicates.
class TGameObjectCollectionCollection : public TGObject {
 public:
  using TGObject::TGObject;
  // Returns the existing index when already present.
  int Add(TGameObjectCollection* item);
  void Remove(TGameObjectCollection* item);
  int IndexOf(const TGameObjectCollection* item) const;
  int Count() const { return count_; }
  TGameObjectCollection* Items(int i) const;

 private:
  TGameObjectCollection* const* Data() const { return more_.empty() ? local_ : more_.data(); }
  // An object is in a few lists at most (its location, the registry, the backpack): those
  // need no heap block. More move to `more_`.
  static constexpr int kLocal = 4;
  TGameObjectCollection* local_[kLocal] = {};
  std::vector<TGameObjectCollection*> more_;
  int count_ = 0;
};

// An object's free-form string attributes in the order they were added: each a record of
// the two lengths, the name and the value, one after another in one block, so the few an
// object loads with cost one allocation rather than a list and a text each.
class TGameObjectStrAttrs {
 public:
  struct Item {
    std::string_view Name, Value;
  };
  class Iterator {
   public:
    Item operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    friend class TGameObjectStrAttrs;
    explicit Iterator(const char* at) : at_(at) {}
    const char* at_;
  };
  Iterator begin() const { return Iterator(block_.data()); }
  Iterator end() const { return Iterator(block_.data() + block_.size()); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Appends without looking for the name.
  void Add(std::string_view name, std::string_view value);
  // Empty when absent.
  std::string_view Value(std::string_view name) const;
  // Replaces the value of the name, or appends; an empty value removes the name.
  void Set(std::string_view name, std::string_view value);
  void Clear() {
    block_.clear();
    count_ = 0;
  }

 private:
  static constexpr size_t kHeader = 2 * sizeof(uint32_t);
  // The offset of the record of the name, or npos.
  size_t Locate(std::string_view name) const;
  std::string block_;
  uint32_t count_ = 0;
};

// A handler with (object, button), set by compiled location classes.
struct TGameObjectMouseEvent {
  void (*Proc)(TGObject* receiver, TGameObject* object, int32_t button) = nullptr;
  TGObject* Receiver = nullptr;
  explicit operator bool() const { return Proc != nullptr; }
  void operator()(TGameObject* object, int32_t button) const { Proc(Receiver, object, button); }
};

class TGameObject : public TGClonableObject {
 public:
  explicit TGameObject(TGObject* owner = nullptr);
  ~TGameObject() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGameObject(owner); }
  // Copies everything the object's file holds, its positions and its string attributes; the
  // graphic through SetGfxURL. The target keeps its own collections and graphic instance.
  void AssignTo(TGObject* target) const override;

  // Reads an "Object" element: the attributes, then the positions, then the string
  // attributes. A missing "ID", "Left", "Top", "Width" or "Height" aborts the load.
  void LoadFromXML(const TGXMLNode& node);
  // A new "Object" element the caller owns.
  TGXMLNode* SaveToXML();
  // The same element, written out. A tool shows its own picture in the item list unless it
  // names another: writing the object fills its icon in.
  void WriteXML(TGXMLWriter& out) {
    WriteSavedXML(out);
    FillToolIcon();
  }
  bool LacksToolIcon() const { return IsTool && IconURL.empty(); }
  void FillToolIcon() {
    if (LacksToolIcon()) IconURL = gfxURL_;
  }
  // The element with the icon as filling it in gives, without filling it in: it only reads
  // the object, so a save writes it on another thread while the game's thread waits.
  void WriteSavedXML(TGXMLWriter& out) const;
  // Rebuilds the string attributes from every attribute of the element that neither names a
  // published property nor loads a field.
  void FillStrAttrs(const TGXMLNode& node);
  // Empty when absent; setting an empty value removes the attribute.
  std::string GetStrAttr(std::string_view name) const;
  void SetStrAttr(std::string_view name, std::string_view value);
  const TGameObjectStrAttrs& StrAttrs() const { return strAttrs_; }

  // The graphic instance: bound on demand (drawing, updating, hit tests), released with its
  // animation time kept.
  void CreateGfxInstance();
  void ReleaseGfxInstance();
  // The graphic GfxURL names through the world's resource library, or none.
  TGGraphic* ResolveGraphic() const;
  void Draw();
  virtual void Update(int32_t interval);
  void DoUpdate(int32_t interval) { Update(interval); }
  // Hit test at a screen point: the graphic's pixels, or with ExtentHit the (rotated)
  // rectangle, edges included.
  bool Hit(TGVec2 point);
  void RandomizePosition();
  void AdjustExtent();
  void RestartAnimation();
  // The animation time the instance runs at (the kept time while released).
  int32_t ElapsedTime() const;

  // The ID; setting it renames the object in every collection that lists it and in the
  // scripts' "O".
  const std::string& ID() const { return id_; }
  void SetID(const std::string& id);

  float Left() const { return rect_.Left; }
  float Top() const { return rect_.Top; }
  float Width() const { return rect_.Right - rect_.Left; }
  float Height() const { return rect_.Bottom - rect_.Top; }
  void SetLeft(float v);
  void SetTop(float v);
  void SetWidth(float v);
  void SetHeight(float v);
  const TGRectF& Rect() const { return rect_; }
  float Angle() const { return angle_; }
  void SetAngle(float v);
  // The axis-aligned box around the rotated rectangle.
  const TGRectF& Bounds() const { return bounds_; }
  void UpdateBounds();

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t v);
  const std::string& GfxURL() const { return gfxURL_; }
  void SetGfxURL(const std::string& url);
  bool IsTaken() const { return isTaken_; }
  void SetIsTaken(bool v);

  // The symbol that draws the object; made on first use (loading a scene makes hundreds of
  // objects, most of them drawn only later).
  TGSymbol* Symbol() const;
  TGameObjectPositionList* Positions() const { return &positions_; }
  TGameObjectCollectionCollection* Collections() const { return &collections_; }

  bool HotSpot = false;
  std::string BehaviorName;
  std::string IconURL;
  std::string CursorURL;
  bool AllowMouse = false;
  bool ExtentHit = false;
  std::string GroupID;
  std::string BackPackBehaviorName;
  bool AddToHintList = false;
  std::string HintListCaption;
  std::string BackPackCursorURL;
  bool IsTool = false;
  bool Fixed = false;
  bool Hidden = false;
  TGameObjectMouseEvent OnMouseDown;
  std::string PickingSfxURL;
  std::string UsingSfxURL;
  bool IsForUncover = true;
  bool Shuffle = true;
  std::string HiddenBy;
  TGameObjectMouseEvent OnMouseUp;
  bool LockedInEditor = false;
  bool FullCursor = false;
  std::string TakenURL;
  bool AlwaysClickable = false;
  // Not saved; set only by compiled location logic.
  bool RefusalSilenced = false;

 private:
  friend class TGameObjectCollection;
  bool InstanceIsAnimation() const;
  // Binds the graphic when the symbol has none yet.
  void EnsureInstance();

  std::string id_;
  TGRectF rect_;
  TGRectF bounds_;
  float angle_ = 0;
  bool visible_ = false;
  uint32_t color_ = 0xFFFFFFFF;
  std::string gfxURL_;
  bool isTaken_ = false;
  int32_t savedElapsed_ = 0;
  TGameObjectStrAttrs strAttrs_;
  // Owned parts. The lists live inside the object (a scene makes hundreds of objects at once);
  // as children of the object they leave it when they go, before the object's base does.
  mutable TGameObjectCollectionCollection collections_{this};
  mutable TGameObjectPositionList positions_{this};
  mutable TGSymbol* symbol_ = nullptr;
};

class TScriptProcessor;

// Publishes the game object classes to the scripts (once).
void PublishGameObjectClasses();
// Publishes the world's classes and gives the processor its "UndefinedObject" placeholder.
void PrepareWorldScripting(TScriptProcessor& processor);
