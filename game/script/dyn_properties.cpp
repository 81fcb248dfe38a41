/*
 * Keeps a list of named values, looked up by a linear, case-insensitive search, and converts
 * values to and from a stored form of a type code plus text. ToStored writes only the codes 0, 1,
 * 3, 5, 8, 9 and 11. FromStored reads those and several more, mapping each group of codes onto an
 * integer, double, boolean or text. Code 9 holds a script object. FromStored reads it as JSON, or
 * rebuilds the older comma-separated form into a JSON array first, and then hands it to
 * makeScript.
 */
#include "game/script/dyn_properties.h"

#include <cmath>

#include "engine/core/error.h"
#include "engine/core/text.h"

void TDynProperties::Add(std::string_view name, TScriptValue value) {
  // No duplicate check is made. IndexOf returns the first match, so a later entry with the same
  // name is never read or set.
  items_.push_back({std::string(name), std::move(value)});
}

int TDynProperties::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameTextLocale(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

TScriptValue TDynProperties::Get(std::string_view name) const {
  int i = IndexOf(name);
  // A missing name gives Null rather than an error.
  return i < 0 ? TScriptValue::Null() : items_[i].Value;
}

void TDynProperties::Set(std::string_view name, TScriptValue value) {
  int i = IndexOf(name);
  // Set never adds an entry; an unknown name fails before the value is looked at.
  if (i < 0) throw EngineErrorFmt("Dynamic property \"%s\" not found", name);
  if (value.Kind() == vkObject) throw EngineError("Not implemented");
  // Length() is called only for the check the header describes; its result is dropped.
  if (value.Kind() == vkScript) value.AsScript()->Length();
  items_[i].Value = std::move(value);
}

void TDynProperties::AssignTo(TGObject* target) const {
  // Replaces the target's whole list, keeping the order and any duplicate names.
  AssignTarget<TDynProperties>(target)->items_ = items_;
}

// Codes not listed here, such as 15 or 300, come out as their number in text.
std::string VariantTypeName(int32_t type) {
  switch (type) {
    case 0: return "Empty";
    case 1: return "Null";
    case 2: return "Smallint";
    case 3: return "Integer";
    case 4: return "Single";
    case 5: return "Double";
    case 6: return "Currency";
    case 7: return "Date";
    case 8: return "OleStr";
    case 9: return "Dispatch";
    case 10: return "Error";
    case 11: return "Boolean";
    case 12: return "Variant";
    case 13: return "Unknown";
    case 14: return "Decimal";
    case 16: return "ShortInt";
    case 17: return "Byte";
    case 18: return "Word";
    case 19: return "LongWord";
    case 20: return "Int64";
    case 256: return "String";
    default: return Format("%d", type);
  }
}

void TDynProperties::ToStored(const TScriptValue& value, int32_t& type, std::string& text) {
  text.clear();
  switch (value.Kind()) {
    case vkEmpty: type = 0; break;
    case vkNull: type = 1; break;
    // Booleans are stored as "True" or "False", which FromStored's code 11 reads back with a
    // case-insensitive compare.
    case vkBool: type = 11; text = value.Bool() ? "True" : "False"; break;
    case vkInt: type = 3; text = Format("%d", value.Int()); break;
    case vkDouble: type = 5; text = value.AsText(); break;
    case vkString: type = 8; text = value.String(); break;
    // Script objects are stored as JSON under code 9, so reading them back with json set rebuilds
    // them through makeScript.
    case vkScript: type = 9; text = value.AsScript()->ToJSON(); break;
    case vkObject: throw EngineError("Not implemented");
  }
}

namespace {

// One element of the old comma-separated array text.
TScriptValue OldElement(std::string_view part) {
  // The order of tests matters: booleans first, then integers inside int32 range, then doubles,
  // and texts last. For example, " 42" gives the integer 42, "3000000000" gives a double, "1.5"
  // gives 1.5 and "abc" stays the text "abc".
  std::string_view t = Trim(part);
  if (t == "true" || t == "True") return true;
  if (t == "false" || t == "False") return false;
  int64_t i;
  if (TryParseInt64(t, i) && i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
  double d;
  if (!t.empty() && TryParseDouble(t, d)) return d;
  return std::string(t);
}

// JSON of a string, for rebuilding old arrays as JSON.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += Format("\\u%.4x", static_cast<int>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

TScriptValue TDynProperties::FromStored(int32_t type, const std::string& text, bool json,
                                        TScriptValue (*makeScript)(const std::string& json)) {
  switch (type) {
    case 0: return {};
    case 1: return TScriptValue::Null();
    // All of these codes are read as integers through ParseInt.
    case 2: case 3: case 10: case 16: case 17: case 18: case 19: return ParseInt(text);
    case 4: case 5: case 6: case 7: {
      double d;
      if (!TryParseDouble(text, d))
        throw EngineErrorFmt("'%s' is not a valid floating point value", text);
      return d;
    }
    case 8: case 256: return text;
    case 11: {
      std::string_view t = Trim(text);
      // Besides true and false, "-1" and "1" read as true and "0" reads as false; any other text
      // throws.
      if (SameText(t, "true") || t == "-1" || t == "1") return true;
      if (SameText(t, "false") || t == "0") return false;
      throw EngineErrorFmt("'%s' is not a valid boolean value", text);
    }
    case 20: {
      int64_t i;
      if (!TryParseInt64(text, i)) throw EngineErrorFmt("'%s' is not a valid integer value", text);
      // A 64-bit integer comes back as a double, not as an int.
      return static_cast<double>(i);
    }
    case 9: {
      std::string source = text;
      if (!json) {
        // The old form: the elements' texts joined by commas.
        source = "[";
        // Blank text gives "[]". For example, "1, two,true" splits into 1, "two" and true and
        // becomes [1,"two",true].
        if (!Trim(text).empty()) {
          bool first = true;
          for (const std::string& part : SplitString(text, ',')) {
            if (!first) source += ",";
            first = false;
            TScriptValue v = OldElement(part);
            source += v.Kind() == vkString ? JsonString(v.String()) : v.Kind() == vkBool ? (v.Bool() ? "true" : "false") : v.AsText();
          }
        }
        source += "]";
      }
      // The script engine's JSON stops at a malformed UTF-8 byte, so such a value would save
      // cut short and never load again: each bad byte reads as U+FFFD instead.
      source = Utf16ToUtf8(Utf8ToUtf16(source));
      // Without makeScript, the JSON text itself is returned as a string value.
      return makeScript ? makeScript(source) : TScriptValue(source);
    }
    default:
      // The message names the code through VariantTypeName, so an unknown number appears as
      // digits.
      throw EngineErrorFmt("Unsupported type: %s", VariantTypeName(type));
  }
}
