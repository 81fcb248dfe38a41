// Reading XML into nodes. A plain document is read by the direct reader (xml_read_direct.cpp);
// any other, and every malformed one, by pugixml, which parses the text in place inside the
// document's arena. The nodes are then built straight from its tree, with attribute names and
// texts left where the parser put them (NUL-terminated, escapes already resolved).
#include <bit>
#include <cstring>
#include <pugixml.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/core/xml_encoding.h"
#include "engine/core/xml_node.h"
#include "engine/core/xml_syntax.h"

namespace {

// The local part of a name from the parser (after its last ":"), with a hash of it for the
// duplicate test.
struct LocalName {
  const char* text;
  uint32_t length;
  uint32_t hash;
};

// Any function of the name will do: its first eight bytes (`head`, zero past the name's
// end) and its length tell the usual names apart.
uint32_t HashName(uint64_t head, uint32_t length) {
  return static_cast<uint32_t>(((head ^ length) * 0x9E3779B97F4A7C15ull) >> 32);
}

bool ScanNameSlowly(const char* name, LocalName& out) {
  const char* local = name;
  bool valid = true;
  const char* p = name;
  for (; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == ':') {
      local = p + 1;
      valid = true;
    } else {
      valid = valid && xml_syntax::IsNameChar(c);
    }
  }
  auto length = static_cast<uint32_t>(p - local);
  uint64_t head = 0;
  for (uint32_t i = 0; i < length && i < 8; ++i)
    head |= uint64_t(static_cast<unsigned char>(local[i])) << (8 * i);
  out = {local, length, HashName(head, length)};
  return valid && length > 0 && xml_syntax::IsNameStart(static_cast<unsigned char>(*local));
}

// Finds the local part and fails when it is not a name the writer could write back. Names
// in the parsed text may be read 16 bytes at a time: the text is followed by 16 zero bytes.
[[gnu::always_inline]] inline bool ScanName(const char* name, const char* textBegin,
                                            const char* textEnd, LocalName& out) {
#if defined(__SSE2__)
  if (name >= textBegin && name < textEnd) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
    unsigned ends = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    unsigned length = ends ? __builtin_ctz(ends) : 16;
    unsigned inside = (1u << length) - 1;
    unsigned colons = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    if (length < 16 && !(colons & inside)) {
      // Letters fold to 'a'..'z' and are moved to the bottom of the signed range, so one
      // signed comparison finds them; digits likewise.
      __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
      __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(char(0x80 - 'a'))),
                                      _mm_set1_epi8(char(0x80 + 26)));
      __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '0'))),
                                     _mm_set1_epi8(char(0x80 + 10)));
      __m128i punct = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
      unsigned starts =
          _mm_movemask_epi8(_mm_or_si128(letter, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')))) |
          static_cast<unsigned>(_mm_movemask_epi8(v));  // non-ASCII bytes
      unsigned chars =
          starts | static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, punct)));
      uint64_t head = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
      if (length < 8) head &= (uint64_t(1) << (8 * length)) - 1;
      out = {name, length, HashName(head, length)};
      return length > 0 && (starts & 1) && (chars & inside) == inside;
    }
  }
#endif
  (void)textBegin, (void)textEnd;
  return ScanNameSlowly(name, out);
}

}  // namespace

std::string xml_syntax::NormaliseLineBreaks(std::string_view in) {
  if (in.find('\n') == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size() + 8);
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return out;
}

namespace {

using xml_syntax::kMaxDepth;
using xml_syntax::NormaliseLineBreaks;

// Element names are short: compared here without a library call.
bool SameName(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool IsTextNode(const pugi::xml_node& n) {
  pugi::xml_node_type t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata;
}

[[noreturn]] void Refuse(TGSourceLocation where = TGSourceLocation::current()) {
  // Text mixed with child elements: the engine's consistency error.
  throw EngineError({}, where);
}

// Whether a handle is empty, without a call into the parser library per test: the handles
// are a single pointer, as their header shows.
template <typename Handle>
bool IsNull(const Handle& h) {
  static_assert(sizeof(Handle) == sizeof(void*));
  return std::bit_cast<const void*>(h) == nullptr;
}

pugi::xml_document& ParserDocument() {
  thread_local pugi::xml_document doc;
  return doc;
}

}  // namespace

// What every level of one load shares: the arena and where the parsed text lies.
struct TGXMLNode::Reading {
  TGXMLArena& arena;
  const char* textBegin;
  const char* textEnd;
};

void TGXMLNode::LoadFromFile(const std::string& path) {
  std::string bytes = LoadStringFromFile(path);
  Parse(bytes.data(), bytes.size(), path);
}

void TGXMLNode::LoadFromString(std::string_view text) {
  Parse(text.data(), text.size(), {});
}

void TGXMLNode::LoadFromStringByParser(std::string_view text) {
  Parse(text.data(), text.size(), {}, false);
}

void TGXMLNode::LoadFromStream(TGStream& stream) {
  std::string bytes = stream.ReadToEnd();
  Parse(bytes.data(), bytes.size(), {});
}

char* TGXMLNode::StartDocument(const char* data, size_t size) {
  // Nodes and records take about four times the text; the arena grows when they take more.
  arena_ = TGXMLArena::Create(size * 5 + 4096);
  char* text = arena_->AllocateArray<char>(size + 16);
  std::memcpy(text, data, size);
  std::memset(text + size, 0, 16);
  return text;
}

void TGXMLNode::Parse(const char* data, size_t size, std::string_view source, bool direct) {
  TGXMLEncoding encoding = DeclaredXMLEncoding({data, size}, source);
  std::string converted;
  if (encoding != TGXMLEncoding::Utf8) {
    converted = XMLToUtf8({data, size}, encoding);
    data = converted.data();
    size = converted.size();
  }
  Clear();
  Text.clear();
  if (direct) {
    char* text = StartDocument(data, size);
    try {
      if (ReadDirectly(text, size)) return;
    } catch (...) {
      Clear();
      throw;
    }
    // Outside what the direct reader takes: start again on a fresh copy of the text.
    Clear();
    Text.clear();
  }
  char* text = StartDocument(data, size);
  pugi::xml_document& doc = ParserDocument();
  struct Reset {
    pugi::xml_document& d;
    ~Reset() { d.reset(); }
  } reset{doc};
  // No line-end conversion: texts keep their CRs, and the reader normalises bare LFs itself.
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute;
  pugi::xml_parse_result r = doc.load_buffer_inplace(text, size, options, pugi::encoding_utf8);
  try {
    if (!r) {
      // The parser has changed the text in place: count lines in the caller's bytes.
      int line = 1, column = 1;
      for (ptrdiff_t i = 0; i < r.offset && i < static_cast<ptrdiff_t>(size); ++i) {
        if (data[i] == '\n') {
          ++line;
          column = 1;
        } else {
          ++column;
        }
      }
      throw EGXMLError(Format("%s: %s at line %d, column %d", InvalidXMLPrefix(source),
                              r.description(), line, column),
                       TGSourceLocation::current());
    }
    pugi::xml_node root = doc.document_element();
    if (!root)
      throw EGXMLError(Format("%s: no document element", InvalidXMLPrefix(source)),
                       TGSourceLocation::current());
    LocalName name;
    if (!ScanName(root.name(), text, text + size, name))
      xml_syntax::InvalidName("element", name.text);
    Name.assign(name.text, name.length);
    ReadElement(root, Reading{*arena_, text, text + size}, 1);
  } catch (...) {
    Clear();
    throw;
  }
}

void TGXMLNode::ReadElement(const pugi::xml_node& element, const Reading& reading, int depth) {
  if (depth > kMaxDepth)
    throw EGXMLError(Format("XML elements are nested deeper than %d levels", kMaxDepth),
                     TGSourceLocation::current());
  ReadAttributes(element, reading);
  pugi::xml_node first = element.first_child();
  if (IsNull(first)) return;
  if (IsTextNode(first) && IsNull(first.next_sibling())) {
    Text = NormaliseLineBreaks(first.value());
    return;
  }
  bool textSeen = false, elementSeen = false;
  // Adjacent text and CDATA nodes make one text: a writer splits a CDATA section around each
  // "]]>" it holds. A later run of text replaces an earlier one.
  std::string text;
  bool textRun = false;
  TGXMLCollection* list = nullptr;  // the list of the previous child: runs of one name are usual
  for (pugi::xml_node child = first; !IsNull(child); child = child.next_sibling()) {
    pugi::xml_node_type type = child.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      if (elementSeen) Refuse();
      if (!textRun) text.clear();
      text += child.value();
      textSeen = textRun = true;
      continue;
    }
    textRun = false;
    if (type != pugi::node_element) continue;
    if (textSeen) Refuse();
    elementSeen = true;
    LocalName name;
    if (!ScanName(child.name(), reading.textBegin, reading.textEnd, name))
      xml_syntax::InvalidName("element", name.text);
    std::string_view key(name.text, name.length);
    TGXMLArena& arena = reading.arena;
    if (!list || !SameName(list->Name, key)) {
      list = FindList(key);
      if (!list) list = lists_.Push(new (arena) TGXMLCollection(this, std::string(key)), &arena);
    }
    auto* node = new (arena) TGXMLNode(list, key);
    list->Append(node);
    node->ReadElement(child, reading, depth + 1);
  }
  if (textSeen) Text = NormaliseLineBreaks(text);
}

void TGXMLNode::ReadAttributes(const pugi::xml_node& element, const Reading& reading) {
  pugi::xml_attribute a = element.first_attribute();
  if (IsNull(a)) return;
  TGXMLArena& arena = reading.arena;
  size_t room = 0;
  Attribute* records = arena.Open<Attribute>(room);
  uint32_t count = 0;
  // One bit per name hash: only a hit needs the duplicate test, which compares the full
  // hashes of the first names before any bytes.
  uint64_t seen = 0;
  constexpr uint32_t kHashed = 32;
  uint32_t hashes[kHashed];
  const char* nextName = a.name();
  while (!IsNull(a)) {
    // The next attribute's name is asked for before this one is looked at, so that fetching
    // it overlaps with the work on this one.
    const char* attributeName = nextName;
    const char* value = a.value();
    a = a.next_attribute();
    if (!IsNull(a)) {
      nextName = a.name();
      __builtin_prefetch(nextName);
    }
    LocalName name;
    if (!ScanName(attributeName, reading.textBegin, reading.textEnd, name)) {
      arena.Close(records);
      xml_syntax::InvalidName("attribute", name.text);
    }
    uint64_t bit = uint64_t(1) << (name.hash & 63);
    if (seen & bit) {
      for (uint32_t k = 0; k < count; ++k)
        if ((k >= kHashed || hashes[k] == name.hash) && records[k].nameLength == name.length &&
            std::memcmp(records[k].name, name.text, name.length) == 0) {
          arena.Close(records);
          throw EGXMLError(Format("Attribute \"%s\" appears twice in element \"%s\"",
                                  std::string_view(name.text, name.length), Name),
                           TGSourceLocation::current());
        }
    }
    seen |= bit;
    if (count < kHashed) hashes[count] = name.hash;
    if (count == room) records = arena.Widen(records, count, room);
    records[count++] = Attribute{name.text, value, name.length, kUnmeasured, nullptr, 0, 0, 0, 0};
  }
  arena.Close(records + count);
  attributes_.Adopt(records, count);
}
