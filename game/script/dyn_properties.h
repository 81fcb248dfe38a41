// Named values a script reads and writes on an engine object beside its published properties:
// a location's meta properties. Names compare without regard to case; the first entry of a
// name wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "game/script/script_value.h"

struct TMetaProperty {
  std::string Name;
  TScriptValue Value;
};

class TDynProperties : public TGObject {
 public:
  using TGObject::TGObject;
  // Appends without looking for the name.
  void Add(std::string_view name, TScriptValue value);
  int IndexOf(std::string_view name) const;
  // Null when absent.
  TScriptValue Get(std::string_view name) const;
  // "Dynamic property \"%s\" not found" when absent. A script object must have a "length"
  // (an array): storing another fails with "Not implemented".
  void Set(std::string_view name, TScriptValue value);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TMetaProperty& Items(int i) const { return items_.at(i); }
  void AssignTo(TGObject* target) const override;

  // A value as a location file keeps it: its type code and its text ("Type", "Value"). Script
  // objects are kept as JSON; null and undefined have codes of their own.
  static void ToStored(const TScriptValue& value, int32_t& type, std::string& text);
  // The reverse. Arrays of the old comma-separated form are read back element by element as
  // numbers, booleans or texts, never evaluated as code. `makeScript` turns JSON text into a
  // script object (none: kept as text). "Unsupported type: %s" for an unknown code.
  static TScriptValue FromStored(int32_t type, const std::string& text, bool json,
                                 TScriptValue (*makeScript)(const std::string& json));

 private:
  std::vector<TMetaProperty> items_;
};

// A stored value's type names: "Empty", "Null", "Integer", ... (for messages).
std::string VariantTypeName(int32_t type);
