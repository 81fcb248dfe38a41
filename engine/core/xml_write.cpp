// Writing nodes in the engine's fixed layout: CRLF line ends, two blanks per level, a node
// on one line unless its estimated length passes 120 characters.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What a byte is to the escaping: written as it is, written as it is in texts only (tab, CR
// and LF), or replaced.
enum : uint8_t { kPlain = 0, kTextOnly = 1, kSpecial = 2 };
constexpr auto kByteKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0; c < 0x20; ++c) kinds[c] = kSpecial;
  kinds['\t'] = kinds['\r'] = kinds['\n'] = kTextOnly;
  kinds['&'] = kinds['<'] = kinds['>'] = kinds['"'] = kSpecial;
  return kinds;
}();

// The length of the run at the start of `s` of ASCII bytes an attribute holds as they are.
size_t PlainAsciiPrefix(std::string_view s) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a signed compare below 0x20 finds control bytes and bytes >= 0x80.
  const __m128i space = _mm_set1_epi8(0x20), amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'),
                gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"');
  for (; i + 16 <= s.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, amp)),
                               _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                            _mm_cmpeq_epi8(v, quote)));
    if (int mask = _mm_movemask_epi8(hit)) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || kByteKinds[c] != kPlain) break;
  }
  return i;
}

// Besides the four entities, characters the parser would not give back unchanged are
// written as character references: control characters in attribute values (a parser turns
// raw tabs and line breaks into blanks there) and in texts (all but tab, CR and LF). Runs of
// plain characters are appended whole.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
  // Bytes of this kind or above are replaced.
  const uint8_t replaced = attribute ? kTextOnly : kSpecial;
  size_t plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (kByteKinds[c] < replaced) continue;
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

// The longest head kept on one line, by its estimated length.
constexpr size_t kLineLimit = 120;

// The layout of a head: on one line unless its estimated length passes 120 characters.
// Texts count as wide strings do, in UTF-16 units; bytes are never fewer, so they are
// counted only when the byte count passes the limit.
template <typename Attributes, typename NameOf, typename TextOf>
bool HeadFitsOneLine(int indent, std::string_view name, const Attributes& attributes,
                     const NameOf& nameOf, const TextOf& textOf) {
  size_t estimate = indent + 3 + name.size();
  for (auto& a : attributes) estimate += nameOf(a).size() + textOf(a).size() + 4;
  if (estimate <= kLineLimit) return true;
  estimate = indent + 3 + name.size();
  for (auto& a : attributes) estimate += nameOf(a).size() + Utf16Length(textOf(a)) + 4;
  return estimate <= kLineLimit;
}

// "<Name a="1">" or "<Name a="1"/>", with the attributes one per line when they are long.
// `escape` writes an attribute's text (escaped) after its name.
template <typename Attributes, typename NameOf, typename Escape>
void AppendHeadLines(std::string& out, int indent, std::string_view name,
                     const Attributes& attributes, const NameOf& nameOf, const Escape& escape,
                     bool content, bool oneLine) {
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
    escape(a);
    out += oneLine ? "\"" : "\"\r\n";
  }
  if (!oneLine) out.append(indent, ' ');
  out += content ? ">" : "/>";
}

template <typename Attributes, typename NameOf, typename TextOf>
void AppendHead(std::string& out, int indent, std::string_view name, const Attributes& attributes,
                const NameOf& nameOf, const TextOf& textOf, bool content) {
  AppendHeadLines(
      out, indent, name, attributes, nameOf, [&](auto& a) { AppendEscaped(out, textOf(a), true); },
      content, HeadFitsOneLine(indent, name, attributes, nameOf, textOf));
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

namespace {

// The writers of a thread write into one buffer kept between them, so a run of documents
// (a save writes dozens) does not grow a buffer from nothing for each: growing touches
// fresh memory, which costs more than writing. Take copies the text out at its size. A
// buffer grown past kKeptBuffer is let go. Writers made after the thread's buffer is gone
// (by destructors of static objects, at the program's end) grow their own.
constexpr size_t kKeptBuffer = size_t(4) << 20;
thread_local bool tKeptBufferGone = false;
struct TKeptBuffer {
  ~TKeptBuffer() { tKeptBufferGone = true; }
  std::string Text;
  bool Lent = false;
};
thread_local TKeptBuffer tKeptBuffer;

}  // namespace

TGXMLWriter::TGXMLWriter() : TGXMLWriter(RecordCalls{}) {
  recording_ = false;
  Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
}

TGXMLWriter::TGXMLWriter(RecordCalls) : recording_(true) {
  if (!tKeptBufferGone && !tKeptBuffer.Lent) {
    out_.swap(tKeptBuffer.Text);
    tKeptBuffer.Lent = borrowed_ = true;
  }
}

TGXMLWriter::~TGXMLWriter() {
  if (!borrowed_ || tKeptBufferGone) return;
  if (out_.size() <= kKeptBuffer) tKeptBuffer.Text.swap(out_);
  tKeptBuffer.Lent = false;
}

void TGXMLWriter::Grow(size_t count) {
  out_.resize(std::max(out_.size() * 2, used_ + count + 4096));
}

void TGXMLWriter::Put(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  used_ += text.size();
}

namespace {

// Indents are short: they are copied whole, a fixed size at a time, rather than filled.
constexpr size_t kBlankRun = 32;
constexpr char kBlanks[kBlankRun + 1] = "                                ";

char* PutBlanksAt(char* p, size_t count) {
  if (count <= kBlankRun) {
    std::memcpy(p, kBlanks, kBlankRun);
  } else {
    std::memset(p, ' ', count);
  }
  return p + count;
}

}  // namespace

void TGXMLWriter::PutBlanks(size_t count) {
  PutBlanksAt(Room(count + kBlankRun), count);
  used_ += count;
}

namespace {

// Copies a short run inline, as two overlapping loads and stores, rather than by a call: the
// record is made of names and values of a few bytes.
inline void CopyShort(char* to, const char* from, size_t count) {
  if (count >= 8 && count <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4 && count < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count > 0) {
    std::memcpy(to, from, count);
  }
}

// A part of a call: its length (a byte below 255, else 255 and eight bytes), then its bytes.
constexpr size_t kLongPart = 255;
constexpr size_t kPartHead = 1 + sizeof(uint64_t);

inline char* PutPart(char* p, std::string_view part) {
  if (part.size() < kLongPart) {
    *p++ = static_cast<char>(part.size());
  } else {
    *p++ = static_cast<char>(kLongPart);
    const uint64_t length = part.size();
    std::memcpy(p, &length, sizeof length);
    p += sizeof length;
  }
  CopyShort(p, part.data(), part.size());
  return p + part.size();
}

}  // namespace

// A part's length goes before it, so no two different runs of calls give the same record.
void TGXMLWriter::Record(char kind, std::string_view name, std::string_view value) {
  char* p = Room(1 + 2 * kPartHead + name.size() + value.size());
  *p++ = kind;
  p = PutPart(p, name);
  p = PutPart(p, value);
  used_ = size_t(p - out_.data());
}

// Everything of the node its text depends on, in the order Child writes it.
void TGXMLWriter::RecordNode(const TGXMLNode& node) {
  Record('<', node.Name);
  for (int i = 0; i < node.AttributeCount(); ++i) Record('a', node.AttributeName(i), node.AttributeText(i));
  Record(node.EscapeText ? 'x' : 'v', {}, node.Text);
  RecordValue('l', {}, node.ChildCollectionCount());
  for (int c = 0; c < node.ChildCollectionCount(); ++c)
    for (const TGXMLNode* child : *node.ChildCollection(c)) RecordNode(*child);
  Record('>', {});
}

void TGXMLWriter::Open(std::string_view name) {
  if (recording_) return Record('O', name);
  Assert(!name.empty());
  if (!xml_syntax::IsValidName(name)) xml_syntax::InvalidName("element", name);
  int indent = 0;
  if (!open_.empty()) {
    BeginChild();
    indent = open_.back().indent + 2;
  }
  open_.push_back({names_.size(), name.size(), indent});
  names_ += name;
  PutBlanks(size_t(indent));
  Put("<");
  Put(name);
  StartHead();
}

void TGXMLWriter::StartHead() {
  const Element& e = open_.back();
  headAt_ = used_;
  width_ = size_t(e.indent) + 3 + e.nameLength;
  attrs_.clear();
  multiLine_ = width_ > kLineLimit;
  if (multiLine_) Put("\r\n");
}

// Escapes an attribute's text onto the end of the text written, from `from` on (what comes
// before is plain ASCII); gives its length in UTF-16 units.
size_t TGXMLWriter::PutEscapedAttributeText(std::string_view text, size_t from) {
  bool ascii = true;
  size_t plain = 0;
  std::string reference;
  for (size_t i = from; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) ascii = false;
    if (kByteKinds[c] == kPlain) continue;
    Put(text.substr(plain, i - plain));
    reference.clear();
    AppendEscaped(reference, text.substr(i, 1), true);
    Put(reference);
    plain = i + 1;
  }
  Put(text.substr(plain));
  return ascii ? text.size() : Utf16Length(text);
}

void TGXMLWriter::AddAttribute(std::string_view name, std::string_view text, size_t escapedWide) {
  Assert(!open_.empty() && !open_.back().headWritten);
  const size_t pad = multiLine_ ? size_t(open_.back().indent) + 2 : 1;
  const size_t plain = escapedWide == kNotEscaped ? PlainAsciiPrefix(text) : text.size();
  // Written in place, room made once, when nothing needs escaping: most attributes.
  char* p = Room(pad + kBlankRun + name.size() + 2 + text.size() + 3);
  Attr a{used_ + pad, name.size(), used_ + pad + name.size() + 2, 0, 0};
  p = PutBlanksAt(p, pad);
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  *p++ = '=';
  *p++ = '"';
  if (plain == text.size()) {
    std::memcpy(p, text.data(), text.size());
    used_ = a.textAt + text.size();
    a.wideLength = escapedWide == kNotEscaped ? text.size() : escapedWide;
  } else {
    used_ = a.textAt;
    a.wideLength = PutEscapedAttributeText(text, plain);
  }
  a.textLength = used_ - a.textAt;
  p = Room(3);
  p[0] = '"';
  p[1] = '\r';
  p[2] = '\n';
  used_ += multiLine_ ? 3 : 1;
  attrs_.push_back(a);
  width_ += name.size() + a.wideLength + 4;
  if (!multiLine_ && width_ > kLineLimit) BreakHead();
}

void TGXMLWriter::BreakHead() {
  const size_t indent = size_t(open_.back().indent) + 2;
  // Each attribute, name="text" up to and with the closing quote, gets a line of its own. The
  // head only grows, so the attributes are moved in place, the last first.
  auto length = [](const Attr& a) { return a.textAt + a.textLength + 1 - a.nameAt; };
  size_t end = headAt_ + 2;
  for (const Attr& a : attrs_) end += indent + length(a) + 2;
  Room(end - used_);
  char* out = out_.data();
  size_t at = end;
  for (size_t i = attrs_.size(); i-- > 0;) {
    Attr& a = attrs_[i];
    at -= 2;
    std::memcpy(out + at, "\r\n", 2);
    at -= length(a);
    std::memmove(out + at, out + a.nameAt, length(a));
    a.textAt = a.textAt - a.nameAt + at;
    a.nameAt = at;
    at -= indent;
    std::memset(out + at, ' ', indent);
  }
  std::memcpy(out + headAt_, "\r\n", 2);
  used_ = end;
  multiLine_ = true;
}

void TGXMLWriter::Add(std::string_view name, std::string_view text) {
  AddAttribute(name, text, kNotEscaped);
}

void TGXMLWriter::SetText(std::string_view name, std::string_view value) {
  if (recording_) return Record('T', name, value);
  Add(name, value);
}

void TGXMLWriter::SetNamedText(std::string_view name, std::string_view value) {
  if (recording_) return Record('N', name, value);
  if (!xml_syntax::IsValidName(name)) xml_syntax::InvalidName("attribute", name);
  // As a node's setter: a name given again keeps its place and takes the new text. The head
  // is written again from its start, as its layout may change.
  for (size_t i = 0; i < attrs_.size(); ++i) {
    if (std::string_view(out_.data() + attrs_[i].nameAt, attrs_[i].nameLength) != name) continue;
    std::vector<Attr> attrs = std::move(attrs_);
    std::string head(out_.data() + headAt_, used_ - headAt_);
    used_ = headAt_;
    for (Attr& a : attrs) a.nameAt -= headAt_, a.textAt -= headAt_;
    StartHead();
    for (size_t k = 0; k < attrs.size(); ++k) {
      std::string_view n(head.data() + attrs[k].nameAt, attrs[k].nameLength);
      if (k == i)
        Add(n, value);
      else
        AddAttribute(n, {head.data() + attrs[k].textAt, attrs[k].textLength}, attrs[k].wideLength);
    }
    return;
  }
  Add(name, value);
}

void TGXMLWriter::SetInt(std::string_view name, int32_t value) {
  if (recording_) return RecordValue('I', name, value);
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Add(name, {digits, static_cast<size_t>(end - digits)});
}

void TGXMLWriter::SetCardinal(std::string_view name, uint32_t value) {
  if (recording_) return RecordValue('U', name, value);
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Add(name, {digits, static_cast<size_t>(end - digits)});
}

void TGXMLWriter::SetFloat(std::string_view name, float value) {
  if (recording_) return RecordValue('F', name, value);
  // Whole numbers of up to six digits, as FloatToText(value, 6) prints them, without its
  // general path; positions and sizes mostly are.
  double d = value;
  if (std::fabs(d) < 1e6 && d == std::trunc(d)) {
    SetInt(name, static_cast<int32_t>(d));
    return;
  }
  Add(name, FloatToText(value, 6));
}

void TGXMLWriter::SetBool(std::string_view name, bool value) {
  if (recording_) return RecordValue('B', name, value);
  Add(name, value ? "True" : "False");
}

void TGXMLWriter::Head() {
  Element& e = open_.back();
  if (e.headWritten) return;
  e.headWritten = true;
  if (multiLine_) PutBlanks(size_t(e.indent));
  Put(e.content ? ">" : "/>");
  attrs_.clear();
}

void TGXMLWriter::BeginChild() {
  Element& e = open_.back();
  if (e.hasText) RefuseTextBesideChildren(NameOf(e));
  if (e.headWritten) return;
  e.content = true;
  Head();
  Put("\r\n");
}

void TGXMLWriter::ElementText(std::string_view text, bool escape) {
  if (recording_) return Record(escape ? 'X' : 'V', {}, text);
  if (text.empty()) return;
  Element& e = open_.back();
  Assert(!e.hasText);
  if (e.headWritten) RefuseTextBesideChildren(NameOf(e));
  e.content = e.hasText = true;
  Head();
  if (!escape) {
    Put(text);
    return;
  }
  std::string escaped;
  AppendText(escaped, text, true);
  Put(escaped);
}

void TGXMLWriter::Child(const TGXMLNode& node) {
  if (recording_) return RecordNode(node);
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
  if (recording_) return Record('C', {});
  Assert(!open_.empty());
  Element& e = open_.back();
  if (!e.headWritten) {
    Head();
    Put("\r\n");
  } else {
    if (!e.hasText) PutBlanks(size_t(e.indent));
    Put("</");
    Put(NameOf(e));
    Put(">\r\n");
  }
  names_.resize(e.nameAt);
  open_.pop_back();
}

std::string TGXMLWriter::Take() {
  Assert(recording_ || open_.empty());
  std::string text(out_.data(), used_);
  used_ = 0;
  return text;
}
