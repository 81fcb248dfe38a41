// Nodes, their attributes and their child lists. Reading is in xml_read.cpp, writing in
// xml_write.cpp.
#include "engine/core/xml_node.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/text.h"
#include "engine/core/xml_syntax.h"

namespace {

// Bits of Attribute::flags. Zero means the typed views have not been parsed; SetAttributeText
// clears the flags, so the next typed read parses the text again unless a setter refills the views
// itself.
enum : uint8_t {
  kViewsReady = 1,  // asFloat, asInteger, asCardinal and kBoolean hold the text's views
  kBoolean = 2,     // the boolean view
};

// The absolute value when it is below 2^32, else 0xFFFFFFFF: "-7" reads as 7.
uint32_t CardinalOf(int64_t v) {
  // Negating INT64_MIN would overflow, so it becomes INT64_MAX, which then maps to 0xFFFFFFFF. For
  // example, -7 gives 7, and 5000000000 gives 0xFFFFFFFF.
  if (v < 0) v = v == INT64_MIN ? INT64_MAX : -v;
  return v <= 0xFFFFFFFFll ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
}

// Integer parse that also tells whether the text was hexadecimal.
bool ParseInteger(std::string_view text, int64_t& value, bool& hex) {
  // Hex is detected on the trimmed text after at most one sign, so "$1F", "0x1F" and "-0X10" all
  // count as hexadecimal.
  if (!TryParseInt64(text, value)) return false;
  std::string_view t = Trim(text);
  size_t p = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  hex = p < t.size() &&
        (t[p] == '$' || (t.size() > p + 1 && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')));
  return true;
}

// Whether a text can be a number, "True" or "False" at all: most attribute texts (names,
// URLs) are not, and skip every parse.
bool MayHoldValue(std::string_view t) {
  // Only the first non-blank character decides. Empty or all-blank text gives false; "fast" passes
  // because of its 'f', and the slow parse then yields zeros.
  for (char c : t) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ',' || c == '$' ||
           c == 't' || c == 'T' || c == 'f' || c == 'F';
  }
  return false;
}

struct Views {
  bool boolean = false;
  float real = 0;
  int32_t integer = 0;
  uint32_t cardinal = 0;
};

// The texts most attributes hold, read without the general parsers: a short decimal integer
// with nothing around it, "True" and "False". Gives false for anything else.
bool ParseCommonViews(std::string_view t, Views& v) {
  // The exact-case "True" and "False" set only the boolean; real, integer and cardinal stay 0.
  if (t == "True" || t == "False") {
    v.boolean = t[0] == 'T';
    return true;
  }
  size_t p = !t.empty() && t[0] == '-' ? 1 : 0;
  // Nine digits at most keep n below 10^9, so n * 10 + d never overflows int32. Empty text, a lone
  // "-" and "+5" fall through to ParseViews.
  if (t.size() == p || t.size() - p > 9) return false;
  int32_t n = 0;
  for (size_t i = p; i < t.size(); ++i) {
    // The unsigned subtraction wraps for characters below '0', so one comparison rejects both
    // sides of the digit range.
    unsigned d = static_cast<unsigned char>(t[i]) - '0';
    if (d > 9) return false;
    n = n * 10 + static_cast<int32_t>(d);
  }
  // n holds the magnitude, so "-7" gets cardinal 7, matching CardinalOf.
  v.cardinal = static_cast<uint32_t>(n);
  v.integer = p ? -n : n;
  v.real = static_cast<float>(v.integer);
  // "-0" reads as false.
  v.boolean = n != 0;
  return true;
}

Views ParseViews(std::string_view t) {
  Views v;
  // When the fast path fails and the text cannot start a value, every view stays zero.
  if (ParseCommonViews(t, v) || !MayHoldValue(t)) return v;
  int64_t v64 = 0;
  bool hex = false;
  bool isInt64 = ParseInteger(t, v64, hex);
  // Hex texts up to 0xFFFFFFFF count as 32-bit, so "0xFFFFFFFF" gives integer -1 through the
  // uint32 cast.
  bool isInt32 = isInt64 && ((v64 >= INT32_MIN && v64 <= INT32_MAX) ||
                             (hex && v64 >= 0 && v64 <= 0xFFFFFFFFll));
  v.integer = isInt32 ? static_cast<int32_t>(static_cast<uint32_t>(v64)) : 0;
  // This second check catches spellings such as "true" that the exact-case fast path did not take.
  if (SameText(t, "True"))
    v.boolean = true;
  else if (SameText(t, "False"))
    v.boolean = false;
  else
    v.boolean = isInt32 && v.integer != 0;
  // Decimal integers take their float straight from the 64-bit value. Hex texts and non-integers
  // go through TryParseFloat, and the float is 0 when that fails.
  if (isInt32 && !hex)
    v.real = static_cast<float>(v64);
  else if (!TryParseFloat(t, v.real))
    v.real = 0;
  // The cardinal comes from the full 64-bit value: "5000000000" gives integer 0 but cardinal
  // 0xFFFFFFFF.
  v.cardinal = isInt64 ? CardinalOf(v64) : 0;
  return v;
}

// Only a text that holds a space is parsed; any other text gives a default TGVec3.
TGVec3 Vec3Of(std::string_view t) {
  TGVec3 v;
  if (t.find(' ') != std::string_view::npos) ParseVec3(t, v);
  return v;
}

}  // namespace

[[noreturn]] void xml_syntax::InvalidName(std::string_view what, std::string_view name) {
  throw EGXMLError(Format("Invalid XML %s name \"%s\"", what, name), TGSourceLocation::current());
}

// --- Child lists ---

TGClonableCollection* TGXMLCollection::Create(TGObject* owner) const {
  return new TGXMLCollection(owner);
}

void TGXMLCollection::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGXMLCollection>(target);
  TGClonableCollection::AssignTo(t);
  t->Name = Name;
}

int TGXMLCollection::Add(TGObject* obj) {
  // The shared nil list from NilXMLCollection must stay empty.
  Assert(!nil_);
  return TGClonableCollection::Add(obj);
}

void TGXMLCollection::Insert(int index, TGObject* obj) {
  Assert(!nil_);
  TGClonableCollection::Insert(index, obj);
}

TGXMLCollection& NilXMLCollection() {
  static TGXMLCollection nil(nullptr, "nil");
  // The static initialiser runs once, so nil_ is set on the first call and stays set.
  static bool marked = (nil.nil_ = true);
  (void)marked;
  return nil;
}

bool TGXMLCollectionEnumerator::MoveNext() {
  // position_ starts at -1, so an empty list gives false at once; with three nodes the positions
  // are 0, 1 and 2, and then false.
  if (position_ >= collection_.Count() - 1) return false;
  ++position_;
  return true;
}

// --- Nodes ---

TGXMLNode::~TGXMLNode() {
  // Attribute stores go first; the records themselves may live in the arena released below.
  FreeAttributes();
  // The child lists are children: TGObject's destructor frees them. Those made in the arena
  // hold it until then.
  if (arena_) arena_->Release();
}

void TGXMLNode::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGXMLNode>(target);
  // Without this guard, Clear would wipe the source before it is copied.
  if (t == this) return;
  t->Clear();
  t->Name = Name;
  t->Text = Text;
  t->EscapeText = EscapeText;
  // AppendAttribute copies the name and text into a heap store, so the target never points into
  // this node's arena. The parsed views and flags carry over.
  for (Attribute& a : attributes_) t->AppendAttribute(a);
  for (const TGXMLCollection* c : lists_) {
    // The copy is owned by t and pushed before it is filled, so it is on the heap even when this
    // node was loaded.
    auto* copy = new TGXMLCollection(t, c->Name);
    t->lists_.Push(copy);
    c->AssignTo(copy);
  }
}

void TGXMLNode::Clear() {
  // Stores are freed before Reset drops the records that point to them.
  FreeAttributes();
  attributes_.Reset();
  // Each list leaves lists_ as it is freed (ChildLeft).
  while (!lists_.empty()) delete lists_.back();
  lists_.Reset();
  // The arena is released last, after the lists and records carved from it are gone.
  if (arena_) {
    arena_->Release();
    arena_ = nullptr;
  }
}

void TGXMLNode::ChildLeft(TGObject* child, bool /*destroyed*/) {
  // The search runs from the back because Clear deletes from the back, so the match is then found
  // in one step.
  for (uint32_t i = lists_.size(); i-- > 0;)
    if (lists_[i] == child) {
      lists_.Erase(i);
      return;
    }
}

// --- Attributes ---

void TGXMLNode::FreeAttributes() {
  // stores_ spares the walk when no record has a store; it is mutable because StoreOf, a const
  // method, sets it.
  if (!stores_) return;
  for (Attribute& a : attributes_) delete a.store;
  stores_ = false;
}

std::string_view TGXMLNode::TextOf(Attribute& a) {
  // Loaded texts have their length measured once with strlen and then cached.
  if (a.textLength == kUnmeasured) a.textLength = static_cast<uint32_t>(std::strlen(a.text));
  return {a.text, a.textLength};
}

TGXMLNode::Attribute& TGXMLNode::Viewed(Attribute& a) {
  if (!(a.flags & kViewsReady)) {
    Views v = ParseViews(TextOf(a));
    a.asFloat = v.real;
    a.asInteger = v.integer;
    a.asCardinal = v.cardinal;
    // The flags are overwritten whole, so the views are parsed at most once per text.
    a.flags = kViewsReady | (v.boolean ? kBoolean : 0);
  }
  return a;
}

TGXMLNode::AttributeStore& TGXMLNode::StoreOf(Attribute& a) const {
  if (!a.store) {
    stores_ = true;
    a.store = new AttributeStore;
    // The text moves to the heap so that GetText can return a std::string. The name keeps pointing
    // where it did, and the store's name stays empty.
    a.store->text = TextOf(a);
    a.text = a.store->text.c_str();
  }
  return *a.store;
}

void TGXMLNode::SetAttributeText(Attribute& a, std::string_view text) {
  AttributeStore& store = StoreOf(a);
  store.text = text;
  a.text = store.text.c_str();
  a.textLength = static_cast<uint32_t>(store.text.size());
  // Zero flags make the next typed read parse the new text.
  a.flags = 0;
}

int TGXMLNode::IndexOfAttribute(std::string_view name) const {
  for (uint32_t i = 0; i < attributes_.size(); ++i) {
    const Attribute& a = attributes_[i];
    // The comparison is byte-exact and case-sensitive; the first match wins.
    if (a.nameLength == name.size() && std::memcmp(a.name, name.data(), name.size()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

TGXMLNode::Attribute* TGXMLNode::Find(std::string_view name) const {
  int i = IndexOfAttribute(name);
  return i < 0 ? nullptr : &attributes_[i];
}

TGXMLNode::Attribute& TGXMLNode::Required(std::string_view name, TGSourceLocation where) const {
  Attribute* a = Find(name);
  // where defaults to the caller's location, so the error points at the code that asked for the
  // attribute.
  if (!a) throw EngineError(Format("Attribute \"%s\" not found", name), where);
  return *a;
}

TGXMLNode::Attribute& TGXMLNode::FindOrAddAttribute(std::string_view name) {
  if (Attribute* a = Find(name)) return *a;
  stores_ = true;
  auto* store = new AttributeStore{std::string(name), {}};
  // A new attribute has empty text and zero flags, so its typed views read as zeros until a setter
  // fills them.
  return attributes_.Push(Attribute{store->name.c_str(), store->text.c_str(),
                                    static_cast<uint32_t>(name.size()), 0, store, 0, 0, 0, 0});
}

void TGXMLNode::AppendAttribute(const Attribute& source) {
  Attribute copy = source;
  stores_ = true;
  // TextOf measures a source still marked kUnmeasured, so the copy's length is correct.
  auto* store = new AttributeStore{std::string(copy.Name()), std::string(TextOf(copy))};
  copy.store = store;
  copy.name = store->name.c_str();
  copy.text = store->text.c_str();
  attributes_.Push(copy);
}

bool TGXMLNode::GetBool(std::string_view name) const {
  return Viewed(Required(name)).flags & kBoolean;
}
bool TGXMLNode::GetBool(std::string_view name, bool def) const {
  Attribute* a = Find(name);
  // The default applies only when the attribute is absent; an unparsable text still gives false.
  return a ? (Viewed(*a).flags & kBoolean) != 0 : def;
}
int32_t TGXMLNode::GetInt(std::string_view name) const {
  return Viewed(Required(name)).asInteger;
}
int32_t TGXMLNode::GetInt(std::string_view name, int32_t def) const {
  Attribute* a = Find(name);
  return a ? Viewed(*a).asInteger : def;
}
uint32_t TGXMLNode::GetCardinal(std::string_view name) const {
  return Viewed(Required(name)).asCardinal;
}
uint32_t TGXMLNode::GetCardinal(std::string_view name, uint32_t def) const {
  Attribute* a = Find(name);
  return a ? Viewed(*a).asCardinal : def;
}
float TGXMLNode::GetFloat(std::string_view name) const {
  return Viewed(Required(name)).asFloat;
}
float TGXMLNode::GetFloat(std::string_view name, float def) const {
  Attribute* a = Find(name);
  return a ? Viewed(*a).asFloat : def;
}
const std::string& TGXMLNode::GetText(std::string_view name) const {
  // The first call moves a loaded text into a store. The reference then lasts until the text is
  // changed or the node is cleared.
  return StoreOf(Required(name)).text;
}
std::string TGXMLNode::GetText(std::string_view name, std::string_view def) const {
  Attribute* a = Find(name);
  // This returns a copy and creates no store.
  return std::string(a ? TextOf(*a) : def);
}
TGVec3 TGXMLNode::GetVec3(std::string_view name) const {
  return Vec3Of(TextOf(Required(name)));
}

bool TGXMLNode::AttributeBool(int i) const {
  return Viewed(attributes_[i]).flags & kBoolean;
}
int32_t TGXMLNode::AttributeInt(int i) const {
  return Viewed(attributes_[i]).asInteger;
}
uint32_t TGXMLNode::AttributeCardinal(int i) const {
  return Viewed(attributes_[i]).asCardinal;
}
float TGXMLNode::AttributeFloat(int i) const {
  return Viewed(attributes_[i]).asFloat;
}

TGXMLAttribute TGXMLNode::AttributeAt(int i) const {
  // The copy always has its views filled, because Viewed runs first; AsVec3 is parsed anew on each
  // call.
  Assert(i >= 0 && i < AttributeCount());
  Attribute& a = Viewed(attributes_[i]);
  TGXMLAttribute out;
  out.Name = a.Name();
  out.Text = TextOf(a);
  out.AsBoolean = a.flags & kBoolean;
  out.AsFloat = a.asFloat;
  out.AsInteger = a.asInteger;
  out.AsCardinal = a.asCardinal;
  out.AsVec3 = Vec3Of(out.Text);
  return out;
}

void TGXMLNode::SetBool(std::string_view name, bool value) {
  Attribute& a = FindOrAddAttribute(name);
  // The text matches what ParseCommonViews reads back, and the views are filled directly, so no
  // parse follows.
  SetAttributeText(a, value ? "True" : "False");
  a.asFloat = value ? 1.0f : 0.0f;
  a.asInteger = value ? 1 : 0;
  a.asCardinal = value ? 1 : 0;
  a.flags = kViewsReady | (value ? kBoolean : 0);
}

void TGXMLNode::SetInt(std::string_view name, int32_t value) {
  Attribute& a = FindOrAddAttribute(name);
  // Sixteen bytes hold the longest int32 text, "-2147483648".
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  SetAttributeText(a, {digits, static_cast<size_t>(end - digits)});
  a.asFloat = static_cast<float>(value);
  a.asInteger = value;
  a.asCardinal = CardinalOf(value);
  a.flags = kViewsReady | (value != 0 ? kBoolean : 0);
}

void TGXMLNode::SetFloat(std::string_view name, float value) {
  Attribute& a = FindOrAddAttribute(name);
  // The views come from value, not from this text: 1234567 is written "1.23457e+06" but reads back
  // as 1234567 until reloaded.
  SetAttributeText(a, Format("%0.6g", value));
  // NaN becomes 0, and the rounding is clamped, so 3e10 gives INT32_MAX.
  double rounded = std::isnan(value) ? 0.0 : std::nearbyint(static_cast<double>(value));
  if (rounded < INT32_MIN) rounded = INT32_MIN;
  if (rounded > INT32_MAX) rounded = INT32_MAX;
  a.asFloat = value;
  a.asInteger = static_cast<int32_t>(rounded);
  a.asCardinal = CardinalOf(a.asInteger);
  a.flags = kViewsReady | (value != 0 ? kBoolean : 0);
}

void TGXMLNode::SetText(std::string_view name, std::string_view value) {
  SetAttributeText(FindOrAddAttribute(name), value);
}

void TGXMLNode::SetCardinal(std::string_view name, uint32_t value) {
  // The views are parsed lazily from the text: 4000000000 is too long for the fast path and too
  // large for int32, so it gives integer 0, boolean false and cardinal 4000000000.
  SetText(name, std::to_string(value));
}

void TGXMLNode::SetVec3(std::string_view name, TGVec3 value) {
  SetText(name, Vec3ToText(value));
}

// --- Children ---

TGXMLCollection* TGXMLNode::ChildCollection(int i) const {
  Assert(i >= 0 && i < ChildCollectionCount());
  return lists_[i];
}

TGXMLCollection* TGXMLNode::FindList(std::string_view name) const {
  // This is a linear search by exact name; the first match wins.
  for (TGXMLCollection* c : lists_)
    if (c->Name == name) return c;
  return nullptr;
}

TGXMLCollection& TGXMLNode::Children(std::string_view name) const {
  TGXMLCollection* c = FindList(name);
  // The shared nil list stands in for a missing list, and Add on it asserts.
  return c ? *c : NilXMLCollection();
}

TGXMLNode* TGXMLNode::AddChild(TGXMLNode* node) {
  Assert(node != nullptr);
  TGXMLCollection* target = FindList(node->Name);
  // A missing list is created on demand and named after the node; it goes on the heap.
  if (!target) target = lists_.Push(new TGXMLCollection(this, node->Name));
  // The owner is set before Add, so the node belongs to the list it joins.
  node->SetOwner(target);
  target->Add(node);
  return node;
}

int TGXMLNode::FindByAttribute(const TGXMLCollection& collection, std::string_view attribute,
                               std::string_view value) {
  for (int i = 0; i < collection.Count(); ++i) {
    Attribute* a = collection.Node(i)->Find(attribute);
    // Nodes without the attribute are skipped; the text must match byte for byte.
    if (a && TextOf(*a) == value) return i;
  }
  return -1;
}

bool TGXMLNode::SameTree(const TGXMLNode& other) const {
  // EscapeText is not compared, and attribute order matters.
  if (Name != other.Name || Text != other.Text || attributes_.size() != other.attributes_.size())
    return false;
  for (uint32_t i = 0; i < attributes_.size(); ++i)
    if (attributes_[i].Name() != other.attributes_[i].Name() ||
        TextOf(attributes_[i]) != TextOf(other.attributes_[i]))
      return false;
  // Empty child lists carry nothing a file can hold; compare the non-empty ones.
  auto lists = [](const TGXMLNode& n) {
    std::vector<const TGXMLCollection*> v;
    for (const TGXMLCollection* c : n.lists_)
      if (c->Count() > 0) v.push_back(c);
    return v;
  };
  auto mine = lists(*this), theirs = lists(other);
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    // Non-empty lists must also appear in the same order.
    if (mine[i]->Name != theirs[i]->Name || mine[i]->Count() != theirs[i]->Count()) return false;
    for (int k = 0; k < mine[i]->Count(); ++k)
      if (!mine[i]->Node(k)->SameTree(*theirs[i]->Node(k))) return false;
  }
  return true;
}

// --- Helpers ---

std::string CDataSection(std::string_view text) {
  std::string out = "<![CDATA[";
  // For "a]]>b" the result is "<![CDATA[a]]]]><![CDATA[>b]]>", whose two sections read back as
  // "a]]" and ">b".
  for (size_t end; (end = text.find("]]>")) != std::string_view::npos;) {
    // "]]" closes this section and ">" opens the next one.
    out.append(text.substr(0, end + 2));
    out += "]]><![CDATA[";
    text.remove_prefix(end + 2);
  }
  out.append(text);
  return out += "]]>";
}

std::string EscapeLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // "&" is escaped first, so a literal "&lf;" is written "&amp;lf;" and reads back unchanged.
    if (c == '&')
      out += "&amp;";
    else if (c == '\r')
      out += "&cr;";
    else if (c == '\n')
      out += "&lf;";
    else
      out += c;
  }
  return out;
}

namespace {
std::string ReplaceText(std::string_view s, std::string_view pattern, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // The scan runs left to right over non-overlapping matches, comparing through SameText.
    if (i + pattern.size() <= s.size() && SameText(s.substr(i, pattern.size()), pattern)) {
      out += with;
      i += pattern.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}
}  // namespace

std::string UnescapeLineBreaks(std::string_view s) {
  // "&amp;" is replaced last, so "&amp;lf;" becomes the literal "&lf;" and not a line feed.
  return ReplaceText(ReplaceText(ReplaceText(s, "&lf;", "\n"), "&cr;", "\r"), "&amp;", "&");
}

TGXMLNode* RectToXML(const TGRect& rect, std::string_view name) {
  // The node has no owner; the caller owns it.
  auto* node = new TGXMLNode(name);
  node->SetInt("Left", rect.Left);
  node->SetInt("Top", rect.Top);
  node->SetInt("Right", rect.Right);
  node->SetInt("Bottom", rect.Bottom);
  return node;
}

void RectFromXML(TGRect& rect, const TGXMLNode& node) {
  // Each getter is required, so a missing attribute throws EngineError with the earlier fields
  // already assigned.
  rect.Left = node.GetInt("Left");
  rect.Top = node.GetInt("Top");
  rect.Right = node.GetInt("Right");
  rect.Bottom = node.GetInt("Bottom");
}
