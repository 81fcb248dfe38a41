/*
 * Implements the value type that sequence terms hold. A text value owns a separate heap string
 * that its union points to, so copies duplicate the string, moves hand the pointer over, and Free
 * deletes it. The To* conversions switch on the kind; a text is parsed into a number, and a kind
 * with no reading raises EGConvertError through CannotConvert. Equality compares numbers by value
 * across their kinds, texts only with texts, and the other kinds only with their own kind.
 */
#include "engine/anim/variant.h"

#include <cmath>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/text.h"

namespace {

// The fallback covers a kind byte outside the enumerators, so a message is still produced.
const char* KindName(TGVariant::Kind k) {
  switch (k) {
    case TGVariant::vtNull:
      return "Null";
    case TGVariant::vtInteger:
      return "Integer";
    case TGVariant::vtSingle:
      return "Single";
    case TGVariant::vtDouble:
      return "Double";
    case TGVariant::vtBoolean:
      return "Boolean";
    case TGVariant::vtString:
      return "String";
    case TGVariant::vtWideString:
      return "WideString";
    case TGVariant::vtObject:
      return "Object";
  }
  return "Unknown";
}

// Being noreturn lets each conversion end on this call with no return after its switch.
[[noreturn]] void CannotConvert(TGVariant::Kind from, const char* to) {
  Raise<EGConvertError>("Could not convert variant of type (%s) into type (%s)", KindName(from),
                        to);
}

// A real as an integer: rounded half to even, and only when it fits.
int32_t RoundToInteger(double v) {
  // nearbyint rounds in the current rounding mode, which by default is nearest with ties to even:
  // 2.5 gives 2, 3.5 gives 4, and -0.5 gives -0.0, which becomes 0.
  double r = std::nearbyint(v);
  // Written as a negated range test so that NaN, which fails every comparison, is rejected along
  // with values beyond the int32 range.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) CannotConvert(TGVariant::vtDouble, "Integer");
  return static_cast<int32_t>(r);
}

}  // namespace

// Only the text kinds own memory, so only they need a deep copy; every other kind is the union's
// raw bytes.
TGVariant::TGVariant(const TGVariant& other) : kind_(other.kind_) {
  if (other.IsText())
    s_ = new std::string(*other.s_);
  else
    std::memcpy(static_cast<void*>(&d_), &other.d_, sizeof d_);
}

TGVariant::TGVariant(TGVariant&& other) noexcept : kind_(other.kind_) {
  // The widest member's bytes carry every other, the text pointer included.
  std::memcpy(static_cast<void*>(&d_), &other.d_, sizeof d_);
  // Marking the source null keeps its destructor from deleting the string pointer this object now
  // holds.
  other.kind_ = vtNull;
}

TGVariant& TGVariant::operator=(const TGVariant& other) {
  // Copy then move: if copying the string throws, this object is left as it was.
  if (this != &other) *this = TGVariant(other);
  return *this;
}

TGVariant& TGVariant::operator=(TGVariant&& other) noexcept {
  if (this != &other) {
    // The old text is freed before its pointer is overwritten; Free also resets the kind, so
    // nothing is deleted twice.
    Free();
    kind_ = other.kind_;
    std::memcpy(static_cast<void*>(&d_), &other.d_, sizeof d_);
    other.kind_ = vtNull;
  }
  return *this;
}

void TGVariant::Free() {
  if (IsText()) delete s_;
  kind_ = vtNull;
}

const std::string& TGVariant::Text() const {
  // A function-local static, so the returned reference stays valid for non-text values.
  static const std::string empty;
  return IsText() ? *s_ : empty;
}

TGVariant TGVariant::Single(float v) {
  TGVariant r(vtSingle);
  r.f_ = v;
  return r;
}

TGVariant TGVariant::Double(double v) {
  TGVariant r(vtDouble);
  r.d_ = v;
  return r;
}

TGVariant TGVariant::Boolean(bool v) {
  TGVariant r(vtBoolean);
  r.b_ = v;
  return r;
}

TGVariant TGVariant::String(std::string_view v) {
  TGVariant r(vtString);
  r.s_ = new std::string(v);
  return r;
}

TGVariant TGVariant::WideString(std::string_view v) {
  TGVariant r(vtWideString);
  r.s_ = new std::string(v);
  return r;
}

TGVariant TGVariant::Object(TGObject* v) {
  // A null pointer gives a null variant rather than an object variant holding null.
  if (!v) return {};
  TGVariant r(vtObject);
  r.o_ = v;
  return r;
}

int32_t TGVariant::ToInteger() const {
  switch (kind_) {
    case vtNull:
      return 0;
    case vtInteger:
      return i_;
    case vtSingle:
      return RoundToInteger(f_);
    case vtDouble:
      return RoundToInteger(d_);
    case vtBoolean:
      return b_ ? 1 : 0;
    case vtString:
    case vtWideString: {
      int32_t v = 0;
      // An integer text is taken first; "2.5" then parses as a real and rounds to 2, and a text
      // that is neither raises an error naming the text.
      if (TryParseInt32(*s_, v)) return v;
      double d = 0;
      if (TryParseDouble(*s_, d)) return RoundToInteger(d);
      Raise<EGConvertError>("'%s' is not a valid integer value", *s_);
    }
    case vtObject:
      break;
  }
  CannotConvert(kind_, "Integer");
}

double TGVariant::ToDouble() const {
  switch (kind_) {
    case vtNull:
      return 0;
    case vtInteger:
      return i_;
    case vtSingle:
      return f_;
    case vtDouble:
      return d_;
    case vtBoolean:
      return b_ ? 1 : 0;
    case vtString:
    case vtWideString: {
      double d = 0;
      if (TryParseDouble(*s_, d)) return d;
      Raise<EGConvertError>("'%s' is not a valid floating point value", *s_);
    }
    case vtObject:
      break;
  }
  CannotConvert(kind_, "Double");
}

float TGVariant::SlowToSingle() const {
  if (IsText()) return ParseFloat(*s_);
  return static_cast<float>(ToDouble());
}

bool TGVariant::ToBoolean() const {
  switch (kind_) {
    case vtNull:
      return false;
    case vtInteger:
      return i_ != 0;
    case vtSingle:
      return f_ != 0;
    case vtDouble:
      return d_ != 0;
    case vtBoolean:
      return b_;
    case vtString:
    case vtWideString: {
      // The words true and false are tried first, trimmed and matched through SameText; after that
      // any numeric text counts as true when it is nonzero.
      if (SameText(Trim(*s_), "true")) return true;
      if (SameText(Trim(*s_), "false")) return false;
      double d = 0;
      if (TryParseDouble(*s_, d)) return d != 0;
      Raise<EGConvertError>("'%s' is not a valid boolean value", *s_);
    }
    case vtObject:
      break;
  }
  CannotConvert(kind_, "Boolean");
}

std::string TGVariant::ToString() const {
  switch (kind_) {
    case vtNull:
      return {};
    case vtInteger:
      return std::to_string(i_);
    case vtSingle:
      return SingleToText(f_);
    case vtDouble:
      return FloatToText(d_);
    case vtBoolean:
      return b_ ? "True" : "False";
    case vtString:
    case vtWideString:
      return *s_;
    case vtObject:
      break;
  }
  CannotConvert(kind_, "String");
}

bool operator==(const TGVariant& a, const TGVariant& b) {
  if (a.IsNumber() && b.IsNumber()) {
    // Two integers compare exactly; any other mix compares as doubles, so Integer(1) equals
    // Single(1.0f), but Single(0.1f) differs from Double(0.1) because the widened float is not the
    // same double.
    if (a.kind_ == TGVariant::vtInteger && b.kind_ == TGVariant::vtInteger) return a.i_ == b.i_;
    return a.ToDouble() == b.ToDouble();
  }
  bool aText = a.kind_ == TGVariant::vtString || a.kind_ == TGVariant::vtWideString;
  bool bText = b.kind_ == TGVariant::vtString || b.kind_ == TGVariant::vtWideString;
  // A text never equals a non-text, even one that prints the same: String("1") is not Integer(1).
  // A String and a WideString with the same bytes are equal.
  if (aText || bText) return aText && bText && *a.s_ == *b.s_;
  // Distinct non-number, non-text kinds never match, so Boolean(true) differs from Integer(1).
  // Objects match only by pointer identity.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TGVariant::vtBoolean:
      return a.b_ == b.b_;
    case TGVariant::vtObject:
      return a.o_ == b.o_;
    default:
      return true;  // both null
  }
}
