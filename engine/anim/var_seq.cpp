/*
 * Holds keyed value sequences: terms of (time, variant) kept sorted by time, with at most one term
 * per time, because every insertion goes through LowerBound. FindTerm gives the step lookup, with
 * a cursor for forward-moving clocks. Values cross streams and XML as text, which typed subclasses
 * check against their type. Resource sequences subscribe to a freeing notification from each
 * resource they hold, so terms lose a resource as it is freed.
 */
#include "engine/anim/var_seq.h"

#include <algorithm>
#include <memory>

#include "engine/anim/anim_xml.h"
#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/resource/resource.h"
#include "engine/resource/resource_library.h"

TGVarSeq::TGVarSeq(TGObject* owner, std::string_view name, TGVariant defaultValue)
    : TGObject(owner), Name(name), DefaultValue(std::move(defaultValue)) {}

void TGVarSeq::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGVarSeq>(target);
  if (t == this) return;
  t->Clear();
  // The target's own SetValue is used, so its rules, such as subscribing or cloning, apply to the
  // copied terms.
  for (const TGVarTerm& term : terms_) t->SetValue(term.T, term.Value);
}

TGVariant TGVarSeq::ValueFromText(TGResourceLibrary*, std::string_view text) const {
  // Text is tried as an integer, then as a float, then as true or false (trimmed, any case), and
  // otherwise is kept untrimmed as a string. For example, "3" becomes an integer and "3.5" a
  // single.
  int32_t i = 0;
  if (TryParseInt32(text, i)) return TGVariant::Integer(i);
  float f = 0;
  if (TryParseFloat(text, f)) return TGVariant::Single(f);
  std::string_view trimmed = Trim(text);
  if (SameText(trimmed, "true")) return TGVariant::Boolean(true);
  if (SameText(trimmed, "false")) return TGVariant::Boolean(false);
  return TGVariant::String(text);
}

std::string TGVarSeq::ValueToText(const TGVariant& value) const {
  if (value.kind() == TGVariant::vtSingle || value.kind() == TGVariant::vtDouble)
    return Format("%0.3f", value.ToDouble());
  return value.ToString();
}

int TGVarSeq::LowerBound(int32_t t) const {
  // This is the first index whose T is at least t, or Count() when there is none.
  auto it = std::lower_bound(terms_.begin(), terms_.end(), t,
                             [](const TGVarTerm& term, int32_t v) { return term.T < v; });
  return static_cast<int>(it - terms_.begin());
}

int TGVarSeq::FindTerm(int32_t t) const {
  // Clocks mostly move forward a little per frame: the term found last time, or the next one,
  // is usually the answer, checked against the terms as they are now.
  const int n = Count();
  // The cursor is checked against the current count, because terms may have been removed since it
  // was set.
  const int c = cursor_;
  if (c < n && terms_[c].T <= t) {
    if (c + 1 == n || t < terms_[c + 1].T) return c;
    // For example, with terms at 0, 100 and 200, cursor 0 and t 150, this returns 1 without a
    // search.
    if (c + 2 == n || t < terms_[c + 2].T) return cursor_ = c + 1;
  }
  auto it = std::upper_bound(terms_.begin(), terms_.end(), t,
                             [](int32_t v, const TGVarTerm& term) { return v < term.T; });
  // The first term later than t, minus one, is the last term at or before t. A result of -1 means
  // t precedes every term, and the cursor is left as it was.
  int i = static_cast<int>(it - terms_.begin()) - 1;
  if (i >= 0) cursor_ = i;
  return i;
}

int TGVarSeq::FindTermIn(int32_t from, int32_t to) const {
  int i = LowerBound(from);
  // This is the first term with from <= T < to, or -1.
  return i < Count() && terms_[i].T < to ? i : -1;
}

void TGVarSeq::SetValue(int32_t t, const TGVariant& value) {
  int i = LowerBound(t);
  if (i < Count() && terms_[i].T == t) {
    terms_[i].Value = value;
  } else {
    terms_.insert(terms_.begin() + i, TGVarTerm{t, value});
  }
}

void TGVarSeq::Clear() {
  terms_.clear();
}

void TGVarSeq::Optimize() {
  // A middle term equal to both neighbours is dropped, and i is not advanced, so a run shrinks to
  // its two ends. For example, 1,1,1,1,2 becomes 1,1,2. Deletion goes through the overridable
  // DeleteTerm.
  for (int i = 1; i + 1 < Count();) {
    if (terms_[i].Value == terms_[i - 1].Value && terms_[i].Value == terms_[i + 1].Value) {
      DeleteTerm(i);
    } else {
      ++i;
    }
  }
}

void TGVarSeq::DeleteTerm(int index) {
  if (index < 0 || index >= Count()) return;
  terms_.erase(terms_.begin() + index);
}

const TGVariant& TGVarSeq::Evaluate(int32_t t, TGVariant&) const {
  // The base returns the stepped value and leaves the scratch unused.
  return StepValue(t);
}

int32_t TGVarSeq::GetInteger(int32_t t) const {
  TGVariant scratch;
  return Evaluate(t, scratch).ToInteger();
}

float TGVarSeq::GetReal(int32_t t) const {
  TGVariant scratch;
  return Evaluate(t, scratch).ToSingle();
}

bool TGVarSeq::GetBool(int32_t t) const {
  TGVariant scratch;
  return Evaluate(t, scratch).ToBoolean();
}

std::string TGVarSeq::GetString(int32_t t) const {
  TGVariant scratch;
  return Evaluate(t, scratch).ToString();
}

TGResource* TGVarSeq::GetResource(int32_t t) const {
  TGVariant scratch;
  // This is null when the value held is not a resource.
  return dynamic_cast<TGResource*>(Evaluate(t, scratch).ToObject());
}

void TGVarSeq::SetResource(int32_t t, TGResource* r) {
  SetValue(t, TGVariant::Object(r));
}

void TGVarSeq::ReadFromStream(TGResourceLibrary* library, TGReader& reader) {
  // Existing terms are not cleared first. Read terms replace those at equal times and join the
  // rest.
  int32_t count = reader.ReadInteger();
  for (int32_t k = 0; k < count; ++k) {
    int32_t t = reader.ReadInteger();
    SetValue(t, ValueFromText(library, reader.ReadBinaryString()));
  }
}

void TGVarSeq::WriteToStream(TGWriter& writer) const {
  // The layout matches ReadFromStream: a count, then the time and text of each term.
  writer.WriteInteger(Count());
  for (const TGVarTerm& term : terms_) {
    writer.WriteInteger(term.T);
    writer.WriteBinaryString(ValueToText(term.Value));
  }
}

void TGVarSeq::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  // Unlike the shared-data sequence, this does not clear first. Errors name the term counted from
  // 1 and report assertion failures as "bad term".
  int index = 0;
  for (TGXMLNode* term : node.Children("Term")) {
    try {
      int32_t t = ReadInt(*term, "T");
      SetValue(t, ValueFromText(library, UnescapeLineBreaks(term->GetText("Value"))));
    } catch (const EGException& e) {
      throw EngineErrorFmt("Term %d of \"%s\": %s", index + 1, Name,
                           e.IsAssertion() ? "bad term" : e.Message());
    }
    ++index;
  }
}

TGXMLNode* TGVarSeq::SaveToXML() const {
  // With no terms there is no node; otherwise the caller owns the node returned.
  if (terms_.empty()) return nullptr;
  auto node = std::make_unique<TGXMLNode>(Name);
  for (const TGVarTerm& term : terms_) {
    auto* child = node->AddChild(new TGXMLNode("Term"));
    child->SetInt("T", term.T);
    child->SetText("Value", EscapeLineBreaks(ValueToText(term.Value)));
  }
  return node.release();
}

// Typed sequences: the base reading, checked against the type.

TGVariant TGIntegerSeq::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  // The result is dropped. The conversion runs so that text of the wrong type fails while loading,
  // and the stored value keeps the kind the base parse gave it.
  v.ToInteger();
  return v;
}

TGVariant TGRealSeq::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  v.ToSingle();
  return v;
}

TGVariant TGBoolSeq::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  v.ToBoolean();
  return v;
}

TGVariant TGStringSeq::ValueFromText(TGResourceLibrary*, std::string_view text) const {
  // The whole text is kept untrimmed, so "3" stays a string.
  return TGVariant::String(text);
}

TGVariant TGWideStringSeq::ValueFromText(TGResourceLibrary*, std::string_view text) const {
  return TGVariant::WideString(text);
}

TGVariant TGEnumSeq::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  TGVariant v = TGVarSeq::ValueFromText(library, text);
  int32_t n = v.ToInteger();
  // The valid range is 0..Max inclusive.
  if (n < 0 || n > Max) Raise<EGConvertError>("%d is not a valid %s (0..%d)", n, Name, Max);
  return v;
}

// Resources.

TGVariant TGResourceSeq::ValueFromText(TGResourceLibrary* library, std::string_view text) const {
  // Blank text means no resource. Anything else needs a library to resolve it.
  if (Trim(text).empty()) return {};
  if (!library) throw EngineErrorFmt("Resource \"%s\" not found", text);
  return TGVariant::Object(library->Get(text));
}

std::string TGResourceSeq::ValueToText(const TGVariant& value) const {
  auto* r = dynamic_cast<TGResource*>(value.ToObject());
  // No resource is written as empty text, which loads back as no resource.
  return r ? r->URL() : std::string();
}

void TGResourceSeq::SetValue(int32_t t, const TGVariant& value) {
  // The resource in effect at t is read before the term changes. When a term sits exactly at t,
  // that is the one being replaced.
  int i = FindTerm(t);
  TGObject* old = i >= 0 ? terms_[i].Value.ToObject() : nullptr;
  TGVarSeq::SetValue(t, value);
  // The resource that was in effect at t may still be held by an earlier term; only a
  // resource no term holds is let go.
  if (old && old != value.ToObject()) Unsubscribe(old);
  // The freeing notification of the new resource is routed to ResourceFreeing.
  if (TGObject* r = value.ToObject())
    Link(&Handle<&TGResourceSeq::ResourceFreeing>, this, &ntFreeing, r);
}

void TGResourceSeq::Clear() {
  std::vector<TGVarTerm> old;
  old.swap(terms_);
  for (const TGVarTerm& term : old)
    if (TGObject* r = term.Value.ToObject()) Disconnect(this, &ntFreeing, r);
}

// The subscription is dropped after the erase, so Uses sees only the terms that remain.
void TGResourceSeq::DeleteTerm(int index) {
  if (index < 0 || index >= Count()) return;
  TGObject* r = terms_[index].Value.ToObject();
  TGVarSeq::DeleteTerm(index);
  if (r) Unsubscribe(r);
}

bool TGResourceSeq::Uses(const TGObject* resource) const {
  // A null resource is never in use.
  return resource && std::any_of(terms_.begin(), terms_.end(), [&](const TGVarTerm& term) {
           return term.Value.ToObject() == resource;
         });
}

void TGResourceSeq::Unsubscribe(TGObject* resource) {
  if (!Uses(resource)) Disconnect(this, &ntFreeing, resource);
}

void TGResourceSeq::ResourceFreeing(TGObject* sender) {
  // Terms holding the freed resource keep their times but now hold an empty value, so lookups
  // there find no resource.
  for (TGVarTerm& term : terms_)
    if (term.Value.ToObject() == sender) term.Value = TGVariant();
}
