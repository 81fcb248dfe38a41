// The player's museum collection: the IDs of the museum pieces found so far. Only the names of
// the game's own table of museum pieces can enter it; a name compares without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"

class TMuseumItems : public TGObject {
 public:
  using TGObject::TGObject;
  // Whether the name is one of the museum pieces.
  static bool IsMuseumItem(std::string_view name);
  // Adds a museum piece (once); any other name is ignored.
  void AddItem(const std::string& name);
  bool HasItem(std::string_view name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Items(int i) const { return items_.at(i); }
  void Clear() { items_.clear(); }

  // "MuseumItems" with one "Item" ("Name") per piece, in list order.
  TGXMLNode* SaveToXML() const;
  // Every stored name, as it is.
  void LoadFromXML(const TGXMLNode& node);

 private:
  void Insert(const std::string& name);
  std::vector<std::string> items_;  // sorted by folded name
};
