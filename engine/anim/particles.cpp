/*
 * Implements the particles that emitters create, the shared envelopes of simple particles, and the
 * pool of expression particles. An expression particle's nine envelopes are packed by Bake into
 * one sample array that Update reads by age, interpolating linearly; without that array each
 * envelope is read on its own. A simple particle works out position and angle in closed form from
 * its age, and reads colour, alpha and scaling from reference-counted shared data that its owning
 * sequence keeps one reference per term to. The pool hands out reset particles from Acquire and
 * takes them back through ReturnToPool, which calls Release.
 */
#include "engine/anim/particles.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/anim/anim_xml.h"

float HeadingOf(float dx, float dy) {
  // Angle's result is in radians and is turned into degrees here.
  return Angle(dy, dx) * 180.0f / std::numbers::pi_v<float>;
}

namespace {

// The tint of four 0..1 values as an ARGB colour.
TGColor Tint(float a, float r, float g, float b) {
  // Alpha goes in the top byte, then red, green and blue.
  return static_cast<TGColor>(UnitByte(a)) << 24 | static_cast<TGColor>(UnitByte(r)) << 16 |
         static_cast<TGColor>(UnitByte(g)) << 8 | static_cast<TGColor>(UnitByte(b));
}

}  // namespace

// Expression particles.

TGAnimatedParticle::TGAnimatedParticle(TGObject* owner)
    : TGParticle(owner),
      X(new TGRealEnv(this, "")),
      Y(new TGRealEnv(this, "")),
      Angle(new TGRealEnv(this, "")),
      ScaleX(new TGRealEnv(this, "")),
      ScaleY(new TGRealEnv(this, "")),
      Alpha(new TGRealEnv(this, "")),
      Red(new TGRealEnv(this, "")),
      Green(new TGRealEnv(this, "")),
      Blue(new TGRealEnv(this, "")),
      symbol_(new TGSymbol(this)) {
  // The particle's own symbol is kept from running particles of its own.
  symbol_->ParticlesEnabled = false;
}

void TGAnimatedParticle::Reset() {
  Age = 0;
  // Without this, the fraction of a millisecond left over from a previous life would shift the
  // first age of the new one.
  carry_ = 0;
  for (TGRealEnv* e : {X, Y, Angle, ScaleX, ScaleY, Alpha, Red, Green, Blue}) e->Clear();
  // With no path, Update reads the envelopes one by one until Bake runs again.
  path_.clear();
}

// The path is built only when all nine envelopes have the same count, none is smooth, and their
// i-th terms share one time. Linearly interpolated samples could not reproduce smooth curves. Any
// mismatch leaves path_ empty.
void TGAnimatedParticle::Bake() {
  path_.clear();
  cursor_ = 0;
  const int n = X->Count();
  const TGRealEnv* all[] = {X, Y, Angle, ScaleX, ScaleY, Alpha, Red, Green, Blue};
  for (const TGRealEnv* e : all)
    if (e->Count() != n || e->AlwaysSmooth || e->SmoothSwitch()) return;
  path_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int32_t t = X->GetTerm(i).T;
    float v[9];
    for (int k = 0; k < 9; ++k) {
      const TGVarTerm& term = all[k]->GetTerm(i);
      // A mismatch partway through drops the samples already packed.
      if (term.T != t) {
        path_.clear();
        return;
      }
      v[k] = term.Value.ToSingle();
    }
    path_[i] = {t, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
  }
}

// Callers must not pass an empty path. The result refers either into path_ or to scratch, so it is
// valid only while both are unchanged.
const TGAnimatedParticle::Sample& TGAnimatedParticle::At(int32_t age, Sample& scratch) {
  const int n = static_cast<int>(path_.size());
  if (age < path_[0].T) {
    scratch = {age, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // the envelopes' default before their first key
    return scratch;
  }
  // The cached cursor is reused only if its sample is not later than age. When the age has gone
  // backwards, the scan restarts at 0.
  int i = cursor_ < n && path_[cursor_].T <= age ? cursor_ : 0;
  while (i + 1 < n && path_[i + 1].T <= age) ++i;
  cursor_ = i;
  // At or past the last sample, the last values hold.
  if (i + 1 == n) return path_[i];
  const Sample& p = path_[i];
  const Sample& q = path_[i + 1];
  // Here p.T <= age < q.T, so the divisor is positive and s lies in 0..1. For example, with p.T 0,
  // q.T 40 and age 10, s is 0.25, and X going from 0 to 8 reads 2.
  const double s = (static_cast<double>(age) - p.T) / (static_cast<double>(q.T) - p.T);
  auto lerp = [s](float a, float b) {
    return static_cast<float>(a + (static_cast<double>(b) - a) * s);
  };
  scratch = {age,
             lerp(p.X, q.X),
             lerp(p.Y, q.Y),
             lerp(p.Angle, q.Angle),
             lerp(p.ScaleX, q.ScaleX),
             lerp(p.ScaleY, q.ScaleY),
             lerp(p.Alpha, q.Alpha),
             lerp(p.Red, q.Red),
             lerp(p.Green, q.Green),
             lerp(p.Blue, q.Blue)};
  return scratch;
}

void TGAnimatedParticle::Update(float deltaTime) {
  // Seconds become whole milliseconds, and the rounding remainder carries to the next frame. For
  // example, 0.0166667 s gives 16.6667 ms, a step of 17 and a carry of -0.3333. The next frame
  // gives 16.3333, a step of 16 and a carry of 0.3333, so the average age matches the frame time.
  // A non-finite delta adds nothing and drops the carry.
  float ms = deltaTime * 1000.0f + carry_;
  float step = std::isfinite(ms) ? std::nearbyint(ms) : 0;
  carry_ = std::isfinite(ms) ? ms - step : 0;
  // Clamping keeps the int32 conversion in range on very long ages.
  Age = static_cast<int32_t>(
      std::clamp<double>(static_cast<double>(Age) + step, INT32_MIN, INT32_MAX));
  const int32_t a = Age;
  Sample scratch;
  if (path_.empty()) {
    scratch = {a,
               X->GetReal(a),
               Y->GetReal(a),
               Angle->GetReal(a),
               ScaleX->GetReal(a),
               ScaleY->GetReal(a),
               Alpha->GetReal(a),
               Red->GetReal(a),
               Green->GetReal(a),
               Blue->GetReal(a)};
  }
  const Sample& v = path_.empty() ? scratch : At(a, scratch);
  symbol_->Color = ModulateColor(BaseColor, Tint(v.Alpha, v.Red, v.Green, v.Blue));
  symbol_->SetPlacement(v.X, v.Y, 0.5f, 0.5f, v.Angle, v.ScaleX, v.ScaleY);
  // The symbol gets the real frame time, not the rounded step.
  symbol_->Update(deltaTime);
}

void TGAnimatedParticle::ReturnToPool() {
  // Without a pool this does nothing. Release also ignores particles that the pool does not own.
  if (TGAnimatedParticlesPool* pool = AnimatedParticlesPool()) pool->Release(this);
}

// Shared data of simple particles.

TGSimpleParticleSharedData::TGSimpleParticleSharedData(TGObject* owner)
    : TGClonableObject(owner),
      Color(new TGColorEnv(this, "Color", 0xFFFFFF)),
      Alpha(new TGRealEnv(this, "Alpha", 1)),
      Scaling(new TGRealEnv(this, "Scaling", 1)) {}

void TGSimpleParticleSharedData::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGSimpleParticleSharedData>(target);
  // Assigning to itself would clear nothing useful, so it returns early.
  if (t == this) return;
  t->Color->Assign(Color);
  t->Alpha->Assign(Alpha);
  t->Scaling->Assign(Scaling);
}

void TGSimpleParticleSharedData::Release() {
  // The count starts at 1 for whoever created the object, so a new object dies on its first
  // unmatched Release.
  if (--refCount_ <= 0) delete this;
}

void TGSimpleParticleSharedData::LoadFromXML(const TGXMLNode& node) {
  for (TGVarSeq* e : {static_cast<TGVarSeq*>(Color), static_cast<TGVarSeq*>(Alpha),
                      static_cast<TGVarSeq*>(Scaling)}) {
    // Each envelope is cleared first, so an element that is missing leaves that envelope empty.
    // Only the first matching child is read.
    e->Clear();
    const TGXMLCollection& elements = node.Children(e->Name);
    if (elements.Count() > 0) e->LoadFromXML(nullptr, *elements.Node(0));
  }
}

void TGSimpleParticleSharedData::SaveToXML(TGXMLNode& node) const {
  for (const TGVarSeq* e :
       {static_cast<const TGVarSeq*>(Color), static_cast<const TGVarSeq*>(Alpha),
        static_cast<const TGVarSeq*>(Scaling)})
    if (TGXMLNode* child = e->SaveToXML()) node.AddChild(child);
}

TGSimpleParticleSharedData* DefaultSharedData() {
  // The count of 1 from construction belongs to this holder and is never released here. The AddRef
  // and Release pairs of particles therefore never bring it to zero. The unique_ptr deletes it
  // when the process exits.
  static std::unique_ptr<TGSimpleParticleSharedData> data(new TGSimpleParticleSharedData());
  return data.get();
}

TGSimpleParticleSharedDataSeq::TGSimpleParticleSharedDataSeq(TGObject* owner, std::string_view name)
    : TGVarSeq(owner, name, TGVariant::Object(DefaultSharedData())) {}

TGSimpleParticleSharedDataSeq::~TGSimpleParticleSharedDataSeq() {
  Clear();
}

TGSimpleParticleSharedData* TGSimpleParticleSharedDataSeq::GetData(int32_t t) const {
  // The pointer is returned without taking a reference.
  return static_cast<TGSimpleParticleSharedData*>(StepValue(t).ToObject());
}

void TGSimpleParticleSharedDataSeq::Store(int32_t t, TGSimpleParticleSharedData* data) {
  int i = LowerBound(t);
  // An existing term at t is deleted through the overridden DeleteTerm, so its data is released;
  // the base SetValue would overwrite it without releasing it.
  if (i < Count() && terms_[i].T == t) DeleteTerm(i);
  TGVarSeq::SetValue(t, TGVariant::Object(data));
}

void TGSimpleParticleSharedDataSeq::SetValue(int32_t t, const TGVariant& value) {
  auto* data = dynamic_cast<TGSimpleParticleSharedData*>(value.ToObject());
  Assert(data != nullptr);
  int i = LowerBound(t);
  // Without this check, a term would be replaced by a copy of its own object.
  if (i < Count() && terms_[i].T == t && terms_[i].Value.ToObject() == data) return;
  // The clone starts with one reference, which passes to Store.
  Store(t, static_cast<TGSimpleParticleSharedData*>(data->Clone(nullptr)));
}

void TGSimpleParticleSharedDataSeq::Clear() {
  std::vector<TGVarTerm> old;
  // terms_ is already empty while the data is released. The base Clear would drop the pointers
  // without releasing them.
  old.swap(terms_);
  for (const TGVarTerm& term : old)
    static_cast<TGSimpleParticleSharedData*>(term.Value.ToObject())->Release();
}

void TGSimpleParticleSharedDataSeq::DeleteTerm(int index) {
  if (index < 0 || index >= Count()) return;
  // The pointer is taken before the erase destroys the term.
  auto* data = static_cast<TGSimpleParticleSharedData*>(terms_[index].Value.ToObject());
  TGVarSeq::DeleteTerm(index);
  data->Release();
}

void TGSimpleParticleSharedDataSeq::LoadFromXML(TGResourceLibrary*, const TGXMLNode& node) {
  Clear();
  int index = 0;
  for (TGXMLNode* term : node.Children("Term")) {
    // The index is counted from 1, before anything can fail, for the error message. Terms loaded
    // before a failure stay in the sequence.
    ++index;
    auto* data = new TGSimpleParticleSharedData();
    try {
      int32_t t = ReadInt(*term, "T");
      data->LoadFromXML(*term);
      Store(t, data);
    } catch (const EGException& e) {
      // Store has not taken the reference, so it is dropped here and this frees the object.
      data->Release();
      throw EngineErrorFmt("Term %d of \"%s\": %s", index, Name,
                           e.IsAssertion() ? "bad term" : e.Message());
    }
  }
}

TGXMLNode* TGSimpleParticleSharedDataSeq::SaveToXML() const {
  // With no terms there is no node; otherwise the caller owns the node returned.
  if (terms_.empty()) return nullptr;
  auto node = std::make_unique<TGXMLNode>(Name);
  for (const TGVarTerm& term : terms_) {
    auto* child = node->AddChild(new TGXMLNode("Term"));
    child->SetInt("T", term.T);
    static_cast<TGSimpleParticleSharedData*>(term.Value.ToObject())->SaveToXML(*child);
  }
  return node.release();
}

// Simple particles.

TGSimpleParticle::TGSimpleParticle(TGObject* owner)
    : TGParticle(owner), symbol_(new TGSymbol(this)) {
  symbol_->ParticlesEnabled = false;
  // shared_ is still null here, so SetSharedData only adds a reference.
  SetSharedData(DefaultSharedData());
}

TGSimpleParticle::~TGSimpleParticle() {
  if (shared_) shared_->Release();
}

void TGSimpleParticle::SetSharedData(TGSimpleParticleSharedData* data) {
  // The reference is added before the old one is released. Setting the object already held, when
  // this particle holds its only reference, would otherwise delete it at Release.
  if (data) data->AddRef();
  if (shared_) shared_->Release();
  shared_ = data;
}

void TGSimpleParticle::Update(float deltaTime) {
  Age += deltaTime;
  // This is the age normalised to 0..1000. For example, a LifeTime of 2 s and an Age of 0.5 s give
  // 250. A LifeTime of zero or less reads the envelopes at 1000.
  double part = LifeTime > 0 ? Age / LifeTime * 1000.0 : 1000.0;
  auto n = static_cast<int32_t>(std::nearbyint(std::clamp(part, -1.0, 1000.0)));
  TGVec2 p = P0 + V * Age + G * (Age * Age);
  // The heading is that of the velocity, V + 2G·age, which is the derivative of the line above,
  // plus 90 degrees.
  float angle = AngleFollowsPath ? HeadingOf(V.x + 2 * G.x * Age, V.y + 2 * G.y * Age) + 90
                                 : StartAngle + Age * RotationSpeed;
  // This covers particles whose shared data was set to null.
  TGSimpleParticleSharedData* d = shared_ ? shared_ : DefaultSharedData();
  // The alpha envelope gives the top byte, which is OR-ed with the colour envelope's value.
  TGColor c = static_cast<TGColor>(UnitByte(d->Alpha->GetReal(n))) << 24 | d->Color->GetColor(n);
  symbol_->Color = ModulateColor(BaseColor, c);
  float q = d->Scaling->GetReal(n) * Scale;
  symbol_->SetPlacement(p.x, p.y, 0.5f, 0.5f, angle, q, q);
  symbol_->Update(deltaTime);
}

// The pool.

namespace {
// This is set by the pool's constructor and cleared by its destructor.
TGAnimatedParticlesPool* thePool = nullptr;
}

TGAnimatedParticlesPool* AnimatedParticlesPool() {
  return thePool;
}

TGAnimatedParticlesPool::TGAnimatedParticlesPool(int32_t size) {
  Assert(thePool == nullptr);
  // A negative size gives no slots.
  slots_.reserve(static_cast<size_t>(std::max(size, 0)));
  for (int32_t i = 0; i < size; ++i) {
    auto* p = new TGAnimatedParticle();
    p->Pooled = true;
    // The slot index lets Release check that a particle really sits in this slot.
    p->slot_ = i;
    slots_.push_back({p});
  }
  thePool = this;
}

TGAnimatedParticlesPool::~TGAnimatedParticlesPool() {
  // The pool unregisters before freeing its particles, so it is never reported while half
  // destroyed.
  thePool = nullptr;
  for (Slot& slot : slots_) delete slot.particle;
}

TGAnimatedParticle* TGAnimatedParticlesPool::Acquire() {
  // With no slots the loop does not run and the result is none, with no division by zero. For
  // example, with 4 slots and last_ 2, the slots looked at are 3, 0, 1, then 2.
  const int n = Size();
  // Every slot is looked at, the one handed out last included (it may be free again).
  for (int k = 1; k <= n; ++k) {
    int i = (last_ + k) % n;
    if (slots_[i].used) continue;
    slots_[i].used = true;
    last_ = i;
    // The reset happens on hand-out, so a particle's previous life leaves no envelopes, path or
    // age behind.
    slots_[i].particle->Reset();
    return slots_[i].particle;
  }
  return nullptr;
}

void TGAnimatedParticlesPool::Release(TGAnimatedParticle* particle) {
  int i = particle ? particle->slot_ : -1;
  // Particles that are not pooled have slot -1 and are ignored. The particle is not reset here;
  // that waits for the next Acquire.
  if (i < 0 || i >= Size() || slots_[i].particle != particle) return;
  particle->SetOwner(nullptr);
  slots_[i].used = false;
}

int32_t TGAnimatedParticlesPool::InUse() const {
  int32_t n = 0;
  for (const Slot& slot : slots_) n += slot.used ? 1 : 0;
  return n;
}
