/*
 * Loads a game object from an XML "Object" element, writes it back in a saved form, and keeps its
 * picture and hit area in step with its fields. Loading sorts each attribute three ways: a fixed
 * field (found by a one-probe hash table), a property the object's published class declares
 * (skipped here), or a string attribute kept in one packed block. The writer leaves out every
 * value equal to the default the loader applies, so a save and a load reproduce the object. The
 * symbol is made lazily, takes its graphic from the world library by URL, and keeps an animation's
 * elapsed time across release and re-creation. Each geometry setter ends in UpdateBounds, and the
 * object tracks the collections holding it so renames and destruction reach all of them.
 */
#include "game/world/game_object.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/random.h"
#include "engine/core/xml_writer.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "game/script/reflection.h"
#include "game/script/script_processor.h"
#include "game/world/game_object_collection.h"
#include "game/world/world_links.h"

namespace {

// The attributes an "Object" element loads into fields, in the order loading applies them.
// None of them is ever a string attribute, so the field stays the one truth when it changes
// after loading.
enum TField : uint8_t {
  fID, fGroupID, fBehaviorName, fBackPackBehaviorName, fLeft, fTop, fWidth, fHeight, fAngle,
  fColor, fGfxURL, fIconURL, fCursorURL, fBackPackCursorURL, fTakenURL, fVisible, fAllowMouse,
  fExtentHit, fIsTool, fIsForUncover, fShuffle, fFixed, fHidden, fHiddenBy, fHotSpot,
  fPickingSfx, fUsingSfx, fAddToHintList, fHintListCaption, fLockedInEditor, fSavedElapsedTime,
  fAlwaysClickable, fFullCursor, fTaken, kFieldCount
};
// Entry f is the attribute name of TField f, so this list and the enum must stay in the same
// order.
constexpr std::array<std::string_view, kFieldCount> kFieldAttributes = {
    "ID",          "GroupID",     "BehaviorName",   "BackPackBehaviorName", "Left",
    "Top",         "Width",       "Height",         "Angle",                "Color",
    "GfxURL",      "IconURL",     "CursorURL",      "BackPackCursorURL",    "TakenURL",
    "Visible",     "AllowMouse",  "ExtentHit",      "IsTool",               "IsForUncover",
    "Shuffle",     "Fixed",       "Hidden",         "HiddenBy",             "HotSpot",
    "PickingSfx",  "UsingSfx",    "AddToHintList",  "HintListCaption",      "LockedInEditor",
    "SavedElapsedTime", "AlwaysClickable", "FullCursor", "Taken"};

// The field an attribute name loads, or -1. A location file holds thousands of attributes, so
// each name is found with one probe of a table in which every field has a slot of its own
// (the hash is chosen so; a new field that collides fails to compile).
constexpr size_t kFieldSlots = 128;

// Mixes the length with the first, middle and last bytes. For "ID": 2*2 + 'I'(73)*5 + 'D'(68) +
// 'D'(68)*3 = 641, and 641 % 128 gives slot 1.
constexpr size_t FieldHash(std::string_view s) {
  // The byte reads below would index past an empty view. An empty name lands in slot 0, and
  // FieldOf's length check then rejects it, because no field name is empty.
  if (s.empty()) return 0;
  auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(s[i])); };
  return (s.size() * 2 + at(0) * 5 + at(s.size() / 2) + at(s.size() - 1) * 3) % kFieldSlots;
}

// Runs at compile time because kFieldTable is constexpr. A throw reached during constant
// evaluation makes the initializer ill-formed, which is how a colliding name stops the build.
constexpr std::array<int8_t, kFieldSlots> MakeFieldTable() {
  std::array<int8_t, kFieldSlots> slots{};
  // -1 marks a free slot. int8_t holds every field index, since there are 34 fields.
  for (int8_t& slot : slots) slot = -1;
  for (int f = 0; f < kFieldCount; ++f) {
    int8_t& slot = slots[FieldHash(kFieldAttributes[f])];
    if (slot >= 0) throw "two field attributes share a slot: change FieldHash";
    slot = static_cast<int8_t>(f);
  }
  return slots;
}
constexpr std::array<int8_t, kFieldSlots> kFieldTable = MakeFieldTable();
// 24 is the longest length SameShortBytes can compare.
static_assert(std::ranges::max(kFieldAttributes, {}, &std::string_view::size).size() <= 24);

// Whether n bytes agree (n at most 24): a few overlapping word compares instead of a loop or
// a library call, as attribute names are short and of every length.
bool SameShortBytes(const char* a, const char* b, size_t n) {
  auto word = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto half = [](const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  // Overlapping reads cover every byte without a loop. For n = 12 the words at 0..7 and 4..11 are
  // compared; for n = 5 the halves at 0..3 and 1..4; below 4 the bytes are compared one by one.
  // memcpy keeps unaligned reads well-defined.
  if (n >= 8) {
    uint64_t d = (word(a) ^ word(b)) | (word(a + n - 8) ^ word(b + n - 8));
    // Above 16 bytes the first and last words leave a gap in the middle. For n = 20 they cover
    // 0..7 and 12..19, and this word covers 8..15.
    if (n > 16) d |= word(a + 8) ^ word(b + 8);
    return d == 0;
  }
  if (n >= 4) return ((half(a) ^ half(b)) | (half(a + n - 4) ^ half(b + n - 4))) == 0;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A slot holds the only field that can hash there, so a name matches that field or nothing. The
// length check comes first, so the byte compare never reads past the shorter name.
int FieldOf(std::string_view name) {
  int f = kFieldTable[FieldHash(name)];
  if (f < 0 || kFieldAttributes[f].size() != name.size()) return -1;
  return SameShortBytes(kFieldAttributes[f].data(), name.data(), name.size()) ? f : -1;
}

bool Publishes(const TPublishedClass* cls, std::string_view name) {
  // A null class publishes nothing, so every non-field attribute then counts as a string
  // attribute.
  return cls && cls->IndexOfProperty(name) >= 0;
}

// Whether an attribute of the element is kept as a string attribute: it neither loads a field
// nor names a published property of the object's class.
bool IsStrAttr(const TPublishedClass* cls, std::string_view name) {
  return FieldOf(name) < 0 && !Publishes(cls, name);
}

// The rotation-only placement of a rectangle without graphic: origin and size play no part
// with the pivot at the top-left corner, so one probe serves every object.
TGGraphic& Probe() {
  static TGGraphic probe;
  return probe;
}

}  // namespace

// --- positions ------------------------------------------------------------------------------

void TGameObjectPositionList::AssignTo(TGObject* target) const {
  AssignTarget<TGameObjectPositionList>(target)->items_ = items_;
}

void TGameObjectPositionList::Check(int index) const {
  // Every indexed access goes through this check, so a bad index throws instead of reading outside
  // items_.
  if (index < 0 || index >= Count()) throw EngineError("Wrong position index");
}

void TGameObjectPositionList::Change(int index, const TGameObjectPosition& position) {
  Check(index);
  items_[index] = position;
}

void TGameObjectPositionList::Delete(int index) {
  Check(index);
  items_.erase(items_.begin() + index);
}

const TGameObjectPosition& TGameObjectPositionList::Items(int index) const {
  Check(index);
  return items_[index];
}

// --- the collections of an object -----------------------------------------------------------

int TGameObjectCollectionCollection::Add(TGameObjectCollection* item) {
  // Adding an item already present returns its old index, so an item is never held twice.
  int i = IndexOf(item);
  if (i >= 0) return i;
  // While more_ is empty the items live in local_. The first overflow copies local_ into more_, so
  // from then on more_ holds every item in order.
  if (more_.empty() && count_ < kLocal) {
    local_[count_] = item;
  } else {
    if (more_.empty()) more_.assign(local_, local_ + count_);
    more_.push_back(item);
  }
  // The new item's index is the old count.
  return count_++;
}

void TGameObjectCollectionCollection::Remove(TGameObjectCollection* item) {
  int i = IndexOf(item);
  // An item that is not held is ignored.
  if (i < 0) return;
  if (more_.empty()) {
    std::copy(local_ + i + 1, local_ + count_, local_ + i);
    // Clears the slot freed by the shift, so local_ keeps no stale pointer past count_.
    local_[count_ - 1] = nullptr;
  } else {
    more_.erase(more_.begin() + i);
    // count_ - 1 is the count after this removal. Once the items fit in local_ again they move
    // back, and the vector's memory is freed.
    if (count_ - 1 <= kLocal) {
      std::copy(more_.begin(), more_.end(), local_);
      more_.clear();
      more_.shrink_to_fit();
    }
  }
  --count_;
}

int TGameObjectCollectionCollection::IndexOf(const TGameObjectCollection* item) const {
  TGameObjectCollection* const* data = Data();
  for (int i = 0; i < count_; ++i)
    if (data[i] == item) return i;
  return -1;
}

TGameObjectCollection* TGameObjectCollectionCollection::Items(int i) const {
  Assert(i >= 0 && i < count_);
  return Data()[i];
}

// --- string attributes ----------------------------------------------------------------------

TGameObjectStrAttrs::Item TGameObjectStrAttrs::Iterator::operator*() const {
  // A record is a header holding the name and value lengths as two uint32_t, then the name bytes,
  // then the value bytes. The returned views point into the block, so any change to it can leave
  // them dangling.
  uint32_t n[2];
  std::memcpy(n, at_, kHeader);
  return {{at_ + kHeader, n[0]}, {at_ + kHeader + n[0], n[1]}};
}

TGameObjectStrAttrs::Iterator& TGameObjectStrAttrs::Iterator::operator++() {
  uint32_t n[2];
  std::memcpy(n, at_, kHeader);
  at_ += kHeader + n[0] + n[1];
  return *this;
}

// Appends without looking for the name; Set is the path that replaces or removes. A record costs
// kHeader plus the name and value lengths: "Foo" = "ab" takes kHeader + 5 bytes.
void TGameObjectStrAttrs::Add(std::string_view name, std::string_view value) {
  const uint32_t n[2] = {static_cast<uint32_t>(name.size()), static_cast<uint32_t>(value.size())};
  size_t at = block_.size();
  block_.resize(at + kHeader + name.size() + value.size());
  char* p = block_.data() + at;
  std::memcpy(p, n, kHeader);
  std::memcpy(p + kHeader, name.data(), name.size());
  std::memcpy(p + kHeader + name.size(), value.data(), value.size());
  ++count_;
}

// Linear scan for the first record with that name. It returns the record's byte offset, which Set
// uses to edit in place.
size_t TGameObjectStrAttrs::Locate(std::string_view name) const {
  for (auto it = begin(); it != end(); ++it)
    if ((*it).Name == name) return it.at_ - block_.data();
  return std::string::npos;
}

std::string_view TGameObjectStrAttrs::Value(std::string_view name) const {
  size_t at = Locate(name);
  // A missing name reads as an empty value. Set never stores an empty value, so through Set the
  // two cases are the same.
  return at == std::string::npos ? std::string_view() : (*Iterator(block_.data() + at)).Value;
}

void TGameObjectStrAttrs::Set(std::string_view name, std::string_view value) {
  size_t at = Locate(name);
  if (at == std::string::npos) {
    // Setting an absent name to empty stores nothing.
    if (!value.empty()) Add(name, value);
    return;
  }
  uint32_t n[2];
  std::memcpy(n, block_.data() + at, kHeader);
  // An empty value removes the whole record, header included.
  if (value.empty()) {
    block_.erase(at, kHeader + n[0] + n[1]);
    --count_;
    return;
  }
  // Replaces the value in place, then rewrites its length. Turning "ab" into "xyz" grows the
  // record by one byte, and the header's value length becomes 3.
  block_.replace(at + kHeader + n[0], n[1], value);
  n[1] = static_cast<uint32_t>(value.size());
  std::memcpy(block_.data() + at, n, kHeader);
}

// --- the object -----------------------------------------------------------------------------

TGameObject::TGameObject(TGObject* owner) : TGClonableObject(owner) {}

TGSymbol* TGameObject::Symbol() const {
  // Made on first use, even from const callers. It starts in the object's colour; SetColor keeps
  // it in step afterwards.
  if (!symbol_) {
    symbol_ = new TGSymbol(const_cast<TGameObject*>(this));
    symbol_->Color = color_;
  }
  return symbol_;
}

TGameObject::~TGameObject() {
  // Leave every list first, so none keeps a freed object.
  while (collections_.Count() > 0) {
    TGameObjectCollection* c = collections_.Items(collections_.Count() - 1);
    c->Unlink(c->IndexOf(this));
  }
}

void TGameObject::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGameObject>(target);
  // Assigning an object to itself changes nothing.
  if (t == this) return;
  // Goes through SetID, so the target's collections and published references follow the new ID.
  t->SetID(id_);
  // SetGfxURL drops the target's current graphic, so the new URL is resolved on next use.
  t->SetGfxURL(gfxURL_);
  t->CursorURL = CursorURL;
  t->BackPackCursorURL = BackPackCursorURL;
  t->TakenURL = TakenURL;
  t->BehaviorName = BehaviorName;
  t->BackPackBehaviorName = BackPackBehaviorName;
  t->GroupID = GroupID;
  t->rect_ = rect_;
  t->angle_ = angle_;
  // rect_ and angle_ are copied directly, so the bounds are computed once here.
  t->UpdateBounds();
  t->SetColor(color_);
  t->IconURL = IconURL;
  t->HotSpot = HotSpot;
  t->visible_ = visible_;
  t->AllowMouse = AllowMouse;
  t->ExtentHit = ExtentHit;
  t->IsTool = IsTool;
  t->Fixed = Fixed;
  t->Hidden = Hidden;
  t->IsForUncover = IsForUncover;
  t->Shuffle = Shuffle;
  t->FullCursor = FullCursor;
  // Copied as a field rather than through SetIsTaken, so copying registers no museum item.
  t->isTaken_ = isTaken_;
  t->AlwaysClickable = AlwaysClickable;
  t->HiddenBy = HiddenBy;
  t->PickingSfxURL = PickingSfxURL;
  t->UsingSfxURL = UsingSfxURL;
  t->AddToHintList = AddToHintList;
  t->HintListCaption = HintListCaption;
  t->LockedInEditor = LockedInEditor;
  // savedElapsed_ is not among the copied values.
  positions_.AssignTo(&t->positions_);
  t->strAttrs_ = strAttrs_;
}

void TGameObject::LoadFromXML(const TGXMLNode& node) {
  // One walk over the attributes finds each field's attribute and collects the string
  // attributes; the fields are then set in the order of the table above.
  std::array<int, kFieldCount> at;
  at.fill(-1);
  const TPublishedClass* cls = nullptr;
  bool clsKnown = false;
  TGameObjectStrAttrs strAttrs;
  // If an attribute name repeats, a field takes its last occurrence. String attributes keep both,
  // and lookups then find the first.
  for (int i = 0; i < node.AttributeCount(); ++i) {
    std::string_view name = node.AttributeName(i);
    int f = FieldOf(name);
    if (f >= 0) {
      at[f] = i;
      continue;
    }
    // The published class is looked up only once, and only if some attribute is not a field.
    if (!clsKnown) {
      cls = PublishedClassOf(this);
      clsKnown = true;
    }
    if (!Publishes(cls, name)) strAttrs.Add(name, node.AttributeText(i));
  }
  auto required = [&](TField f) {
    // ID, Left, Top, Width and Height must be present; the other fields fall back to defaults.
    if (at[f] < 0) throw EngineErrorFmt("Attribute \"%s\" not found", kFieldAttributes[f]);
    return at[f];
  };
  // Texts are copied straight from the element; a field that is empty stays untouched.
  auto load = [&](std::string& field, TField f) {
    // An absent attribute clears the field, so a value from an earlier load does not survive.
    if (at[f] >= 0)
      field.assign(node.AttributeText(at[f]));
    else if (!field.empty())
      field.clear();
  };
  // Visible, IsForUncover and Shuffle default to true and the other flags to false. These are the
  // values the writer leaves out.
  auto flag = [&](TField f, bool def) { return at[f] < 0 ? def : node.AttributeBool(at[f]); };

  std::string_view id = node.AttributeText(required(fID));
  if (id_.empty() && collections_.Count() == 0)
    id_.assign(id);  // a new object: there is nothing to rename
  else if (id != id_)
    SetID(std::string(id));
  load(GroupID, fGroupID);
  load(BehaviorName, fBehaviorName);
  load(BackPackBehaviorName, fBackPackBehaviorName);
  float left = node.AttributeFloat(required(fLeft));
  float top = node.AttributeFloat(required(fTop));
  float width = node.AttributeFloat(required(fWidth));
  float height = node.AttributeFloat(required(fHeight));
  // Left 10 and Width 30 give Right 40.
  rect_ = {left, top, left + width, top + height};
  angle_ = at[fAngle] < 0 ? 0.0f : node.AttributeFloat(at[fAngle]);
  // Placed before the graphic changes, as the setters of the rectangle would have placed it.
  UpdateBounds();
  SetColor(at[fColor] < 0 ? 0xFFFFFFFF : node.AttributeCardinal(at[fColor]));
  load(gfxURL_, fGfxURL);
  // Drops the graphic resolved from the old URL, so the next EnsureInstance resolves the new one.
  if (symbol_ && symbol_->Graphic()) symbol_->SetGraphic(nullptr);
  load(IconURL, fIconURL);
  load(CursorURL, fCursorURL);
  load(BackPackCursorURL, fBackPackCursorURL);
  load(TakenURL, fTakenURL);
  visible_ = flag(fVisible, true);
  AllowMouse = flag(fAllowMouse, false);
  ExtentHit = flag(fExtentHit, false);
  IsTool = flag(fIsTool, false);
  IsForUncover = flag(fIsForUncover, true);
  Shuffle = flag(fShuffle, true);
  Fixed = flag(fFixed, false);
  Hidden = flag(fHidden, false);
  load(HiddenBy, fHiddenBy);
  HotSpot = flag(fHotSpot, false);
  load(PickingSfxURL, fPickingSfx);
  load(UsingSfxURL, fUsingSfx);
  AddToHintList = flag(fAddToHintList, false);
  load(HintListCaption, fHintListCaption);
  LockedInEditor = flag(fLockedInEditor, false);
  // Kept until CreateGfxInstance hands it to the new animation.
  savedElapsed_ = at[fSavedElapsedTime] < 0 ? 0 : node.AttributeInt(at[fSavedElapsedTime]);
  AlwaysClickable = flag(fAlwaysClickable, false);
  FullCursor = flag(fFullCursor, false);
  // Through the setter, so a taken object is registered as a museum item.
  SetIsTaken(flag(fTaken, false));
  positions_.Clear();
  // Left, Top, Width and Height are read without defaults. A missing Angle becomes 0 and a missing
  // Color gets the same default as the object.
  for (TGXMLNode* p : node.Children("Position")) {
    TGameObjectPosition pos;
    pos.Left = p->GetFloat("Left");
    pos.Top = p->GetFloat("Top");
    pos.Width = p->GetFloat("Width");
    pos.Height = p->GetFloat("Height");
    pos.Angle = p->GetFloat("Angle", 0);
    pos.Color = p->GetCardinal("Color", 0xFFFFFFFF);
    positions_.Add(pos);
  }
  // String attributes are swapped in only after every field is set.
  strAttrs_ = std::move(strAttrs);
}

TGXMLNode* TGameObject::SaveToXML() {
  TGXMLWriter out;
  WriteXML(out);
  // The writer's text is parsed back into a node. The unique_ptr frees it if parsing throws; on
  // success the caller owns it.
  auto node = std::make_unique<TGXMLNode>();
  node->LoadFromString(out.Take());
  return node.release();
}

void TGameObject::WriteSavedXML(TGXMLWriter& out) const {
  auto text = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) out.SetText(name, value);
  };
  auto flag = [&](std::string_view name, bool value) {
    if (value) out.SetBool(name, true);
  };
  out.Open("Object");
  out.SetText("ID", id_);
  text("GroupID", GroupID);
  text("BehaviorName", BehaviorName);
  text("BackPackBehaviorName", BackPackBehaviorName);
  out.SetFloat("Left", Left());
  out.SetFloat("Top", Top());
  out.SetFloat("Width", Width());
  out.SetFloat("Height", Height());
  if (angle_ != 0) out.SetFloat("Angle", angle_);
  if (color_ != 0xFFFFFFFF) out.SetCardinal("Color", color_);
  text("GfxURL", gfxURL_);
  // Whenever LacksToolIcon() holds, GfxURL doubles as the icon URL in the saved form.
  text("IconURL", LacksToolIcon() ? gfxURL_ : IconURL);
  text("CursorURL", CursorURL);
  text("BackPackCursorURL", BackPackCursorURL);
  text("TakenURL", TakenURL);
  if (!visible_) out.SetBool("Visible", false);
  flag("AllowMouse", AllowMouse);
  flag("ExtentHit", ExtentHit);
  flag("IsTool", IsTool);
  if (!IsForUncover) out.SetBool("IsForUncover", false);
  if (!Shuffle) out.SetBool("Shuffle", false);
  flag("Fixed", Fixed);
  flag("Hidden", Hidden);
  text("HiddenBy", HiddenBy);
  flag("HotSpot", HotSpot);
  text("PickingSfx", PickingSfxURL);
  text("UsingSfx", UsingSfxURL);
  flag("AddToHintList", AddToHintList);
  flag("AlwaysClickable", AlwaysClickable);
  text("HintListCaption", HintListCaption);
  flag("LockedInEditor", LockedInEditor);
  flag("FullCursor", FullCursor);
  // A running animation reports its live time; otherwise the time saved at release is written, and
  // only if positive.
  int32_t elapsed = ElapsedTime();
  if (elapsed > 0) out.SetInt("SavedElapsedTime", elapsed);
  flag("Taken", isTaken_);
  for (auto [name, value] : strAttrs_)
    if (!value.empty() && FieldOf(name) < 0) out.SetNamedText(name, value);
  for (int i = 0; i < positions_.Count(); ++i) {
    const TGameObjectPosition& p = positions_.Items(i);
    out.Open("Position");
    out.SetFloat("Left", p.Left);
    out.SetFloat("Top", p.Top);
    out.SetFloat("Width", p.Width);
    out.SetFloat("Height", p.Height);
    if (p.Angle != 0) out.SetFloat("Angle", p.Angle);
    if (p.Color != 0xFFFFFFFF) out.SetCardinal("Color", p.Color);
    out.Close();
  }
  out.Close();
}

// Rebuilds only the string attributes from the element; fields and positions stay as they are.
void TGameObject::FillStrAttrs(const TGXMLNode& node) {
  strAttrs_.Clear();
  const TPublishedClass* cls = PublishedClassOf(this);
  for (int i = 0; i < node.AttributeCount(); ++i)
    if (IsStrAttr(cls, node.AttributeName(i))) strAttrs_.Add(node.AttributeName(i), node.AttributeText(i));
}

std::string TGameObject::GetStrAttr(std::string_view name) const {
  return std::string(strAttrs_.Value(name));
}

void TGameObject::SetStrAttr(std::string_view name, std::string_view value) {
  // Refused here, where the script asks, rather than when the object is saved.
  if (!IsXMLName(name))
    throw EngineErrorFmt("Invalid string attribute name \"%s\": use letters, digits, \"_\", \".\" and \"-\", "
                         "starting with a letter or \"_\"",
                         name);
  // An empty value removes the attribute.
  strAttrs_.Set(name, value);
}

// Null when there is no URL, no library, no entry under the URL, or an entry that is not a
// graphic.
TGGraphic* TGameObject::ResolveGraphic() const {
  TGResourceLibrary* library = WorldLibrary();
  if (gfxURL_.empty() || !library) return nullptr;
  int i = library->IndexOf(gfxURL_);
  return i < 0 ? nullptr : dynamic_cast<TGGraphic*>(library->Items(i));
}

bool TGameObject::InstanceIsAnimation() const {
  return symbol_ && symbol_->Instance() && AnimationLinks().IsAnimation(symbol_->Instance());
}

void TGameObject::CreateGfxInstance() {
  TGGraphic* graphic = ResolveGraphic();
  // When the graphic is already in place nothing changes, and savedElapsed_ stays for a later
  // instance.
  if (graphic == Symbol()->Graphic()) return;
  symbol_->SetGraphic(graphic);
  // The placement depends on the graphic's size, so the bounds are recomputed for the new graphic.
  UpdateBounds();
  if (TGGraphic* instance = symbol_->Instance()) {
    if (auto* sprite = dynamic_cast<TGSprite*>(instance)) {
      // The texture handle is fetched only when a graphics device exists; other instances are made
      // resident instead.
      if (GraphicsDevice()) sprite->Texture().GetHandle();
    } else {
      AnimationLinks().MakeResident(instance);
    }
    if (savedElapsed_ > 0 && AnimationLinks().IsAnimation(instance))
      AnimationLinks().SetElapsed(instance, savedElapsed_);
  }
  // Cleared in every case, so a saved time is applied to one instance at most.
  savedElapsed_ = 0;
}

void TGameObject::ReleaseGfxInstance() {
  // Keeps the animation's time before the graphic is dropped, so the next CreateGfxInstance
  // resumes from it.
  if (InstanceIsAnimation()) savedElapsed_ = AnimationLinks().Elapsed(symbol_->Instance());
  if (symbol_) symbol_->SetGraphic(nullptr);
}

int32_t TGameObject::ElapsedTime() const {
  return InstanceIsAnimation() ? AnimationLinks().Elapsed(symbol_->Instance()) : savedElapsed_;
}

void TGameObject::EnsureInstance() {
  if (!Symbol()->Graphic()) CreateGfxInstance();
}

void TGameObject::Draw() {
  if (!visible_) return;
  EnsureInstance();
  // The instance can still be null when no graphic resolves; then nothing is drawn.
  if (symbol_->Instance()) symbol_->Render();
}

void TGameObject::Update(int32_t interval) {
  if (visible_) {
    EnsureInstance();
    // interval is in milliseconds: 16 becomes 0.016 seconds.
    symbol_->Update(interval / 1000.0f);
  } else if (AllowMouse) {
    EnsureInstance();
    symbol_->Update(0);
  }
}

bool TGameObject::Hit(TGVec2 point) {
  // Without ExtentHit the hit test is the graphic's own.
  if (!ExtentHit) {
    EnsureInstance();
    return symbol_->HitTest({point.x, point.y, 0});
  }
  // Turns the point back by the angle around the top-left corner, so the unrotated rectangle can
  // be tested. Angles within 0.0001 of zero count as unrotated. Edges count as hits.
  if (std::fabs(angle_) > 0.0001f) point = RotatePoint(point, {rect_.Left, rect_.Top}, -angle_);
  return point.x >= rect_.Left && point.x <= rect_.Right && point.y >= rect_.Top &&
         point.y <= rect_.Bottom;
}

void TGameObject::RandomizePosition() {
  // No stored positions leaves the object where it is.
  if (positions_.Count() == 0) return;
  const TGameObjectPosition& p = positions_.Items(Random(positions_.Count()));
  SetLeft(p.Left);
  SetTop(p.Top);
  SetWidth(p.Width);
  SetHeight(p.Height);
  SetAngle(p.Angle);
  SetColor(p.Color);
}

void TGameObject::AdjustExtent() {
  // Sizes the rectangle to the graphic; without a graphic the size is kept.
  if (TGGraphic* g = ResolveGraphic()) {
    SetWidth(g->Size().x);
    SetHeight(g->Size().y);
  }
}

void TGameObject::RestartAnimation() {
  if (InstanceIsAnimation()) AnimationLinks().SetElapsed(symbol_->Instance(), 0);
}

void TGameObject::SetID(const std::string& id) {
  if (id == id_) return;
  std::string old = id_;
  // Every list must take the new name before any changes, so a refusal changes nothing.
  for (int i = 0; i < collections_.Count(); ++i) {
    TGameObjectCollection* c = collections_.Items(i);
    Assert(c->CanRename(c->IndexOf(this), id));
  }
  // Renames from the last collection to the first.
  for (int i = collections_.Count() - 1; i >= 0; --i) {
    TGameObjectCollection* c = collections_.Items(i);
    c->Rename(c->IndexOf(this), id);
  }
  id_ = id;
  // Published references are renamed from the old ID to the new one.
  RenamePublished(this, old, id);
}

void TGameObject::SetLeft(float v) {
  // Keeps the width. With Left 10 and Width 30, SetLeft(50) gives Right 80.
  float w = Width();
  rect_.Left = v;
  rect_.Right = v + w;
  UpdateBounds();
}

void TGameObject::SetTop(float v) {
  float h = Height();
  rect_.Top = v;
  rect_.Bottom = v + h;
  UpdateBounds();
}

void TGameObject::SetWidth(float v) {
  // A negative width is allowed; UpdateBounds orders the edges.
  rect_.Right = rect_.Left + v;
  UpdateBounds();
}

void TGameObject::SetHeight(float v) {
  rect_.Bottom = rect_.Top + v;
  UpdateBounds();
}

void TGameObject::SetAngle(float v) {
  angle_ = v;
  UpdateBounds();
}

void TGameObject::UpdateBounds() {
  std::array<TGVec3, 4> corners;
  TGMatrix m;
  TGGraphic* g = gfxURL_.empty() ? nullptr : ResolveGraphic();
  if (g && g->Size().x != 0 && g->Size().y != 0) {
    // Scales the graphic to fill the rectangle. A 200-wide rectangle over a 100-wide graphic gives
    // an x scale of 2.
    Symbol()->SetPlacement(rect_.Left, rect_.Top, 0, 0, angle_, Width() / g->Size().x,
                          Height() / g->Size().y);
    m = symbol_->Transform();
    // The graphic's own box, from its origin, is what the transform maps.
    TGVec3 o = g->Origin, s = g->Size();
    corners = {TGVec3{o.x, o.y, 0}, TGVec3{o.x + s.x, o.y, 0}, TGVec3{o.x, o.y + s.y, 0},
               TGVec3{o.x + s.x, o.y + s.y, 0}};
  } else if (angle_ == 0) {
    // Unrotated: the rectangle is its own box (most objects).
    float right = rect_.Left + Width(), bottom = rect_.Top + Height();
    // min and max order the edges. Left 10 with Width -4 gives bounds from 6 to 10.
    bounds_ = {std::min(rect_.Left, right), std::min(rect_.Top, bottom), std::max(rect_.Left, right),
               std::max(rect_.Top, bottom)};
    return;
  } else {
    // Rotation about the top-left corner at unit scale, applied to the plain rectangle.
    m = Probe().DrawMatrix(rect_.Left, rect_.Top, 0, 0, angle_, 1, 1);
    float w = Width(), h = Height();
    corners = {TGVec3{0, 0, 0}, TGVec3{w, 0, 0}, TGVec3{0, h, 0}, TGVec3{w, h, 0}};
  }
  TGVec3 first = TransformPoint(m, corners[0]);
  // Starts from a real corner, so the min and max below need no sentinel values.
  bounds_ = {first.x, first.y, first.x, first.y};
  for (const TGVec3& c : corners) {
    TGVec3 p = TransformPoint(m, c);
    bounds_.Left = std::min(bounds_.Left, p.x);
    bounds_.Top = std::min(bounds_.Top, p.y);
    bounds_.Right = std::max(bounds_.Right, p.x);
    bounds_.Bottom = std::max(bounds_.Bottom, p.y);
  }
}

void TGameObject::SetVisible(bool v) {
  bool hiding = visible_ && !v;
  visible_ = v;
  // Only hiding an animated object rebuilds the symbol. CreateGfxInstance makes the new symbol
  // through Symbol() and restores the time saved by ReleaseGfxInstance.
  if (hiding && InstanceIsAnimation()) {
    // A fresh symbol for the hidden object, running on at the time it was hidden, in the
    // object's colour.
    ReleaseGfxInstance();
    delete symbol_;
    symbol_ = nullptr;
    CreateGfxInstance();
  }
  // A zero-time update makes the instance if the object is visible or takes the mouse.
  Update(0);
}

void TGameObject::SetColor(uint32_t v) {
  color_ = v;
  // Without a symbol, Symbol() applies color_ when it creates one.
  if (symbol_) symbol_->Color = v;
}

void TGameObject::SetGfxURL(const std::string& url) {
  gfxURL_ = url;
  if (symbol_ && symbol_->Graphic()) symbol_->SetGraphic(nullptr);
}

void TGameObject::SetIsTaken(bool v) {
  // Only setting true registers the ID; clearing the flag leaves the museum entry.
  if (v) GameLinks().AddMuseumItem(id_);
  isTaken_ = v;
}
