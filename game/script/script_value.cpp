/*
 * Converts script values into the engine's booleans, numbers, integers, texts and objects, and
 * compares them and names their kinds. Each As method switches on the stored kind. Texts become
 * numbers through ParseScriptNumber. AsText and KindName describe objects by their published
 * class, or by their class name and published ID. A conversion that cannot hold raises an engine
 * error beginning "Type mismatch" and naming the kind.
 */
#include "game/script/script_value.h"

#include <cmath>
#include <limits>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "engine/core/text.h"
#include "game/script/reflection.h"

namespace {

// The class, and the ID of objects that publish one (game objects, locations).
std::string ObjectText(TGObject* o) {
  // An object without a published ID reads as its class name alone; one with an ID reads as the
  // class name, a space and the ID.
  std::string id = PublishedID(o);
  return id.empty() ? o->ClassName() : o->ClassName() + " " + id;
}

}  // namespace

TScriptValue::TScriptValue(uint32_t v) {
  // Values up to 2147483647 stay integers; 4294967295, for example, becomes the double
  // 4294967295.0, so it does not turn into -1.
  if (v <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    kind_ = vkInt;
    i_ = static_cast<int32_t>(v);
  } else {
    kind_ = vkDouble;
    d_ = v;
  }
}

bool ParseScriptNumber(std::string_view text, double& value) {
  std::string_view t = Trim(text);
  if (t.empty()) {
    value = 0;  // the script reads "" and blanks as 0
    return true;
  }
  int64_t i;
  // Hex is tried only after a "0x" or "-0x" prefix; a prefixed text that TryParseInt64 rejects
  // still falls through to TryParseDouble.
  if ((StartsWithText(t, "0x") || StartsWithText(t, "-0x")) && TryParseInt64(t, i)) {
    value = static_cast<double>(i);
    return true;
  }
  // A text starting with "$" is refused before TryParseDouble ever sees it.
  if (t.front() == '$') return false;
  return TryParseDouble(t, value);
}

bool TScriptValue::AsBool() const {
  switch (kind_) {
    case vkEmpty:
    case vkNull:
      return false;
    case vkBool:
      return b_;
    case vkInt:
      return i_ != 0;
    case vkDouble:
      // NaN compares unequal to 0, so it needs its own test to count as false.
      return d_ != 0 && !std::isnan(d_);
    case vkString:
      return !s_.empty();
    case vkObject:
    case vkScript:
      return true;
  }
  return false;
}

double TScriptValue::AsDouble() const {
  switch (kind_) {
    case vkEmpty:
      return std::numeric_limits<double>::quiet_NaN();
    case vkNull:
      return 0;
    case vkBool:
      return b_ ? 1 : 0;
    case vkInt:
      return i_;
    case vkDouble:
      return d_;
    case vkString: {
      double v;
      if (ParseScriptNumber(s_, v)) return v;
      throw EngineErrorFmt("Type mismatch: \"%s\" is not a number", s_);
    }
    case vkObject:
    case vkScript:
      break;
  }
  throw EngineErrorFmt("Type mismatch: %s is not a number", KindName());
}

int32_t TScriptValue::AsInt() const {
  if (kind_ == vkInt) return i_;
  double d = AsDouble();
  if (std::isnan(d) || std::isinf(d)) return 0;
  // Worked example: -1.5 truncates to -1, fmod keeps -1, adding 2^32 gives 4294967295, and the
  // casts give -1; likewise 4294967297 gives 1.
  double t = std::fmod(std::trunc(d), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(t));
}

std::string TScriptValue::AsText() const {
  switch (kind_) {
    case vkEmpty:
      return {};
    case vkNull:
      return "null";
    case vkBool:
      return b_ ? "True" : "False";
    case vkInt:
      return Format("%d", i_);
    case vkDouble:
      if (std::isnan(d_)) return "NaN";
      if (std::isinf(d_)) return d_ > 0 ? "Infinity" : "-Infinity";
      return FloatToText(d_);
    case vkString:
      return s_;
    case vkObject:
      return ObjectText(o_);
    case vkScript:
      // Fails where the script object holds something JSON cannot hold.
      return ref_->ToJSON();
  }
  return {};
}

TGObject* TScriptValue::AsObject() const {
  if (kind_ == vkObject) return o_;
  if (kind_ == vkEmpty || kind_ == vkNull) return nullptr;
  throw EngineErrorFmt("Type mismatch: %s is not an engine object", KindName());
}

std::string TScriptValue::KindName() const {
  switch (kind_) {
    case vkEmpty:
      return "undefined";
    case vkNull:
      return "null";
    case vkBool:
      return "a boolean";
    case vkInt:
    case vkDouble:
      return "a number";
    case vkString:
      return "a text";
    case vkObject:
      if (const TPublishedClass* c = PublishedClassOf(o_)) return "an engine object (" + c->Name + ")";
      return "an engine object (" + o_->ClassName() + ")";
    case vkScript:
      return "a script object";
  }
  return {};
}

bool operator==(const TScriptValue& a, const TScriptValue& b) {
  // The integer 1 and the double 1.0 compare unequal because their kinds differ, and a NaN double
  // never equals itself.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case vkEmpty:
    case vkNull:
      return true;
    case vkBool:
      return a.b_ == b.b_;
    case vkInt:
      return a.i_ == b.i_;
    case vkDouble:
      return a.d_ == b.d_;
    case vkString:
      return a.s_ == b.s_;
    case vkObject:
      return a.o_ == b.o_;
    case vkScript:
      return a.ref_ == b.ref_;
  }
  return false;
}
