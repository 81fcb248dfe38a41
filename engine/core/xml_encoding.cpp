/*
 * Finds a document's encoding from its byte order mark or its XML declaration, then turns the
 * bytes into UTF-8. DeclaredXMLEncoding comes first and decides the encoding; XMLToUtf8 then
 * converts with it. An encoding other than UTF-8, ASCII, Windows-1252 or Latin-1 throws
 * EGXMLError, and its message starts with InvalidXMLPrefix.
 */
#include "engine/core/xml_encoding.h"

#include "engine/core/text.h"
#include "engine/core/xml_node.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of the declaration's encoding="..." (empty when there is no declaration or it
// names no encoding). Only the declaration is looked at: it must open the document.
std::string_view EncodingLabel(std::string_view bytes) {
  constexpr std::string_view kOpen = "<?xml";
  // A blank must follow "<?xml", so "<?xml-stylesheet" does not count as a declaration.
  if (bytes.substr(0, kOpen.size()) != kOpen || bytes.size() <= kOpen.size() ||
      !IsBlank(bytes[kOpen.size()]))
    return {};
  // Without "?>" the search runs through the whole text, since find gives npos.
  std::string_view decl = bytes.substr(0, bytes.find("?>"));
  for (size_t at = decl.find("encoding"); at != std::string_view::npos;
       at = decl.find("encoding", at + 1)) {
    // decl starts with "<?xml", so `at` is at least 5 and `at - 1` stays in range; the blank check
    // skips words that merely end in "encoding".
    if (!IsBlank(decl[at - 1])) continue;
    // Steps past the eight letters of "encoding".
    size_t i = at + 8;
    while (i < decl.size() && IsBlank(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') continue;
    ++i;
    while (i < decl.size() && IsBlank(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) continue;
    size_t end = decl.find(decl[i], i + 1);
    // An unclosed quote yields an empty label, which the caller reads as UTF-8.
    if (end == std::string_view::npos) return {};
    return decl.substr(i + 1, end - i - 1);
  }
  return {};
}

bool OneOf(std::string_view label, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (SameText(label, n)) return true;
  return false;
}

[[noreturn]] void Unsupported(std::string_view encoding, std::string_view source) {
  throw EGXMLError(Format("%s: the encoding \"%s\" is not supported; save the file as UTF-8",
                          InvalidXMLPrefix(source), encoding),
                   TGSourceLocation::current());
}

}  // namespace

std::string InvalidXMLPrefix(std::string_view source) {
  return source.empty() ? std::string("Invalid XML") : Format("Invalid XML in \"%s\"", source);
}

TGXMLEncoding DeclaredXMLEncoding(std::string_view bytes, std::string_view source) {
  // A UTF-8 byte order mark decides the encoding even if the declaration names another.
  if (bytes.starts_with("\xEF\xBB\xBF")) return TGXMLEncoding::Utf8;
  if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) Unsupported("UTF-16", source);
  std::string_view label = Trim(EncodingLabel(bytes));
  if (label.empty() || OneOf(label, {"UTF-8", "UTF8", "US-ASCII", "ASCII"}))
    return TGXMLEncoding::Utf8;
  if (OneOf(label, {"windows-1252", "cp1252", "x-cp1252"})) return TGXMLEncoding::Windows1252;
  if (OneOf(label, {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "latin1", "latin-1", "l1",
                    "iso-ir-100", "cp819", "IBM819"}))
    return TGXMLEncoding::Latin1;
  // Unsupported never returns, so no value follows.
  Unsupported(label, source);
}

std::string XMLToUtf8(std::string_view bytes, TGXMLEncoding encoding) {
  switch (encoding) {
    case TGXMLEncoding::Windows1252:
      return Cp1252ToUtf8(bytes);
    case TGXMLEncoding::Latin1: {
      // Every byte is the code point of the same number.
      std::string out;
      // Bytes at 0x80 and above take two UTF-8 bytes; the extra eighth is only a guess at how many
      // there are.
      out.reserve(bytes.size() + bytes.size() / 8);
      for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
      return out;
    }
    case TGXMLEncoding::Utf8:
      break;
  }
  // UTF-8 input is copied unchanged, including any byte order mark.
  return std::string(bytes);
}
