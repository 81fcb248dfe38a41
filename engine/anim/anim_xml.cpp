/*
 * Turns the text of an XML node's attribute into an int, float or bool, and raises EGConvertError
 * naming the attribute and its text when the text does not parse. Each public reader fetches the
 * text with GetText and hands it to one of three parsers. The three-argument forms check
 * HasAttribute first and return the default without parsing when the attribute is absent.
 */
#include "engine/anim/anim_xml.h"

#include "engine/core/error.h"
#include "engine/core/text.h"

namespace {

// Declared noreturn, so BoolOf may end on this call without a return statement.
[[noreturn]] void Bad(std::string_view name, std::string_view text, const char* what) {
  Raise<EGConvertError>("Attribute \"%s\" is \"%s\", which is not %s", name, text, what);
}

int32_t IntOf(std::string_view name, std::string_view text) {
  int32_t v = 0;
  if (!TryParseInt32(text, v)) Bad(name, text, "a whole number");
  return v;
}

float FloatOf(std::string_view name, std::string_view text) {
  float v = 0;
  if (!TryParseFloat(text, v)) Bad(name, text, "a number");
  return v;
}

// Trims, then accepts true or false as SameText matches them, else any whole number, where nonzero
// is true; e.g. " 1 " gives true. The error quotes the untrimmed text.
bool BoolOf(std::string_view name, std::string_view text) {
  std::string_view t = Trim(text);
  if (SameText(t, "true")) return true;
  if (SameText(t, "false")) return false;
  int32_t v = 0;
  if (TryParseInt32(t, v)) return v != 0;
  Bad(name, text, "True or False");
}

}  // namespace

int32_t ReadInt(const TGXMLNode& node, std::string_view name) {
  return IntOf(name, node.GetText(name));
}
float ReadFloat(const TGXMLNode& node, std::string_view name) {
  return FloatOf(name, node.GetText(name));
}
bool ReadBool(const TGXMLNode& node, std::string_view name) {
  return BoolOf(name, node.GetText(name));
}
int32_t ReadInt(const TGXMLNode& node, std::string_view name, int32_t def) {
  return node.HasAttribute(name) ? IntOf(name, node.GetText(name)) : def;
}
float ReadFloat(const TGXMLNode& node, std::string_view name, float def) {
  return node.HasAttribute(name) ? FloatOf(name, node.GetText(name)) : def;
}
bool ReadBool(const TGXMLNode& node, std::string_view name, bool def) {
  return node.HasAttribute(name) ? BoolOf(name, node.GetText(name)) : def;
}
