// Envelopes: sequences that interpolate between their terms. Integers and colours go in
// straight lines; reals go in straight lines or, when smooth, along a Catmull-Rom curve
// through the term values.
#pragma once

#include <cmath>

#include "engine/anim/var_seq.h"

// A 0..1 value as a byte: trunc(v x 255) clamped to 0..255; NaN, which formulas can make,
// reads as 0.
inline int32_t UnitByte(float v) {
  float b = v * 255.0f;
  if (!(b > 0)) return 0;
  return b >= 255 ? 255 : static_cast<int32_t>(b);
}

class TGIntegerEnv : public TGVarSeq {
 public:
  TGIntegerEnv(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGVarSeq(owner, name, TGVariant::Integer(def)) {}
  void AssignTo(TGObject* target) const override;
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;

  // False truncates the interpolated value toward zero; true rounds it half to even.
  bool Round = false;

 protected:
  const TGVariant& Evaluate(int32_t t, TGVariant& scratch) const override;
};

class TGRealEnv : public TGVarSeq {
 public:
  TGRealEnv(TGObject* owner, std::string_view name, float def = 0)
      : TGVarSeq(owner, name, TGVariant::Single(def)) {}
  void AssignTo(TGObject* target) const override;
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;

  // Linear between the two terms around t, or smooth when AlwaysSmooth is set or the smooth
  // switch reads true at t. Before the first term, the default value.
  float GetReal(int32_t t) const override;
  // Drops interior terms within 0.0075 of both neighbours.
  void OptimizeLoose() override;
  // Values travel as singles rather than texts; reading replaces every term.
  void ReadFromStream(TGResourceLibrary* library, TGReader& reader) override;
  void WriteToStream(TGWriter& writer) const override;

  // A boolean sequence of the same owner that switches smoothing on and off over time; not
  // owned, and forgotten when it is freed.
  void SetSmoothSwitch(TGVarSeq* sequence);
  TGVarSeq* SmoothSwitch() const { return smoothSwitch_; }
  bool AlwaysSmooth = false;

 protected:
  const TGVariant& Evaluate(int32_t t, TGVariant& scratch) const override {
    scratch = TGVariant::Single(GetReal(t));
    return scratch;
  }

 private:
  void SwitchDestroying(TGObject*) { smoothSwitch_ = nullptr; }
  TGVarSeq* smoothSwitch_ = nullptr;
};

// An RGB colour 0x00RRGGBB, interpolated per channel. The terms themselves are kept for
// saving; three real envelopes (0..1) do the interpolation.
class TGColorEnv : public TGVarSeq {
 public:
  TGColorEnv(TGObject* owner, std::string_view name, uint32_t def = 0xFFFFFF);
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
  // The colour is clamped to 0..0xFFFFFF first.
  void SetValue(int32_t t, const TGVariant& value) override;
  void Clear() override;
  void DeleteTerm(int index) override;

  const TGRealEnv& Red() const { return *red_; }
  const TGRealEnv& Green() const { return *green_; }
  const TGRealEnv& Blue() const { return *blue_; }

 protected:
  const TGVariant& Evaluate(int32_t t, TGVariant& scratch) const override;

 private:
  TGRealEnv* red_;
  TGRealEnv* green_;
  TGRealEnv* blue_;
};
