/*
 * Evaluates and maintains the three envelope kinds. Integer envelopes interpolate linearly between
 * the two terms around t, then truncate or round and clamp to 32 bits. Real envelopes go linearly
 * or along a Catmull-Rom curve, and travel through streams as binary singles. A colour envelope
 * copies every term it sets into three child real envelopes, red, green and blue as 0..1, and
 * clears and deletes them along with its own terms. Evaluation then interpolates each child and
 * packs the three bytes back into one colour.
 */
#include "engine/anim/envelopes.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/error.h"

// Integers.

void TGIntegerEnv::AssignTo(TGObject* target) const {
  TGVarSeq::AssignTo(target);
  // Round is copied only when the target is also an integer envelope; any other target gets the
  // base copy alone.
  if (auto* t = dynamic_cast<TGIntegerEnv*>(target)) t->Round = Round;
}

TGVariant TGIntegerEnv::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  v.ToDouble();
  return v;
}

const TGVariant& TGIntegerEnv::Evaluate(int32_t t, TGVariant& scratch) const {
  int i = FindTerm(t);
  if (i < 0) return DefaultValue;
  // Past the last term j equals i, so the span is 0 and the last value holds.
  int j = i + 1 < Count() ? i + 1 : i;
  const TGVarTerm& prev = terms_[i];
  const TGVarTerm& next = terms_[j];
  // The span is taken in double, so subtracting two extreme int32 times cannot overflow.
  double span = static_cast<double>(next.T) - prev.T;
  if (span == 0) return prev.Value;
  double a = prev.Value.ToDouble();
  double v = a + (next.Value.ToDouble() - a) * (static_cast<double>(t) - prev.T) / span;
  // For terms (0, 0) and (100, 5) at t = 70, v is 3.5: truncation gives 3 and rounding gives 4. At
  // t = 50, v is 2.5 and both give 2, because ties go to even.
  v = Round ? std::nearbyint(v) : std::trunc(v);
  // The clamp comes before the narrowing conversion, because converting a double outside the int32
  // range is undefined.
  scratch = TGVariant::Integer(v >= INT32_MAX   ? INT32_MAX
                               : v <= INT32_MIN ? INT32_MIN
                                                : static_cast<int32_t>(v));
  return scratch;
}

// Reals.

void TGRealEnv::AssignTo(TGObject* target) const {
  TGVarSeq::AssignTo(target);
  if (auto* t = dynamic_cast<TGRealEnv*>(target)) t->AlwaysSmooth = AlwaysSmooth;
}

TGVariant TGRealEnv::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  v.ToSingle();
  return v;
}

void TGRealEnv::SetSmoothSwitch(TGVarSeq* sequence) {
  // Only one switch is watched at a time: the old link is dropped before the new one, so freeing a
  // former switch cannot clear the current pointer.
  if (smoothSwitch_) Disconnect(this, &ntDestroying, smoothSwitch_);
  smoothSwitch_ = sequence;
  if (sequence) Link(&Handle<&TGRealEnv::SwitchDestroying>, this, &ntDestroying, sequence);
}

float TGRealEnv::GetReal(int32_t t) const {
  int i = FindTerm(t);
  if (i < 0) return DefaultValue.ToSingle();
  int n = Count();
  int j = i + 1 < n ? i + 1 : i;
  double span = static_cast<double>(terms_[j].T) - terms_[i].T;
  float p1 = terms_[i].Value.ToSingle();
  if (span == 0) return p1;
  float p2 = terms_[j].Value.ToSingle();
  // s runs from 0 at term i to 1 at term j. For terms at 100 and 300 and t = 150, s is 0.25.
  double s = (static_cast<double>(t) - terms_[i].T) / span;
  bool smooth = AlwaysSmooth || (smoothSwitch_ && smoothSwitch_->GetBool(t));
  if (!smooth) return static_cast<float>(p1 + (static_cast<double>(p2) - p1) * s);
  // Uniform Catmull-Rom through the neighbouring values; the key times only set s.
  double p0 = terms_[i > 0 ? i - 1 : i].Value.ToSingle();
  double p3 = terms_[i + 2 < n ? i + 2 : j].Value.ToSingle();
  double s2 = s * s, s3 = s2 * s;
  return static_cast<float>(0.5 * (2 * p1 + (p2 - p0) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s2 +
                                   (3 * p1 - p0 - 3 * p2 + p3) * s3));
}

void TGRealEnv::OptimizeLoose() {
  // i stays put after a deletion, so each later term is compared with the last term kept. For
  // values 1.0, 1.005, 1.01 and 2, the second term goes; then 1.01 differs from 1.0 by 0.01 and
  // stays. The first and last terms are never removed.
  for (int i = 1; i + 1 < Count();) {
    float prev = terms_[i - 1].Value.ToSingle();
    float v = terms_[i].Value.ToSingle();
    float next = terms_[i + 1].Value.ToSingle();
    if (std::fabs(v - prev) < 0.0075f && std::fabs(next - v) < 0.0075f) {
      DeleteTerm(i);
    } else {
      ++i;
    }
  }
}

void TGRealEnv::ReadFromStream(TGResourceLibrary*, TGReader& reader) {
  // Read everything first, so a stream that ends early leaves the envelope as it was.
  TGRealEnv read(nullptr, Name);
  int32_t count = reader.ReadInteger();
  for (int32_t k = 0; k < count; ++k) {
    int32_t t = reader.ReadInteger();
    read.SetValue(t, TGVariant::Single(reader.ReadSingle()));
  }
  // The swap hands over the read terms; the old terms go with the temporary.
  terms_.swap(read.terms_);
}

void TGRealEnv::WriteToStream(TGWriter& writer) const {
  // Writes the count, then each time and single pair in term order, which is the layout
  // ReadFromStream expects.
  writer.WriteInteger(Count());
  for (const TGVarTerm& term : terms_) {
    writer.WriteInteger(term.T);
    writer.WriteSingle(term.Value.ToSingle());
  }
}

// Colours.

TGColorEnv::TGColorEnv(TGObject* owner, std::string_view name, uint32_t def)
    : TGVarSeq(owner, name, TGVariant::Integer(static_cast<int32_t>(def))),
      red_(new TGRealEnv(this, "R", 1)),
      green_(new TGRealEnv(this, "G", 1)),
      blue_(new TGRealEnv(this, "B", 1)) {}

TGVariant TGColorEnv::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  v.ToInteger();
  return v;
}

void TGColorEnv::SetValue(int32_t t, const TGVariant& value) {
  int32_t c = value.ToInteger();
  // Negative values become black (0) and values above 0xFFFFFF become white.
  c = c < 0 ? 0 : (c > 0xFFFFFF ? 0xFFFFFF : c);
  // For 0xFF8000 the children get 1.0, 128/255 (about 0.502) and 0 at t.
  red_->SetReal(t, static_cast<float>((c >> 16) & 255) / 255.0f);
  green_->SetReal(t, static_cast<float>((c >> 8) & 255) / 255.0f);
  blue_->SetReal(t, static_cast<float>(c & 255) / 255.0f);
  TGVarSeq::SetValue(t, TGVariant::Integer(c));
}

void TGColorEnv::Clear() {
  TGVarSeq::Clear();
  red_->Clear();
  green_->Clear();
  blue_->Clear();
}

// Each child received its term alongside the colour's own term in SetValue, so the same index
// removes the matching entries everywhere.
void TGColorEnv::DeleteTerm(int index) {
  TGVarSeq::DeleteTerm(index);
  red_->DeleteTerm(index);
  green_->DeleteTerm(index);
  blue_->DeleteTerm(index);
}

const TGVariant& TGColorEnv::Evaluate(int32_t t, TGVariant& scratch) const {
  if (terms_.empty() || t < terms_.front().T) return DefaultValue;
  // The channels only ever hold values of 0..1, so each byte stays within 0..255.
  auto byte = [t](const TGRealEnv& e) { return static_cast<int32_t>(e.GetReal(t) * 255.0f); };
  // From 0x000000 at 0 to 0xFFFFFF at 100, t = 50 gives 127.5 per channel, which truncates to
  // 0x7F7F7F.
  scratch = TGVariant::Integer(byte(*red_) << 16 | byte(*green_) << 8 | byte(*blue_));
  return scratch;
}
