// Writing nodes in the engine's fixed layout: CRLF line ends, two blanks per level, a node
// on one line unless its estimated length passes 120 characters.
#include <charconv>
#include <string>

#include "engine/core/text.h"
#include "engine/core/xml_node.h"
#include "engine/core/xml_syntax.h"
#include "engine/core/xml_writer.h"

namespace {

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void AppendReference(std::string& out, unsigned char c) {
  out += "&#";
  out += std::to_string(c);
  out += ';';
}

// Besides the four entities, characters the parser would not give back unchanged are
// written as character references: control characters in attribute values (a parser turns
// raw tabs and line breaks into blanks there) and in texts (all but tab, CR and LF). Runs of
// plain characters are appended whole.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
  size_t plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    bool special = c == '&' || c == '<' || c == '>' || c == '"' ||
                   (c < 0x20 && (attribute || (c != '\t' && c != '\r' && c != '\n')));
    if (!special) continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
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
        AppendReference(out, c);
    }
  }
  out.append(s, plain, s.size() - plain);
}

// The layout of a head: on one line unless its estimated length passes 120 characters.
// Texts count as wide strings do, in UTF-16 units; bytes are never fewer, so they are
// counted only when the byte count passes the limit.
template <typename Attributes, typename NameOf, typename TextOf>
bool HeadFitsOneLine(int indent, std::string_view name, const Attributes& attributes,
                     const NameOf& nameOf, const TextOf& textOf) {
  size_t estimate = indent + 3 + name.size();
  for (auto& a : attributes) estimate += nameOf(a).size() + textOf(a).size() + 4;
  if (estimate <= 120) return true;
  estimate = indent + 3 + name.size();
  for (auto& a : attributes) estimate += nameOf(a).size() + Utf16Length(textOf(a)) + 4;
  return estimate <= 120;
}

// "<Name a="1">" or "<Name a="1"/>", with the attributes one per line when they are long.
template <typename Attributes, typename NameOf, typename TextOf>
void AppendHead(std::string& out, int indent, std::string_view name, const Attributes& attributes,
                const NameOf& nameOf, const TextOf& textOf, bool content) {
  bool oneLine = HeadFitsOneLine(indent, name, attributes, nameOf, textOf);
  out.append(indent, ' ');
  out += '<';
  out += name;
  if (!oneLine) out += "\r\n";
  for (auto& a : attributes) {
    if (oneLine)
      out += ' ';
    else
      out.append(indent + 2, ' ');
    out += nameOf(a);
    out += "=\"";
    AppendEscaped(out, textOf(a), true);
    out += oneLine ? "\"" : "\"\r\n";
  }
  if (!oneLine) out.append(indent, ' ');
  out += content ? ">" : "/>";
}

[[noreturn]] void RefuseTextBesideChildren(std::string_view name) {
  throw EGXMLError(Format("XML node \"%s\" has both a text and child elements and can not "
                          "be written; keep the text in an attribute or a child element",
                          name),
                   TGSourceLocation::current());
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
  for (char c : text) AppendReference(out, static_cast<unsigned char>(c));
}

}  // namespace

void TGXMLNode::WriteTo(std::string& out, int indent) const {
  Assert(!Name.empty());
  if (!xml_syntax::IsValidName(Name)) xml_syntax::InvalidName("element", Name);
  // Names read from a file were checked then; those set since have a store.
  for (Attribute& a : attributes_)
    if (a.store && !xml_syntax::IsValidName(a.Name()))
      xml_syntax::InvalidName("attribute", a.Name());
  // The reader refuses text beside child elements; empty child lists write nothing.
  if (!Text.empty())
    for (const TGXMLCollection* c : lists_)
      if (c->Count() > 0) RefuseTextBesideChildren(Name);
  bool content = !Text.empty() || !lists_.empty();
  AppendHead(
      out, indent, Name, attributes_, [](Attribute& a) { return a.Name(); },
      [](Attribute& a) { return TextOf(a); }, content);
  if (Text.empty())
    out += "\r\n";
  else
    AppendText(out, Text, EscapeText);
  for (const TGXMLCollection* list : lists_)
    for (const TGXMLNode* child : *list) child->WriteTo(out, indent + 2);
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

// --- Writing without a tree ---------------------------------------------------------------

TGXMLWriter::TGXMLWriter() : out_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") {}

void TGXMLWriter::Open(std::string_view name) {
  Assert(!name.empty());
  if (!xml_syntax::IsValidName(name)) xml_syntax::InvalidName("element", name);
  int indent = 0;
  if (!open_.empty()) {
    BeginChild();
    indent = open_.back().indent + 2;
  }
  open_.push_back({names_.size(), name.size(), indent});
  names_ += name;
}

void TGXMLWriter::Add(std::string_view name, std::string_view text) {
  Assert(!open_.empty() && !open_.back().headWritten);
  attrs_.push_back({attrText_.size(), name.size(), attrText_.size() + name.size(), text.size()});
  attrText_ += name;
  attrText_ += text;
}

void TGXMLWriter::SetText(std::string_view name, std::string_view value) {
  Add(name, value);
}

void TGXMLWriter::SetNamedText(std::string_view name, std::string_view value) {
  if (!xml_syntax::IsValidName(name)) xml_syntax::InvalidName("attribute", name);
  // As a node's setter: a name given again keeps its place and takes the new text.
  for (size_t i = 0; i < attrs_.size(); ++i) {
    if (std::string_view(attrText_.data() + attrs_[i].nameAt, attrs_[i].nameLength) != name)
      continue;
    std::vector<Attr> attrs = std::move(attrs_);
    std::string text = std::move(attrText_);
    attrs_.clear();
    attrText_.clear();
    for (size_t k = 0; k < attrs.size(); ++k)
      Add({text.data() + attrs[k].nameAt, attrs[k].nameLength},
          k == i ? value : std::string_view(text.data() + attrs[k].textAt, attrs[k].textLength));
    return;
  }
  Add(name, value);
}

void TGXMLWriter::SetInt(std::string_view name, int32_t value) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Add(name, {digits, static_cast<size_t>(end - digits)});
}

void TGXMLWriter::SetCardinal(std::string_view name, uint32_t value) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Add(name, {digits, static_cast<size_t>(end - digits)});
}

void TGXMLWriter::SetFloat(std::string_view name, float value) {
  Add(name, FloatToText(value, 6));
}

void TGXMLWriter::SetBool(std::string_view name, bool value) {
  Add(name, value ? "True" : "False");
}

void TGXMLWriter::Head() {
  Element& e = open_.back();
  if (e.headWritten) return;
  e.headWritten = true;
  AppendHead(
      out_, e.indent, NameOf(e), attrs_,
      [this](const Attr& a) { return std::string_view(attrText_.data() + a.nameAt, a.nameLength); },
      [this](const Attr& a) { return std::string_view(attrText_.data() + a.textAt, a.textLength); },
      e.content);
  attrs_.clear();
  attrText_.clear();
}

void TGXMLWriter::BeginChild() {
  Element& e = open_.back();
  if (e.hasText) RefuseTextBesideChildren(NameOf(e));
  if (e.headWritten) return;
  e.content = true;
  Head();
  out_ += "\r\n";
}

void TGXMLWriter::ElementText(std::string_view text, bool escape) {
  if (text.empty()) return;
  Element& e = open_.back();
  Assert(!e.hasText);
  if (e.headWritten) RefuseTextBesideChildren(NameOf(e));
  e.content = e.hasText = true;
  Head();
  AppendText(out_, text, escape);
}

void TGXMLWriter::Child(const TGXMLNode& node) {
  Assert(!open_.empty());
  Open(node.Name);
  for (int i = 0; i < node.AttributeCount(); ++i) {
    std::string_view name = node.AttributeName(i);
    if (!xml_syntax::IsValidName(name)) xml_syntax::InvalidName("attribute", name);
    Add(name, node.AttributeText(i));
  }
  ElementText(node.Text, node.EscapeText);
  // A node with child lists has content even when they are all empty.
  if (node.ChildCollectionCount() > 0 && node.Text.empty()) BeginChild();
  for (int c = 0; c < node.ChildCollectionCount(); ++c)
    for (const TGXMLNode* child : *node.ChildCollection(c)) Child(*child);
  Close();
}

void TGXMLWriter::Close() {
  Assert(!open_.empty());
  Element& e = open_.back();
  if (!e.headWritten) {
    Head();
    out_ += "\r\n";
  } else {
    if (!e.hasText) out_.append(e.indent, ' ');
    out_ += "</";
    out_ += NameOf(e);
    out_ += ">\r\n";
  }
  names_.resize(e.nameAt);
  open_.pop_back();
}

std::string TGXMLWriter::Take() {
  Assert(open_.empty());
  return std::move(out_);
}
