// Helpers the widget classes share for reading and writing their layout elements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/xml_node.h"
#include "engine/resource/resource_library.h"

// A failure inside a layout's widget tree, with the path of the widget it met. Message()
// is the original sentence followed by " (widget \"Menu\\Play\")".
class EGLayoutError : public EGException {
 public:
  EGLayoutError(std::string sentence, std::vector<std::string> path, TGSourceLocation where);
  // The failure as first raised, and the names from the layout's root down to the widget.
  const std::string& Sentence() const { return sentence_; }
  const std::vector<std::string>& Path() const { return path_; }

 private:
  std::string sentence_;
  std::vector<std::string> path_;
};

// The resource an URL attribute names, when it is of class T; none when the attribute is
// missing or empty, names nothing the library knows, or there is no library.
template <typename T>
T* LayoutResource(TGResourceLibrary* library, const TGXMLNode& node, std::string_view attribute) {
  if (!library || !library->FileSystem()) return nullptr;
  return dynamic_cast<T*>(library->ResourceByAttribute(node, attribute));
}

// The URL written for a reference: empty for none.
inline std::string LayoutURL(const TGResource* resource) {
  return resource ? resource->URL() : std::string();
}

// An ARGB colour, written signed ("-1") or unsigned ("$FFFFFFFF"); `def` when missing.
TGColor LayoutColor(const TGXMLNode& node, std::string_view attribute, TGColor def);
// A required number within [lo, hi]: "'%s' is not a valid floating point value" for a text
// that is no number, "%s %s is out of range (%s to %s)" beyond the bounds.
float LayoutNumber(const TGXMLNode& node, std::string_view attribute, float lo, float hi);
// The same for an optional attribute.
float LayoutNumber(const TGXMLNode& node, std::string_view attribute, float lo, float hi,
                   float def);
