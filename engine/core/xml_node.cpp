#include "engine/core/xml_node.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <pugixml.hpp>

#include "engine/core/text.h"

namespace {

// Deeper documents are refused instead of exhausting the stack.
constexpr int kMaxDepth = 256;

// Integer parse that also tells whether the text was hexadecimal.
bool ParseInteger(std::string_view text, int64_t& value, bool& hex) {
  if (!TryParseInt64(text, value)) return false;
  std::string_view t = Trim(text);
  size_t p = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  hex = p < t.size() &&
        (t[p] == '$' || (t.size() > p + 1 && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')));
  return true;
}

uint32_t CardinalOf(int64_t v) {
  if (v >= 0 && v <= 0xFFFFFFFFll) return static_cast<uint32_t>(v);
  if (v < 0 && v >= INT32_MIN) return static_cast<uint32_t>(static_cast<int32_t>(v));
  return 0xFFFFFFFFu;
}

// Whether a text can be a number, "True" or "False" at all: most attribute texts (names,
// URLs) are not, and skip every parse.
bool MayHoldValue(const std::string& t) {
  for (char c : t) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ',' || c == '$' ||
           c == 't' || c == 'T' || c == 'f' || c == 'F';
  }
  return false;
}

void ParseViews(TGXMLAttribute& a) {
  const std::string& t = a.Text;
  if (!MayHoldValue(t)) {
    a.AsBoolean = false;
    a.AsFloat = 0;
    a.AsInteger = 0;
    a.AsCardinal = 0;
    a.AsVec3 = {};
    return;
  }
  int64_t v64 = 0;
  bool hex = false;
  bool isInt64 = ParseInteger(t, v64, hex);
  bool isInt32 = isInt64 && ((v64 >= INT32_MIN && v64 <= INT32_MAX) ||
                             (hex && v64 >= 0 && v64 <= 0xFFFFFFFFll));
  a.AsInteger = isInt32 ? static_cast<int32_t>(static_cast<uint32_t>(v64)) : 0;
  if (SameText(t, "True"))
    a.AsBoolean = true;
  else if (SameText(t, "False"))
    a.AsBoolean = false;
  else
    a.AsBoolean = isInt32 && a.AsInteger != 0;
  if (isInt32 && !hex) {
    a.AsFloat = static_cast<float>(v64);
  } else if (!TryParseFloat(t, a.AsFloat)) {
    a.AsFloat = 0;
  }
  a.AsCardinal = isInt64 ? CardinalOf(v64) : 0;
  a.AsVec3 = {};
  if (t.find(' ') != std::string::npos) ParseVec3(t, a.AsVec3);
}

// Escaping for the writer. Besides the four entities, characters the parser would not give
// back unchanged are written as character references: control characters in attribute
// values (a parser turns raw tabs and line breaks into blanks there) and in texts (all but
// tab, CR and LF).
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (c < 0x20 && (attribute || (c != '\t' && c != '\r' && c != '\n'))) {
          out += "&#";
          out += std::to_string(c);
          out += ';';
        } else {
          out += ch;
        }
    }
  }
}

// Names the writer may write and the reader keeps: a letter, "_" or a non-ASCII byte first,
// then also digits, "." and "-". Prefixes are dropped on reading, so no ":".
bool IsValidName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

[[noreturn]] void InvalidName(std::string_view what, std::string_view name,
                              TGSourceLocation where = TGSourceLocation::current()) {
  throw EGXMLError(Format("Invalid XML %s name \"%s\"", what, name), where);
}

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A text made only of blanks would be dropped by the parser: write it as references.
void AppendText(std::string& out, std::string_view text, bool escape) {
  if (!escape) {
    out += text;
    return;
  }
  bool blank = true;
  for (char c : text) blank = blank && IsXmlBlank(c);
  if (!blank) {
    AppendEscaped(out, text, false);
    return;
  }
  for (char c : text) {
    out += "&#";
    out += std::to_string(static_cast<unsigned char>(c));
    out += ';';
  }
}

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Every LF not directly preceded by CR gets one.
std::string NormaliseLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

bool IsTextNode(const pugi::xml_node& n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

[[noreturn]] void Refuse(TGSourceLocation where = TGSourceLocation::current()) {
  // Text mixed with child elements: the engine's consistency error.
  throw EngineError({}, where);
}

pugi::xml_document& ParserDocument() {
  thread_local pugi::xml_document doc;
  return doc;
}

}  // namespace

void TGXMLNode::Parse(const char* data, size_t size, std::string_view source) {
  pugi::xml_document& doc = ParserDocument();
  // No line-end conversion: texts keep their CRs, and the reader normalises bare LFs itself.
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute;
  pugi::xml_parse_result r = doc.load_buffer(data, size, options, pugi::encoding_utf8);
  struct Reset {
    pugi::xml_document& d;
    ~Reset() { d.reset(); }
  } reset{doc};
  if (!r) {
    int line = 1, column = 1;
    for (ptrdiff_t i = 0; i < r.offset && i < static_cast<ptrdiff_t>(size); ++i) {
      if (data[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string where = source.empty() ? "" : Format(" in \"%s\"", source);
    throw EGXMLError(
        Format("Invalid XML%s: %s at line %d, column %d", where, r.description(), line, column),
        TGSourceLocation::current());
  }
  pugi::xml_node root = doc.document_element();
  if (!root)
    throw EGXMLError(Format("Invalid XML%s: no document element",
                            source.empty() ? std::string() : Format(" in \"%s\"", source)),
                     TGSourceLocation::current());
  ReadElement(root, 1);
}

void TGXMLNode::ReadElement(const pugi::xml_node& element, int depth) {
  if (depth > kMaxDepth)
    throw EGXMLError(Format("XML elements are nested deeper than %d levels", kMaxDepth),
                     TGSourceLocation::current());
  Clear();
  Text.clear();
  pugi::xml_node first = element.first_child();
  bool textElement = first && IsTextNode(first) && !first.next_sibling();
  if (textElement) Text = NormaliseLineBreaks(first.value());
  Name = LocalName(element.name());
  if (!IsValidName(Name)) InvalidName("element", Name);
  size_t count = 0;
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) ++count;
  attributes_.reserve(count);
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = LocalName(a.name());
    if (!IsValidName(name)) InvalidName("attribute", name);
    if (HasAttribute(name))
      throw EGXMLError(Format("Attribute \"%s\" appears twice in element \"%s\"", name, Name),
                       TGSourceLocation::current());
    TGXMLAttribute& attr = attributes_.emplace_back();
    attr.Name = name;
    attr.Text = a.value();
    attr.ViewsReady = false;
  }
  if (textElement) return;
  bool textSeen = false, elementSeen = false;
  for (pugi::xml_node child = first; child; child = child.next_sibling()) {
    if (IsTextNode(child)) {
      if (elementSeen) Refuse();
      Text = NormaliseLineBreaks(child.value());
      textSeen = true;
    } else if (child.type() == pugi::node_element) {
      if (textSeen) Refuse();
      elementSeen = true;
      auto* sub = new TGXMLNode();
      try {
        sub->ReadElement(child, depth + 1);
      } catch (...) {
        delete sub;
        throw;
      }
      AddChild(sub);
    }
  }
}

TGClonableCollection* TGXMLCollection::Create(TGObject* owner) const {
  return new TGXMLCollection(owner);
}

void TGXMLCollection::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGXMLCollection>(target);
  TGClonableCollection::AssignTo(t);
  t->Name = Name;
}

int TGXMLCollection::Add(TGObject* obj) {
  Assert(this != &NilXMLCollection());
  return TGClonableCollection::Add(obj);
}

void TGXMLCollection::Insert(int index, TGObject* obj) {
  Assert(this != &NilXMLCollection());
  TGClonableCollection::Insert(index, obj);
}

TGXMLCollection& NilXMLCollection() {
  static TGXMLCollection nil(nullptr, "nil");
  return nil;
}

bool TGXMLCollectionEnumerator::MoveNext() {
  if (position_ >= collection_.Count() - 1) return false;
  ++position_;
  return true;
}

void TGXMLNode::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGXMLNode>(target);
  if (t == this) return;
  t->Clear();
  t->Name = Name;
  t->Text = Text;
  t->EscapeText = EscapeText;
  t->attributes_ = attributes_;
  for (const TGXMLCollection* c : collections_) {
    auto* copy = new TGXMLCollection(t, c->Name);
    t->collections_.push_back(copy);
    c->AssignTo(copy);
  }
}

int TGXMLNode::IndexOfAttribute(std::string_view name) const {
  for (size_t i = 0; i < attributes_.size(); ++i)
    if (attributes_[i].Name == name) return static_cast<int>(i);
  return -1;
}

const TGXMLAttribute* TGXMLNode::Find(std::string_view name) const {
  int i = IndexOfAttribute(name);
  return i < 0 ? nullptr : &attributes_[i];
}

const TGXMLAttribute& TGXMLNode::Required(std::string_view name, TGSourceLocation where) const {
  const TGXMLAttribute* a = Find(name);
  if (!a) throw EngineError(Format("Attribute \"%s\" not found", name), where);
  return *a;
}

bool TGXMLNode::GetBool(std::string_view name) const {
  return Viewed(Required(name)).AsBoolean;
}
bool TGXMLNode::GetBool(std::string_view name, bool def) const {
  const TGXMLAttribute* a = Find(name);
  return a ? Viewed(*a).AsBoolean : def;
}
int32_t TGXMLNode::GetInt(std::string_view name) const {
  return Viewed(Required(name)).AsInteger;
}
int32_t TGXMLNode::GetInt(std::string_view name, int32_t def) const {
  const TGXMLAttribute* a = Find(name);
  return a ? Viewed(*a).AsInteger : def;
}
uint32_t TGXMLNode::GetCardinal(std::string_view name) const {
  return Viewed(Required(name)).AsCardinal;
}
uint32_t TGXMLNode::GetCardinal(std::string_view name, uint32_t def) const {
  const TGXMLAttribute* a = Find(name);
  return a ? Viewed(*a).AsCardinal : def;
}
float TGXMLNode::GetFloat(std::string_view name) const {
  return Viewed(Required(name)).AsFloat;
}
float TGXMLNode::GetFloat(std::string_view name, float def) const {
  const TGXMLAttribute* a = Find(name);
  return a ? Viewed(*a).AsFloat : def;
}
const std::string& TGXMLNode::GetText(std::string_view name) const {
  return Required(name).Text;
}
std::string TGXMLNode::GetText(std::string_view name, std::string_view def) const {
  const TGXMLAttribute* a = Find(name);
  return a ? a->Text : std::string(def);
}
TGVec3 TGXMLNode::GetVec3(std::string_view name) const {
  return Viewed(Required(name)).AsVec3;
}

TGXMLAttribute TGXMLNode::AttributeAt(int i) const {
  Assert(i >= 0 && i < AttributeCount());
  return Viewed(attributes_[i]);
}

const TGXMLAttribute& TGXMLNode::Viewed(const TGXMLAttribute& a) const {
  if (!a.ViewsReady) {
    // `a` lives in attributes_, which is mutable: filling in the views changes no value.
    auto& m = attributes_[static_cast<size_t>(&a - attributes_.data())];
    ParseViews(m);
    m.ViewsReady = true;
  }
  return a;
}

TGXMLAttribute& TGXMLNode::FindOrAddAttribute(std::string_view name) {
  int i = IndexOfAttribute(name);
  if (i >= 0) return attributes_[i];
  TGXMLAttribute& a = attributes_.emplace_back();
  a.Name = name;
  return a;
}

void TGXMLNode::SetBool(std::string_view name, bool value) {
  TGXMLAttribute& a = FindOrAddAttribute(name);
  a.Text = value ? "True" : "False";
  a.AsBoolean = value;
  a.AsFloat = value ? 1.0f : 0.0f;
  a.AsInteger = value ? 1 : 0;
  a.AsCardinal = value ? 1 : 0;
  a.AsVec3 = {};
  a.ViewsReady = true;
}

void TGXMLNode::SetInt(std::string_view name, int32_t value) {
  TGXMLAttribute& a = FindOrAddAttribute(name);
  a.Text = std::to_string(value);
  a.AsBoolean = value != 0;
  a.AsFloat = static_cast<float>(value);
  a.AsInteger = value;
  a.AsCardinal = CardinalOf(value);
  a.AsVec3 = {};
  a.ViewsReady = true;
}

void TGXMLNode::SetFloat(std::string_view name, float value) {
  TGXMLAttribute& a = FindOrAddAttribute(name);
  a.Text = Format("%0.6g", value);
  a.AsBoolean = value != 0;
  a.AsFloat = value;
  double rounded = std::isnan(value) ? 0.0 : std::nearbyint(static_cast<double>(value));
  if (rounded < INT32_MIN) rounded = INT32_MIN;
  if (rounded > INT32_MAX) rounded = INT32_MAX;
  a.AsInteger = static_cast<int32_t>(rounded);
  a.AsCardinal = CardinalOf(a.AsInteger);
  a.AsVec3 = {};
  a.ViewsReady = true;
}

void TGXMLNode::SetText(std::string_view name, std::string_view value) {
  TGXMLAttribute& a = FindOrAddAttribute(name);
  a.Text = value;
  a.ViewsReady = false;
}

void TGXMLNode::SetCardinal(std::string_view name, uint32_t value) {
  SetText(name, std::to_string(value));
}

void TGXMLNode::SetVec3(std::string_view name, TGVec3 value) {
  SetText(name, Vec3ToText(value));
}

TGXMLCollection* TGXMLNode::ChildCollection(int i) const {
  Assert(i >= 0 && i < ChildCollectionCount());
  return collections_[i];
}

TGXMLCollection& TGXMLNode::Children(std::string_view name) const {
  for (TGXMLCollection* c : collections_)
    if (c->Name == name) return *c;
  return NilXMLCollection();
}

TGXMLNode* TGXMLNode::AddChild(TGXMLNode* node) {
  Assert(node != nullptr);
  TGXMLCollection* target = nullptr;
  for (TGXMLCollection* c : collections_)
    if (c->Name == node->Name) {
      target = c;
      break;
    }
  if (!target) target = collections_.emplace_back(new TGXMLCollection(this, node->Name));
  node->SetOwner(target);
  target->Add(node);
  return node;
}

void TGXMLNode::ChildLeft(TGObject* child, bool /*destroyed*/) {
  std::erase(collections_, child);
}

int TGXMLNode::FindByAttribute(const TGXMLCollection& collection, std::string_view attribute,
                               std::string_view value) {
  for (int i = 0; i < collection.Count(); ++i) {
    const TGXMLAttribute* a = collection.Node(i)->Find(attribute);
    if (a && a->Text == value) return i;
  }
  return -1;
}

void TGXMLNode::Clear() {
  attributes_.clear();
  std::vector<TGXMLCollection*> cols = std::move(collections_);
  collections_.clear();
  for (auto it = cols.rbegin(); it != cols.rend(); ++it) delete *it;
}

void TGXMLNode::LoadFromFile(const std::string& path) {
  std::string bytes = LoadStringFromFile(path);
  Parse(bytes.data(), bytes.size(), path);
}

void TGXMLNode::LoadFromString(std::string_view text) {
  Parse(text.data(), text.size(), {});
}

void TGXMLNode::LoadFromStream(TGStream& stream) {
  std::string bytes = stream.ReadToEnd();
  Parse(bytes.data(), bytes.size(), {});
}

void TGXMLNode::WriteTo(std::string& out, int indent) const {
  Assert(!Name.empty());
  if (!IsValidName(Name)) InvalidName("element", Name);
  for (const TGXMLAttribute& a : attributes_)
    if (!IsValidName(a.Name)) InvalidName("attribute", a.Name);
  if (!Text.empty() && !collections_.empty())
    throw EGXMLError(Format("XML node \"%s\" has both a text and child elements and can not be "
                            "written; keep the text in an attribute or a child element",
                            Name),
                     TGSourceLocation::current());
  bool content = !Text.empty() || !collections_.empty();
  size_t estimate = indent + 3 + Name.size();
  for (const TGXMLAttribute& a : attributes_) estimate += a.Name.size() + Utf16Length(a.Text) + 4;
  out.append(indent, ' ');
  out += '<';
  out += Name;
  bool oneLine = estimate <= 120;
  if (!oneLine) out += "\r\n";
  for (const TGXMLAttribute& a : attributes_) {
    if (oneLine)
      out += ' ';
    else
      out.append(indent + 2, ' ');
    out += a.Name;
    out += "=\"";
    AppendEscaped(out, a.Text, true);
    out += oneLine ? "\"" : "\"\r\n";
  }
  if (!oneLine) out.append(indent, ' ');
  out += content ? ">" : "/>";
  if (Text.empty())
    out += "\r\n";
  else
    AppendText(out, Text, EscapeText);
  for (const TGXMLCollection* col : collections_)
    for (const TGXMLNode* child : *col) child->WriteTo(out, indent + 2);
  if (content) {
    if (Text.empty()) out.append(indent, ' ');
    out += "</";
    out += Name;
    out += ">\r\n";
  }
}

std::string TGXMLNode::SaveToString() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  WriteTo(out, 0);
  return out;
}

void TGXMLNode::SaveToStream(TGStream& stream) const {
  stream.WriteString(SaveToString());
}

bool TGXMLNode::SameTree(const TGXMLNode& other) const {
  if (Name != other.Name || Text != other.Text || attributes_.size() != other.attributes_.size())
    return false;
  for (size_t i = 0; i < attributes_.size(); ++i)
    if (attributes_[i].Name != other.attributes_[i].Name ||
        attributes_[i].Text != other.attributes_[i].Text)
      return false;
  // Empty child lists carry nothing a file can hold; compare the non-empty ones.
  auto lists = [](const TGXMLNode& n) {
    std::vector<const TGXMLCollection*> v;
    for (const TGXMLCollection* c : n.collections_)
      if (c->Count() > 0) v.push_back(c);
    return v;
  };
  auto mine = lists(*this), theirs = lists(other);
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (mine[i]->Name != theirs[i]->Name || mine[i]->Count() != theirs[i]->Count()) return false;
    for (int k = 0; k < mine[i]->Count(); ++k)
      if (!mine[i]->Node(k)->SameTree(*theirs[i]->Node(k))) return false;
  }
  return true;
}

std::string EscapeLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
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
  return ReplaceText(ReplaceText(ReplaceText(s, "&lf;", "\n"), "&cr;", "\r"), "&amp;", "&");
}

TGXMLNode* RectToXML(const TGRect& rect, std::string_view name) {
  auto* node = new TGXMLNode(name);
  node->SetInt("Left", rect.Left);
  node->SetInt("Top", rect.Top);
  node->SetInt("Right", rect.Right);
  node->SetInt("Bottom", rect.Bottom);
  return node;
}

void RectFromXML(TGRect& rect, const TGXMLNode& node) {
  rect.Left = node.GetInt("Left");
  rect.Top = node.GetInt("Top");
  rect.Right = node.GetInt("Right");
  rect.Bottom = node.GetInt("Bottom");
}
