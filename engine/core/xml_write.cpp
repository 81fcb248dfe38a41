// Writing nodes in the engine's fixed layout: CRLF line ends, two blanks per level, a node
// on one line unless its estimated length passes 120 characters.
#include <string>

#include "engine/core/text.h"
#include "engine/core/xml_node.h"
#include "engine/core/xml_syntax.h"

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
      if (c->Count() > 0)
        throw EGXMLError(Format("XML node \"%s\" has both a text and child elements and can not "
                                "be written; keep the text in an attribute or a child element",
                                Name),
                         TGSourceLocation::current());
  bool content = !Text.empty() || !lists_.empty();
  // Texts count as wide strings do, in UTF-16 units; bytes are never fewer, so they are
  // counted only when the byte count passes the limit.
  size_t estimate = indent + 3 + Name.size();
  for (Attribute& a : attributes_) estimate += a.nameLength + TextOf(a).size() + 4;
  if (estimate > 120) {
    estimate = indent + 3 + Name.size();
    for (Attribute& a : attributes_) estimate += a.nameLength + Utf16Length(TextOf(a)) + 4;
  }
  out.append(indent, ' ');
  out += '<';
  out += Name;
  bool oneLine = estimate <= 120;
  if (!oneLine) out += "\r\n";
  for (Attribute& a : attributes_) {
    if (oneLine)
      out += ' ';
    else
      out.append(indent + 2, ' ');
    out += a.Name();
    out += "=\"";
    AppendEscaped(out, TextOf(a), true);
    out += oneLine ? "\"" : "\"\r\n";
  }
  if (!oneLine) out.append(indent, ' ');
  out += content ? ">" : "/>";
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
