// Any input either fails with an engine error, or loads, saves and loads again to the same
// tree, and saving that tree gives the same bytes; writing the tree without it, through the
// writer, gives those bytes too. Read through the parser library alone, it gives the same
// tree or the same error.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/core/xml_node.h"
#include "engine/core/xml_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TGXMLNode first, parsed;
  std::optional<std::string> error, parsedError;
  try {
    parsed.LoadFromStringByParser(text);
  } catch (const EGException& e) {
    parsedError = e.Message();
  }
  try {
    first.LoadFromString(text);
  } catch (const EGException& e) {
    error = e.Message();
  }
  if (error != parsedError) std::abort();
  if (error) return 0;
  if (!first.SameTree(parsed)) std::abort();
  std::string saved = first.SaveToString();
  TGXMLNode second;
  second.LoadFromString(saved);  // must not throw: the writer never writes what we refuse
  if (!first.SameTree(second)) std::abort();
  if (second.SaveToString() != saved) std::abort();
  // The tree written whole inside an element by the writer, and as a child node.
  TGXMLWriter out;
  out.Open("Holder");
  out.Child(first);
  out.Close();
  TGXMLNode wrapped("Holder");
  TGXMLNode* copy = new TGXMLNode;
  first.AssignTo(copy);
  wrapped.AddChild(copy);
  if (out.Take() != wrapped.SaveToString()) std::abort();
  return 0;
}
