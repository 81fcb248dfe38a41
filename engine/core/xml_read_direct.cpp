// The direct reader: the XML that data files are made of, read straight into nodes in one
// pass over the text, without the parser library's own tree in between.
//
// It reads a plain subset: an optional XML declaration, then one element; names of letters,
// digits, "_", "." and "-" without prefixes; attributes written name="value" or name='value'
// one blank or line break apart; element texts in runs of character data and CDATA sections;
// the five named entities. Whatever lies outside that subset (comments, processing
// instructions, a DOCTYPE, character references, other entities, tabs and line breaks inside
// attribute values, prefixes, non-ASCII names, blanks around "=", duplicate attributes, text
// beside child elements, too deep nesting, malformed markup) makes it give up, and the file is
// read again through the parser library, which also words every error. So the subset must
// come out exactly as that reading makes it: tests and the XML fuzz target compare both.
#include <array>
#include <cstring>
#include <string.h>

#include "engine/core/xml_node.h"
#include "engine/core/xml_syntax.h"

namespace {

enum : uint8_t {
  kNameStart = 1,  // starts a name the direct reader takes
  kNameChar = 2,   // goes on with one
  kBlank = 4,      // blank or line break
  kValueStop = 8,  // ends the plain run of an attribute value: quotes, "&", "<", control bytes
  kTextStop = 16,  // ends the plain run of character data: "<", "&", NUL
};

constexpr auto kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameChar;
  t['_'] |= kNameStart | kNameChar;
  t['.'] |= kNameChar;
  t['-'] |= kNameChar;
  for (unsigned char c : {' ', '\t', '\r', '\n'}) t[c] |= kBlank;
  for (unsigned char c : {'"', '\'', '&', '<'}) t[c] |= kValueStop;
  for (int c = 0; c < 0x20; ++c) t[c] |= kValueStop;
  for (unsigned char c : {'<', '&', '\0'}) t[c] |= kTextStop;
  return t;
}();

inline bool Is(char c, uint8_t what) {
  return kClasses[static_cast<unsigned char>(c)] & what;
}

// Thrown inside the reader when the text leaves the subset; never leaves this file.
struct GiveUp {};

[[noreturn]] void Leave() {
  throw GiveUp{};
}

}  // namespace

struct TGXMLNode::DirectReader {
  TGXMLArena& arena;
  char* p;          // the next byte to read
  const char* end;  // the end of the text; 16 NUL bytes follow it

  void SkipBlanks() {
    while (Is(*p, kBlank)) ++p;
  }

  // A name at p; p moves past it.
  std::string_view Name() {
    char* start = p;
    if (!Is(*start, kNameStart)) Leave();
    char* q = start + 1;
    while (Is(*q, kNameChar)) ++q;
    p = q;
    return {start, static_cast<size_t>(q - start)};
  }

  // Decodes the entity at p (on its "&") to `out`; p moves past it, out past what it wrote.
  void Entity(char*& out) {
    struct Named {
      const char* text;
      size_t length;
      char value;
    };
    static constexpr Named kNamed[] = {
        {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};
    for (const Named& n : kNamed)
      if (static_cast<size_t>(end - p) >= n.length && std::memcmp(p, n.text, n.length) == 0) {
        *out++ = n.value;
        p += n.length;
        return;
      }
    Leave();
  }

  // The start tag's attributes, up to and past its ">" or "/>"; true for an empty element.
  bool Attributes(TGXMLNode& node) {
    size_t room = 0;
    Attribute* records = arena.Open<Attribute>(room);
    uint32_t count = 0;
    struct Close {
      TGXMLArena& arena;
      Attribute*& records;
      uint32_t& count;
      ~Close() { arena.Close(records + count); }
    } close{arena, records, count};
    uint64_t seen = 0;
    for (;;) {
      bool blank = Is(*p, kBlank);
      SkipBlanks();
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        if (p[1] != '>') Leave();
        p += 2;
        node.attributes_.Adopt(records, count);
        return true;
      }
      if (!blank) Leave();
      std::string_view name = Name();
      if (p[0] != '=' || (p[1] != '"' && p[1] != '\'')) Leave();
      char quote = p[1];
      *p = 0;  // the name's terminator
      p += 2;
      char* value = p;
      char* out = p;
      for (;;) {
        char* run = p;
        char* q = run;
        while (!Is(*q, kValueStop)) ++q;
        p = q;
        if (out != run) std::memmove(out, run, p - run);
        out += p - run;
        char c = *p;
        if (c == quote) break;
        if (c == '&')
          Entity(out);
        else if (c == '"' || c == '\'' || (c != '<' && c != '\t' && c != '\r' && c != '\n' && c != 0))
          *out++ = *p++;  // the other quote, or a control character kept as it is
        else
          Leave();  // "<", tab, line break, the end
      }
      *out = 0;
      ++p;
      // A name given twice is an error the full reading words. The names seen so far leave
      // a bit each for their length and last letter, and only a hit is compared.
      uint64_t bit = uint64_t(1) << ((name.size() * 7 + static_cast<unsigned char>(name.back())) & 63);
      if (seen & bit) {
        if (count >= 64) Leave();
        for (uint32_t k = 0; k < count; ++k)
          if (records[k].nameLength == name.size() &&
              std::memcmp(records[k].name, name.data(), name.size()) == 0)
            Leave();
      }
      seen |= bit;
      if (count == room) records = arena.Widen(records, count, room);
      records[count++] = Attribute{name.data(), value, static_cast<uint32_t>(name.size()),
                                   static_cast<uint32_t>(out - value), nullptr, 0, 0, 0, 0};
    }
    node.attributes_.Adopt(records, count);
    return false;
  }

  // An element whose "<" p is just past; p ends past its end tag.
  void Element(TGXMLNode& node, std::string_view name, int depth) {
    if (depth > xml_syntax::kMaxDepth) Leave();
    if (Attributes(node)) return;
    std::string text;
    bool textSeen = false, elementSeen = false;
    TGXMLCollection* list = nullptr;
    for (;;) {
      // Character data up to the next markup; a run of blanks alone is dropped.
      char* start = p;
      char* out = p;
      bool blank = true;
      for (;;) {
        char* run = p;
        char* q = run;
        while (Is(*q, kBlank)) ++q;
        if (!Is(*q, kTextStop)) {
          blank = false;
          while (!Is(*q, kTextStop)) ++q;
        }
        p = q;
        if (out != run) std::memmove(out, run, p - run);
        out += p - run;
        if (*p != '&') break;
        blank = false;
        Entity(out);
      }
      if (*p != '<') Leave();  // the text ended inside an element
      if (!blank) {
        if (elementSeen) Leave();
        text.append(start, static_cast<size_t>(out - start));
        textSeen = true;
      }
      ++p;
      if (*p == '/') {
        ++p;
        if (static_cast<size_t>(end - p) <= name.size() ||
            std::memcmp(p, name.data(), name.size()) != 0 || p[name.size()] != '>')
          Leave();
        p += name.size() + 1;
        break;
      }
      if (*p == '!') {
        constexpr std::string_view kOpen = "![CDATA[";
        if (static_cast<size_t>(end - p) < kOpen.size() || std::memcmp(p, kOpen.data(), kOpen.size()) != 0)
          Leave();
        p += kOpen.size();
        const char* close = static_cast<const char*>(memmem(p, end - p, "]]>", 3));
        if (!close || std::memchr(p, 0, close - p)) Leave();
        if (elementSeen) Leave();
        text.append(p, static_cast<size_t>(close - p));
        textSeen = true;
        p = const_cast<char*>(close) + 3;
        continue;
      }
      if (textSeen) Leave();
      elementSeen = true;
      std::string_view key = Name();
      if (!list || list->Name != key) {
        list = node.FindList(key);
        if (!list) list = node.lists_.Push(new (arena) TGXMLCollection(&node, std::string(key)), &arena);
      }
      auto* child = new (arena) TGXMLNode(list, key);
      list->Append(child);
      Element(*child, key, depth + 1);
    }
    if (textSeen) node.Text = xml_syntax::NormaliseLineBreaks(text);
  }

  // The declaration, if any: "<?xml" and attributes of the plain form, then "?>".
  void Declaration() {
    constexpr std::string_view kOpen = "<?xml";
    if (static_cast<size_t>(end - p) < kOpen.size() || std::memcmp(p, kOpen.data(), kOpen.size()) != 0)
      return;
    p += kOpen.size();
    if (!Is(*p, kBlank)) Leave();
    for (;;) {
      bool blank = Is(*p, kBlank);
      SkipBlanks();
      if (p[0] == '?' && p[1] == '>') {
        p += 2;
        return;
      }
      if (!blank) Leave();
      Name();
      if (p[0] != '=' || (p[1] != '"' && p[1] != '\'')) Leave();
      char quote = p[1];
      p += 2;
      // The parser library may end the declaration at a "?>" inside a value.
      while (*p != quote) {
        if (Is(*p, kValueStop) || *p == '?' || *p == '>') Leave();
        ++p;
      }
      ++p;
    }
  }
};

bool TGXMLNode::ReadDirectly(char* text, size_t size) {
  DirectReader reader{*arena_, text, text + size};
  try {
    reader.Declaration();
    reader.SkipBlanks();
    if (*reader.p != '<') return false;
    ++reader.p;
    std::string_view name = reader.Name();
    reader.Element(*this, name, 1);
    reader.SkipBlanks();
    if (reader.p != reader.end) return false;
    Name.assign(name);
    return true;
  } catch (const GiveUp&) {
    return false;
  }
}
