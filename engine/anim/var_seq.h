// Value sequences: every animated property is a named list of terms keyed by integer
// milliseconds. Stepped sequences hold a term's value until the next term; envelopes
// (envelopes.h) interpolate between terms.
//
// Sequences come from animation files, so what they read is untrusted: a value text that does
// not convert to the sequence's type, or a resource that does not exist, fails when it is
// loaded, with the sequence and the term in the message, never later in a frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/variant.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/tagged_stream.h"
#include "engine/core/xml_node.h"
#include "engine/gfx/platform_device.h"

class TGResource;
class TGResourceLibrary;

struct TGVarTerm {
  int32_t T = 0;  // milliseconds
  TGVariant Value;
};

class TGVarSeq : public TGObject {
 public:
  TGVarSeq(TGObject* owner, std::string_view name, TGVariant defaultValue);
  // Clears the target and gives it every term through its SetValue, so typed targets keep
  // their own bookkeeping (subscriptions, colour channels). Flags of envelopes come along.
  void AssignTo(TGObject* target) const override;

  // The element name in XML ("Blending").
  std::string Name;
  // The value before the first term, and of a sequence without terms.
  TGVariant DefaultValue;

  // The value a text stands for: an integer if it is one, else a real written with "." or
  // ",", else a boolean ("True"/"False"), else the text itself.
  virtual TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const;
  // Reals as "%0.3f", everything else by its own text form.
  virtual std::string ValueToText(const TGVariant& value) const;
  TGVariant GetValue(int32_t t) const {
    TGVariant scratch;
    return Evaluate(t, scratch);
  }
  // Replaces the term at `t` or inserts one in time order.
  virtual void SetValue(int32_t t, const TGVariant& value);
  virtual void Clear();
  // Drops every interior term equal to both its neighbours.
  virtual void Optimize();
  virtual void OptimizeLoose() { Optimize(); }
  virtual bool Uses(const TGObject* /*resource*/) const { return false; }
  // A negative or past-the-end index is ignored.
  virtual void DeleteTerm(int index);

  // The tagged binary form: the term count, then per term its time and value text.
  virtual void ReadFromStream(TGResourceLibrary* library, TGReader& reader);
  virtual void WriteToStream(TGWriter& writer) const;
  // The XML form: "Term" children with "T" and "Value". Loading adds to the terms present.
  virtual void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node);
  // A new node the caller owns; none when there are no terms.
  virtual TGXMLNode* SaveToXML() const;

  int Count() const { return static_cast<int>(terms_.size()); }
  const TGVarTerm& GetTerm(int index) const { return terms_.at(index); }
  // The index i with T(i) <= t < T(i + 1); the last term holds for every later time, however
  // long a one-shot animation stays on screen. -1 before the first term or without terms.
  int FindTerm(int32_t t) const;
  // The first index with from <= T < to, or -1.
  int FindTermIn(int32_t from, int32_t to) const;
  // The time of the last term, 0 without terms.
  int32_t LastTime() const { return terms_.empty() ? 0 : terms_.back().T; }

  // Typed reads at a time; conversion failures raise EGConvertError.
  int32_t GetInteger(int32_t t) const;
  virtual float GetReal(int32_t t) const;
  bool GetBool(int32_t t) const;
  std::string GetString(int32_t t) const;
  std::string GetWideString(int32_t t) const { return GetString(t); }
  // The text a stepped sequence holds at t, without a copy; empty unless it is a text.
  const std::string& GetText(int32_t t) const { return StepValue(t).Text(); }
  // 0x00RRGGBB.
  uint32_t GetColor(int32_t t) const { return static_cast<uint32_t>(GetInteger(t)); }
  TGResource* GetResource(int32_t t) const;
  TGBlending GetBlending(int32_t t) const { return static_cast<TGBlending>(GetInteger(t)); }
  TGTextureFilter GetFilter(int32_t t) const { return static_cast<TGTextureFilter>(GetInteger(t)); }
  uint8_t GetAlign(int32_t t) const { return static_cast<uint8_t>(GetInteger(t)); }
  uint8_t GetVAlign(int32_t t) const { return static_cast<uint8_t>(GetInteger(t)); }
  uint8_t GetShape(int32_t t) const { return static_cast<uint8_t>(GetInteger(t)); }

  // Typed writes.
  void SetInteger(int32_t t, int32_t v) { SetValue(t, TGVariant::Integer(v)); }
  void SetReal(int32_t t, float v) { SetValue(t, TGVariant::Single(v)); }
  void SetBool(int32_t t, bool v) { SetValue(t, TGVariant::Boolean(v)); }
  void SetString(int32_t t, std::string_view v) { SetValue(t, TGVariant::String(v)); }
  void SetWideString(int32_t t, std::string_view v) { SetValue(t, TGVariant::WideString(v)); }
  void SetColor(int32_t t, uint32_t rgb) {
    SetValue(t, TGVariant::Integer(static_cast<int32_t>(rgb)));
  }
  void SetResource(int32_t t, TGResource* r);

 protected:
  // The value at `t`: the held term's value for stepped sequences (no copy); envelopes fill
  // `scratch` and return it.
  virtual const TGVariant& Evaluate(int32_t t, TGVariant& scratch) const;
  const TGVariant& StepValue(int32_t t) const {
    int i = FindTerm(t);
    return i < 0 ? DefaultValue : terms_[i].Value;
  }
  // Index of the first term with T >= t.
  int LowerBound(int32_t t) const;

  std::vector<TGVarTerm> terms_;

 private:
  // Where FindTerm found its term last; only a hint, checked before it is used.
  mutable int cursor_ = 0;
};

// Sequences whose values must read as one type: a value text that does not fails on load.
class TGIntegerSeq : public TGVarSeq {
 public:
  TGIntegerSeq(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGVarSeq(owner, name, TGVariant::Integer(def)) {}
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
};

class TGRealSeq : public TGVarSeq {
 public:
  TGRealSeq(TGObject* owner, std::string_view name, float def = 0)
      : TGVarSeq(owner, name, TGVariant::Single(def)) {}
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
};

class TGBoolSeq : public TGVarSeq {
 public:
  TGBoolSeq(TGObject* owner, std::string_view name, bool def = false)
      : TGVarSeq(owner, name, TGVariant::Boolean(def)) {}
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
};

// Values are the texts exactly as written.
class TGStringSeq : public TGVarSeq {
 public:
  TGStringSeq(TGObject* owner, std::string_view name, std::string_view def = {})
      : TGVarSeq(owner, name, TGVariant::String(def)) {}
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
};

class TGWideStringSeq : public TGVarSeq {
 public:
  TGWideStringSeq(TGObject* owner, std::string_view name, std::string_view def = {})
      : TGVarSeq(owner, name, TGVariant::WideString(def)) {}
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
};

// Byte enumerations: a value outside 0..Max fails on load.
class TGEnumSeq : public TGVarSeq {
 public:
  TGEnumSeq(TGObject* owner, std::string_view name, int32_t def, int32_t max)
      : TGVarSeq(owner, name, TGVariant::Integer(def)), Max(max) {}
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
  const int32_t Max;
};

// 0 keep, 1 opaque, 2 alpha, 3 one / destination alpha, 4 multiply, 5 additive.
class TGBlendingSeq : public TGEnumSeq {
 public:
  TGBlendingSeq(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGEnumSeq(owner, name, def, blAdditive) {}
};

// 0 keep, 1 linear, 2 point.
class TGTextureFilterSeq : public TGEnumSeq {
 public:
  TGTextureFilterSeq(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGEnumSeq(owner, name, def, tfPoint) {}
};

// 0 left, 1 right, 2 centre, 3 justify.
class TGTextAlignSeq : public TGEnumSeq {
 public:
  TGTextAlignSeq(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGEnumSeq(owner, name, def, 3) {}
};

// 0 top, 1 middle, 2 bottom.
class TGTextVAlignSeq : public TGEnumSeq {
 public:
  TGTextVAlignSeq(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGEnumSeq(owner, name, def, 2) {}
};

// 0 point, 1 line, 2 ellipse, 3 rectangle.
class TGParticleEmitterShapeSeq : public TGEnumSeq {
 public:
  TGParticleEmitterShapeSeq(TGObject* owner, std::string_view name, int32_t def = 0)
      : TGEnumSeq(owner, name, def, 3) {}
};

// Resources by URL. A term keeps its resource only while the resource lives: when it is
// freed, every term holding it becomes null.
class TGResourceSeq : public TGVarSeq {
 public:
  TGResourceSeq(TGObject* owner, std::string_view name) : TGVarSeq(owner, name, {}) {}
  // The library's resource under the URL; an empty URL is null. A URL the library does not
  // have fails with the library's "Resource ... not found".
  TGVariant ValueFromText(TGResourceLibrary* library, std::string_view text) const override;
  // The URL; "" for null.
  std::string ValueToText(const TGVariant& value) const override;
  void SetValue(int32_t t, const TGVariant& value) override;
  void Clear() override;
  void DeleteTerm(int index) override;
  bool Uses(const TGObject* resource) const override;

 private:
  // Stops listening to a resource once no term holds it any more.
  void Unsubscribe(TGObject* resource);
  void ResourceFreeing(TGObject* sender);
};
