// The values that travel between the engine and its scripts.
//
// A value is empty (the script's undefined), null, a boolean, an integer, a double, a text, an
// engine object (reached by the script through its wrapper) or a script object (an array or
// another object that lives in the script engine and that the engine keeps alive, for example
// in a location's meta properties). Conversions follow the script's own rules where a script
// author would expect them, and fail with a clear message where a value cannot stand for what
// is asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TGObject;

// A script object held by the engine. The processor keeps the object alive until the last
// reference goes; after a reset of the engine the reference is dead and reads fail clearly.
class TScriptRef {
 public:
  virtual ~TScriptRef() = default;
  // The object as JSON text; fails for what JSON cannot hold.
  virtual std::string ToJSON() const = 0;
  // Its "length" member; fails with "Not implemented" when it has none.
  virtual int32_t Length() const = 0;
};

enum TValueKind : uint8_t { vkEmpty, vkNull, vkBool, vkInt, vkDouble, vkString, vkObject, vkScript };

class TScriptValue {
 public:
  TScriptValue() = default;
  TScriptValue(bool v) : kind_(vkBool), b_(v) {}
  TScriptValue(int32_t v) : kind_(vkInt), i_(v) {}
  TScriptValue(uint32_t v);
  TScriptValue(double v) : kind_(vkDouble), d_(v) {}
  TScriptValue(float v) : kind_(vkDouble), d_(v) {}
  TScriptValue(std::string v) : kind_(vkString), s_(std::move(v)) {}
  TScriptValue(std::string_view v) : kind_(vkString), s_(v) {}
  TScriptValue(const char* v) : kind_(vkString), s_(v) {}
  // None gives null, as a class-typed property without object reads in the script.
  TScriptValue(TGObject* v) : kind_(v ? vkObject : vkNull), o_(v) {}
  TScriptValue(std::shared_ptr<TScriptRef> v) : kind_(vkScript), ref_(std::move(v)) {}
  static TScriptValue Null() {
    TScriptValue v;
    v.kind_ = vkNull;
    return v;
  }

  TValueKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == vkEmpty; }
  bool IsNull() const { return kind_ == vkNull; }
  bool IsNumber() const { return kind_ == vkInt || kind_ == vkDouble; }

  // The script's truth: empty, null, false, 0, NaN and "" are false; objects are true.
  bool AsBool() const;
  // Numbers; texts that hold a number convert, others fail with "Type mismatch: ...".
  double AsDouble() const;
  // The double truncated towards zero and taken modulo 2^32, as the script's integer
  // operators do.
  int32_t AsInt() const;
  uint32_t AsCardinal() const { return static_cast<uint32_t>(AsInt()); }
  // The engine's text form: booleans "True"/"False", numbers as the data files write them,
  // null "null", empty "", objects their class and ID, script objects their JSON.
  std::string AsText() const;
  // The engine object, none for empty and null; anything else fails with "Type mismatch".
  TGObject* AsObject() const;
  const std::shared_ptr<TScriptRef>& AsScript() const { return ref_; }
  // Raw access for the kinds that hold them.
  bool Bool() const { return b_; }
  int32_t Int() const { return i_; }
  double Double() const { return d_; }
  const std::string& String() const { return s_; }
  TGObject* Object() const { return o_; }

  // A short name of the kind for messages ("a number", "a text", ...).
  std::string KindName() const;
  // Same kind and value (objects by identity, script objects by reference).
  friend bool operator==(const TScriptValue& a, const TScriptValue& b);

 private:
  TValueKind kind_ = vkEmpty;
  bool b_ = false;
  int32_t i_ = 0;
  double d_ = 0;
  std::string s_;
  TGObject* o_ = nullptr;
  std::shared_ptr<TScriptRef> ref_;
};

// The number text as the script reads numbers: decimal with "." (or ","), "0x" hex, blanks
// around; false for anything else.
bool ParseScriptNumber(std::string_view text, double& value);
