// The value of a sequence term: null, an integer, a single, a double, a boolean, a text, a
// wide text, or an object (a resource, a particle's shared data).
//
// Conversions follow the rules animation files were written against: numbers convert to each
// other (a real becomes an integer by rounding half to even), texts are parsed with "." or
// ",", and a text that is no number fails with the conversion error naming it. Wide texts are
// kept as UTF-8 like every other text of the engine; the kind only remembers which they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TGObject;

class TGVariant {
 public:
  enum Kind : uint8_t {
    vtNull,
    vtInteger,
    vtSingle,
    vtDouble,
    vtBoolean,
    vtString,
    vtWideString,
    vtObject
  };

  TGVariant() = default;
  TGVariant(const TGVariant& other);
  TGVariant(TGVariant&& other) noexcept;
  TGVariant& operator=(const TGVariant& other);
  TGVariant& operator=(TGVariant&& other) noexcept;
  ~TGVariant() { Free(); }

  static TGVariant Integer(int32_t v) { return TGVariant(vtInteger).SetI(v); }
  static TGVariant Single(float v);
  static TGVariant Double(double v);
  static TGVariant Boolean(bool v);
  static TGVariant String(std::string_view v);
  static TGVariant WideString(std::string_view v);
  static TGVariant Object(TGObject* v);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == vtNull; }
  bool IsNumber() const { return kind_ == vtInteger || kind_ == vtSingle || kind_ == vtDouble; }

  // Conversions; each fails with EGConvertError when the value has no such reading.
  int32_t ToInteger() const;
  float ToSingle() const {
    return kind_ == vtSingle ? f_ : SlowToSingle();  // the envelopes' hot path
  }
  double ToDouble() const;
  bool ToBoolean() const;
  // The text form: integers in decimal, reals in the general format, "True"/"False".
  std::string ToString() const;
  // None unless the value is an object.
  TGObject* ToObject() const { return kind_ == vtObject ? o_ : nullptr; }
  // The text as it is held (no copy); empty for anything but a text.
  const std::string& Text() const;

  // Numbers compare by value across their kinds; texts exactly; anything else by kind and
  // value.
  friend bool operator==(const TGVariant& a, const TGVariant& b);

 private:
  explicit TGVariant(Kind k) : kind_(k) {}
  TGVariant& SetI(int32_t v) {
    i_ = v;
    return *this;
  }
  float SlowToSingle() const;
  bool IsText() const { return kind_ == vtString || kind_ == vtWideString; }
  void Free();

  // Sixteen bytes: envelopes of particles hold thousands of terms, and a text kept inline
  // would triple what every frame reads.
  Kind kind_ = vtNull;
  union {
    int32_t i_ = 0;
    float f_;
    double d_;
    bool b_;
    TGObject* o_;
    std::string* s_;
  };
};
