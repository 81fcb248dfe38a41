/*
 * Runs scripts on a Duktape heap and bridges them to engine objects. TScriptEngine owns the heap:
 * it wraps engine objects in script objects whose records are found through a hidden key, converts
 * values both ways, keeps script objects that C++ holds in the stash's "refs", and turns failed
 * calls into EGScriptError. TScriptProcessor builds a fresh engine on each Reset, exposes the
 * member container as the global "O", and runs snippets and global functions through Run, which
 * charges script time to a stack of frames. TScriptObjects keeps named members under exact and
 * folded keys. The static Stamp shared by all engines invalidates every cache whenever members or
 * wrappers change.
 */
#include "game/script/script_processor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/text.h"
#include "game/script/script_engine.h"

namespace {

// The processor ScriptProcessor() returns: the most recently constructed one, cleared only when
// that same processor is destroyed.
TScriptProcessor* gCurrent = nullptr;

// The heap's fatal handler, given to duk_create_heap; Duktape does not allow it to return, so it
// aborts.
void Fatal(void* /*udata*/, const char* message) {
  std::fprintf(stderr, "Script engine failure: %s\n", message ? message : "(no message)");
  std::abort();
}

// A script object the engine keeps: a slot in the heap's stash of references.
class TStashRef : public TScriptRef {
 public:
  // The processor and engine generation are captured so that a later use can tell whether the heap
  // that holds the slot still exists.
  TStashRef(TScriptEngine& e, int slot) : processor_(e.Processor), generation_(e.Generation), slot_(slot) {}
  ~TStashRef() override {
    // After a reset the old heap is gone together with its slot, so there is nothing to delete;
    // otherwise dropping the slot lets the heap collect the object.
    if (TScriptEngine* e = Live()) {
      duk_context* ctx = e->Ctx;
      duk_push_heap_stash(ctx);
      duk_get_prop_string(ctx, -1, "refs");
      duk_del_prop_index(ctx, -1, slot_);
      duk_pop_2(ctx);
    }
  }
  // Pushes the object; a reference from before a reset pushes undefined.
  bool Push(TScriptEngine& e) const {
    if (Live() != &e) return false;
    duk_push_heap_stash(e.Ctx);
    duk_get_prop_string(e.Ctx, -1, "refs");
    duk_get_prop_index(e.Ctx, -1, slot_);
    duk_remove(e.Ctx, -2);
    // The stack was stash, refs, value; the two removes leave only the value.
    duk_remove(e.Ctx, -2);
    return true;
  }
  // The encoding runs in protected mode, so a cycle or a throwing toJSON becomes an engine error
  // instead of unwinding through C++ frames; undefined or a function encodes to no string and is
  // saved as "null".
  std::string ToJSON() const override {
    TScriptEngine& e = Engine();
    duk_context* ctx = e.Ctx;
    Push(e);
    if (duk_pcall_prop_json(ctx) != 0) {
      std::string m = duk_safe_to_string(ctx, -1);
      duk_pop(ctx);
      throw EngineErrorFmt("The script value cannot be saved: %s", m);
    }
    std::string text = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "null";
    duk_pop(ctx);
    return text;
  }
  // Arrays give their element count, and other non-function objects a numeric "length" property
  // ({length: 3} gives 3); anything else, or a negative length, throws.
  int32_t Length() const override {
    TScriptEngine& e = Engine();
    duk_context* ctx = e.Ctx;
    Push(e);
    int32_t n = -1;
    if (duk_is_array(ctx, -1)) {
      n = static_cast<int32_t>(duk_get_length(ctx, -1));
    } else if (duk_is_object(ctx, -1) && !duk_is_function(ctx, -1)) {
      duk_get_prop_string(ctx, -1, "length");
      if (duk_is_number(ctx, -1)) n = duk_get_int(ctx, -1);
      duk_pop(ctx);
    }
    duk_pop(ctx);
    if (n < 0) throw EngineError("Not implemented");
    return n;
  }

 private:
  // JSON.stringify of the value on the stack, in protected mode.
  static duk_int_t duk_pcall_prop_json(duk_context* ctx) {
    // One value is consumed and one is returned, so the value on top is replaced by its JSON text
    // or by the error.
    return duk_safe_call(
        ctx,
        [](duk_context* c, void*) -> duk_ret_t {
          duk_json_encode(c, -1);
          return 1;
        },
        nullptr, 1, 1);
  }
  // A reference is live only while its processor is the current one and that processor's engine
  // carries the generation it was made in.
  TScriptEngine* Live() const {
    if (!processor_ || ScriptProcessor() != processor_) return nullptr;
    TScriptEngine& e = processor_->Engine();
    return e.Generation == generation_ ? &e : nullptr;
  }
  TScriptEngine& Engine() const {
    TScriptEngine* e = Live();
    if (!e) throw EngineError("The script object belongs to a script engine that was reset");
    return *e;
  }
  TScriptProcessor* processor_;
  uint32_t generation_;
  int slot_;
};

// Raised once per engine construction, so each engine in the process, including each one a Reset
// creates, gets its own number.
uint32_t gGeneration = 0;

// Members are indexed under this form, so any two names that fold to the same text are the same
// member.
std::string Folded(std::string_view s) {
  return FoldTextLocale(s);
}

}  // namespace

// Called with the heap's user data, which is the engine given to duk_create_heap; it answers 1
// once CheckTimeout finds the running frame over budget.
int QuillScriptTimedOut(void* udata) {
  return static_cast<TScriptEngine*>(udata)->CheckTimeout() ? 1 : 0;
}

// --- errors ---------------------------------------------------------------------------------

EGScriptError::EGScriptError(std::string message, std::string bare, std::string source, int line,
                             TGSourceLocation where)
    : EGException(std::move(message), where),
      bare_(std::move(bare)),
      source_(std::move(source)),
      line_(line) {}

// --- members --------------------------------------------------------------------------------

TScriptObjects::TScriptObjects(TGObject* owner) : TGObject(owner) {}

// Disconnecting first means no destroy notification of a member can reach a container that is
// already gone.
TScriptObjects::~TScriptObjects() {
  ClearMembers();
}

// Members are heap-allocated so the pointers in both maps stay valid as members_ grows; a name
// whose folded key is taken throws before anything changes.
void TScriptObjects::AddMember(const std::string& name, TGObject* object) {
  Assert(object != nullptr);
  std::string key = Folded(name);
  if (byKey_.count(key)) throw EngineErrorFmt("Script object \"%s\" is already registered", name);
  auto m = std::make_unique<Member>(Member{name, std::move(key), object});
  byName_[m->Name] = m.get();
  byKey_[m->Key] = m.get();
  members_.push_back(std::move(m));
  // Bumping the stamp drops every proxy's cached member lookup and every recent record.
  ++TScriptEngine::Stamp;
  Connect(&Handle<&TScriptObjects::MemberFreed>, this, &ntDestroying, object);
}

// Only the maps are touched; callers must erase the Member from members_ themselves, because the
// maps point into it.
void TScriptObjects::Unindex(const Member& m) {
  ++TScriptEngine::Stamp;
  byName_.erase(m.Name);
  byKey_.erase(m.Key);
}

bool TScriptObjects::RemoveMember(std::string_view name) {
  auto it = byKey_.find(Folded(name));
  if (it == byKey_.end()) return false;
  Member* m = it->second;
  TGObject* object = m->Object;
  Unindex(*m);
  std::erase_if(members_, [&](const auto& p) { return p.get() == m; });
  // One object may be registered under several names, and the destroy connection is per object:
  // removing "A" from an object also named "B" keeps it connected.
  bool still = false;
  for (const auto& other : members_) still |= other->Object == object;
  if (!still) Disconnect(this, &ntDestroying, object);
  return true;
}

void TScriptObjects::RenameMember(std::string_view oldName, const std::string& newName) {
  auto it = byKey_.find(Folded(oldName));
  if (it == byKey_.end()) return;
  Member* m = it->second;
  std::string newKey = Folded(newName);
  // A rename to a key the member already has, such as another spelling that folds the same, is
  // allowed; any other clash throws while the old name is still indexed.
  if (newKey != m->Key && byKey_.count(newKey))
    throw EngineErrorFmt("Script object \"%s\" is already registered", newName);
  Unindex(*m);
  m->Name = newName;
  m->Key = std::move(newKey);
  byName_[m->Name] = m;
  byKey_[m->Key] = m;
  ++TScriptEngine::Stamp;
}

// The exact name is tried first and the folded key second, so a different spelling that folds to a
// registered name still finds it.
TGObject* TScriptObjects::FindMember(std::string_view name) const {
  auto exact = byName_.find(name);
  if (exact != byName_.end()) return exact->second->Object;
  auto folded = byKey_.find(Folded(name));
  return folded == byKey_.end() ? nullptr : folded->second->Object;
}

void TScriptObjects::ClearMembers() {
  for (const auto& m : members_) Disconnect(this, &ntDestroying, m->Object);
  ++TScriptEngine::Stamp;
  members_.clear();
  byName_.clear();
  byKey_.clear();
}

TGObject* TScriptObjects::ResolveMissing(std::string_view) {
  return nullptr;
}

// One notification covers every name the freed object was registered under: all of them are
// unindexed, then erased.
void TScriptObjects::MemberFreed(TGObject* sender) {
  for (const auto& m : members_)
    if (m->Object == sender) Unindex(*m);
  std::erase_if(members_, [&](const auto& m) { return m->Object == sender; });
}

// --- the engine -----------------------------------------------------------------------------

TWrapperRecord::TWrapperRecord(TScriptEngine& engine, TGObject* target, const TPublishedClass* cls)
    : TGObject(&engine.Records),
      Engine(engine),
      Target(target),
      Class(cls),
      ClassName(target->ClassName()) {
  Connect(&Handle<&TWrapperRecord::TargetFreed>, this, &ntDestroying, target);
}

void TWrapperRecord::TargetFreed(TGObject* target) {
  // Clearing Target first makes LiveTarget fail with a message and allows the finalizer to delete
  // the record.
  Target = nullptr;
  // The last use of this record: letting the stash go may collect the wrapper, and with it
  // the record.
  Engine.Release(this, target);
}

TScriptEngine::TScriptEngine(TScriptProcessor* processor)
    : Processor(processor), Generation(++gGeneration) {
  // The engine is passed as heap user data, which Of reads back in callbacks. The stash then gets
  // "wrappers" (wrappers and prototypes by slot), "refs" (script objects held by C++) and
  // "collected", the finalizer shared by every inner object.
  Ctx = duk_create_heap(nullptr, nullptr, nullptr, this, &Fatal);
  if (!Ctx) throw EngineError("The script engine could not be created (out of memory)");
  duk_push_heap_stash(Ctx);
  duk_push_bare_object(Ctx);
  duk_put_prop_string(Ctx, -2, "wrappers");
  duk_push_bare_object(Ctx);
  duk_put_prop_string(Ctx, -2, "refs");
  duk_push_c_function(Ctx, &WrapperCollected, 2);
  duk_put_prop_string(Ctx, -2, "collected");
  duk_pop(Ctx);
}

TScriptEngine::~TScriptEngine() {
  // Finalizers that run while the heap is destroyed see Closing and return; the records remain
  // children of Records and go with the engine.
  Closing = true;
  duk_destroy_heap(Ctx);
}

TScriptEngine& TScriptEngine::Of(duk_context* ctx) {
  duk_memory_functions f;
  duk_get_memory_functions(ctx, &f);
  return *static_cast<TScriptEngine*>(f.udata);
}

// Only the innermost frame is charged, and each gap counts for at most 100 ms: a 2 s modal window
// adds 100 ms. Once set, TimedOut stays set until an outermost Run starts.
bool TScriptEngine::CheckTimeout() {
  if (Frames.empty()) return false;
  auto now = std::chrono::steady_clock::now();
  double gap = std::chrono::duration<double, std::milli>(now - LastCheck).count();
  LastCheck = now;
  // A long gap is a long engine call (a modal window the script opened): it counts briefly.
  Frames.back().UsedMs += std::min(gap, 100.0);
  if (Frames.back().UsedMs > Processor->TimeBudgetMs) TimedOut = true;
  return TimedOut;
}

int TScriptEngine::Keep(void* heapptr) {
  // Slots are never reused; NextSlot only grows.
  int slot = NextSlot++;
  duk_push_heap_stash(Ctx);
  duk_get_prop_string(Ctx, -1, "wrappers");
  duk_push_heapptr(Ctx, heapptr);
  duk_put_prop_index(Ctx, -2, slot);
  duk_pop_2(Ctx);
  return slot;
}

void TScriptEngine::Release(TWrapperRecord* r, const TGObject* target) {
  if (Closing) return;
  // The bump invalidates RecentRecords, whose cached addresses may belong to other objects once
  // the stash lets go.
  ++Stamp;
  // A record replaced by one with other dynamic properties is no longer the target's.
  if (auto it = ByTarget.find(target); it != ByTarget.end() && it->second == r) ByTarget.erase(it);
  int slots[] = {r->OuterSlot, r->InnerSlot};
  r->OuterSlot = r->InnerSlot = -1;
  // Deleting the last reference may run the finalizer, which frees r: r is not touched below.
  duk_push_heap_stash(Ctx);
  duk_get_prop_string(Ctx, -1, "wrappers");
  for (int slot : slots)
    if (slot >= 0) duk_del_prop_index(Ctx, -1, slot);
  duk_pop_2(Ctx);
}

// The finalizer of a wrapper's inner object (the proxy, when there is one, has gone before it).
duk_ret_t TScriptEngine::WrapperCollected(duk_context* ctx) {
  TScriptEngine& e = Of(ctx);
  if (e.Closing) return 0;
  void* p = duk_get_heapptr(ctx, 0);
  auto it = e.ByHeap.find(p);
  // An object inheriting from a wrapper inherits its finalizer too.
  if (it == e.ByHeap.end() || it->second->Inner != p) return 0;
  TWrapperRecord* r = it->second;
  if (r->Target) return 0;
  e.ByHeap.erase(it);
  // A freed proxy's address may already belong to a newer wrapper.
  if (auto outer = e.ByHeap.find(r->Outer); outer != e.ByHeap.end() && outer->second == r)
    e.ByHeap.erase(outer);
  delete r;
  return 0;
}

TWrapperRecord* TScriptEngine::RecordOf(TGObject* object) {
  auto it = ByTarget.find(object);
  return it == ByTarget.end() ? nullptr : it->second;
}

// An existing record is reused unless a different, non-null dyn is given. In that case a second
// record replaces it in ByTarget, while scripts still holding the first wrapper keep seeing the
// first dyn.
TWrapperRecord* TScriptEngine::Wrap(TGObject* object, TDynProperties* dyn) {
  TWrapperRecord* old = RecordOf(object);
  auto* members = dynamic_cast<TScriptObjects*>(object);
  if (old && (old->Dyn == dyn || !dyn)) return old;
  const TPublishedClass* cls = PublishedClassOf(object);
  auto* r = new TWrapperRecord(*this, object, cls);
  r->Dyn = dyn;
  r->Members = members;
  duk_push_bare_object(Ctx);
  // Without a published class, the inner object keeps a null prototype and publishes nothing.
  if (cls) {
    duk_push_heapptr(Ctx, Prototype(cls));
    duk_set_prototype(Ctx, -2);
  }
  r->Inner = duk_get_heapptr(Ctx, -1);
  duk_push_pointer(Ctx, r);
  duk_put_prop_string(Ctx, -2, DUK_HIDDEN_SYMBOL("record"));
  duk_push_heap_stash(Ctx);
  duk_get_prop_string(Ctx, -1, "collected");
  duk_remove(Ctx, -2);
  // The finalizer is set on the inner object, so the record's deletion follows the inner object's
  // collection.
  duk_set_finalizer(Ctx, -2);
  r->InnerSlot = Keep(r->Inner);
  ByHeap[r->Inner] = r;
  // Containers and objects with dynamic properties need the proxy traps so that scripts can reach
  // names the class does not publish.
  if (dyn || members) {
    PushProxyHandler(*this);
    duk_push_proxy(Ctx, 0);
    r->Outer = duk_get_heapptr(Ctx, -1);
    r->OuterSlot = Keep(r->Outer);
    ByHeap[r->Outer] = r;
  } else {
    // A name a script writes that the class does not publish would be lost at the next save:
    // the wrapper takes none.
    duk_seal(Ctx, -1);
    r->Outer = r->Inner;
  }
  duk_pop(Ctx);
  ByTarget[object] = r;
  ++Stamp;
  return r;
}

// One prototype per class per engine; its stash slot is never released, so it lives as long as the
// heap.
void* TScriptEngine::Prototype(const TPublishedClass* cls) {
  auto it = Prototypes.find(cls);
  if (it != Prototypes.end()) return it->second;
  DefineClassPrototype(*this, cls);  // leaves the prototype on the stack
  void* p = duk_get_heapptr(Ctx, -1);
  Keep(p);
  duk_pop(Ctx);
  Prototypes[cls] = p;
  return p;
}

void TScriptEngine::PushWrapper(TGObject* object) {
  if (!object) {
    duk_push_null(Ctx);
    return;
  }
  TWrapperRecord* r = RecordOf(object);
  // Any existing record is reused whatever its dyn; only an object never wrapped gets a plain one.
  if (!r) r = Wrap(object, nullptr);
  duk_push_heapptr(Ctx, r->Outer);
}

void TScriptEngine::Push(const TScriptValue& v) {
  switch (v.Kind()) {
    case vkEmpty: duk_push_undefined(Ctx); return;
    case vkNull: duk_push_null(Ctx); return;
    case vkBool: duk_push_boolean(Ctx, v.Bool()); return;
    case vkInt: duk_push_int(Ctx, v.Int()); return;
    case vkDouble: duk_push_number(Ctx, v.Double()); return;
    case vkString: duk_push_lstring(Ctx, v.String().data(), v.String().size()); return;
    case vkObject: PushWrapper(v.Object()); return;
    // A script value from another engine, or from before a reset, arrives as undefined.
    case vkScript:
      if (auto* ref = dynamic_cast<TStashRef*>(v.AsScript().get()); ref && ref->Push(*this)) return;
      duk_push_undefined(Ctx);
      return;
  }
}

TWrapperRecord* TScriptEngine::RecordAt(duk_idx_t index) {
  void* p = duk_get_heapptr(Ctx, index);
  if (!p) return nullptr;
  // The address is shifted right by 4 and taken modulo 256 to pick the cache entry; a hit needs
  // the same address and an unchanged Stamp.
  RecentRecord& recent = RecentRecords[(reinterpret_cast<uintptr_t>(p) >> 4) % RecentRecords.size()];
  if (recent.Heap == p && recent.Stamp == Stamp) return recent.Record;
  // The inner object carries its record, and a proxy reads its target's; hidden keys pass by
  // every proxy trap and no script can write or forge them. The record lives as long as the
  // inner object. An object that only inherits the key (one made with a wrapper as its
  // prototype, or a script's own proxy over a wrapper) is neither of the record's objects.
  duk_get_prop_literal(Ctx, index, DUK_HIDDEN_SYMBOL("record"));
  auto* r = static_cast<TWrapperRecord*>(duk_get_pointer_default(Ctx, -1, nullptr));
  duk_pop(Ctx);
  // Only the record's own inner or outer object counts; an object that merely inherits the hidden
  // key gets none.
  if (!r || (r->Inner != p && r->Outer != p)) return nullptr;
  if (r->Target) recent = {p, r, Stamp};
  return r;
}

TGObject* TScriptEngine::LiveTarget(TWrapperRecord* r) {
  if (!r->Target)
    throw EngineErrorFmt("The %s%s has been freed; scripts can no longer use it", r->ClassName,
                         r->Name.empty() ? std::string() : " \"" + r->Name + "\"");
  return r->Target;
}

TScriptValue TScriptEngine::Value(duk_idx_t index) {
  switch (duk_get_type(Ctx, index)) {
    case DUK_TYPE_UNDEFINED: return {};
    case DUK_TYPE_NULL: return TScriptValue::Null();
    case DUK_TYPE_BOOLEAN: return static_cast<bool>(duk_get_boolean(Ctx, index));
    case DUK_TYPE_NUMBER: {
      double d = duk_get_number(Ctx, index);
      // Whole numbers within int32 become integers (3.0 gives 3); 2.5, 3e10 and -0 stay doubles,
      // the last to keep its sign.
      if (d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d) && !(d == 0 && std::signbit(d)))
        return static_cast<int32_t>(d);
      return d;
    }
    case DUK_TYPE_STRING: {
      duk_size_t n;
      const char* s = duk_get_lstring(Ctx, index, &n);
      return std::string(s, n);
    }
    case DUK_TYPE_OBJECT: {
      if (TWrapperRecord* r = RecordAt(index)) return LiveTarget(r);
      // Each conversion takes a new slot, so converting the same object twice gives two
      // independent references.
      int slot = NextRef++;
      index = duk_normalize_index(Ctx, index);
      duk_push_heap_stash(Ctx);
      duk_get_prop_string(Ctx, -1, "refs");
      duk_dup(Ctx, index);
      duk_put_prop_index(Ctx, -2, slot);
      duk_pop_2(Ctx);
      return TScriptValue(std::shared_ptr<TScriptRef>(new TStashRef(*this, slot)));
    }
    default:
      return {};
  }
}

void TScriptEngine::RaiseScriptError(std::string_view source) {
  // The error value is at the top of the stack.
  std::string bare, name;
  int line = 0;
  bool engine = false;
  if (duk_is_error(Ctx, -1)) {
    duk_get_prop_string(Ctx, -1, "message");
    bare = duk_safe_to_string(Ctx, -1);
    duk_pop(Ctx);
    duk_get_prop_string(Ctx, -1, "name");
    name = duk_safe_to_string(Ctx, -1);
    duk_pop(Ctx);
    duk_get_prop_string(Ctx, -1, "lineNumber");
    line = duk_get_int(Ctx, -1);
    duk_pop(Ctx);
    engine = duk_has_prop_string(Ctx, -1, DUK_HIDDEN_SYMBOL("engine"));
  } else {
    bare = duk_safe_to_string(Ctx, -1);
  }
  duk_pop(Ctx);
  std::string message;
  if (TimedOut) {
    bare = Format("The script ran longer than %d ms and was stopped (an endless loop?)",
                  Processor->TimeBudgetMs);
    message = bare;
  } else if (engine || name.empty() || name == "Error") {
    message = bare;
  } else {
    message = name + ": " + bare;
  }
  if (line > 0)
    message += Format(" [%s, line %d]", source, line);
  else
    message += Format(" [%s]", source);
  throw EGScriptError(message, bare, std::string(source), line, TGSourceLocation::current());
}

void TScriptEngine::Run(std::string_view source, int nargs) {
  // Only an outermost run clears the flag, so a timeout in a nested call still stops the snippets
  // around it.
  if (Frames.empty()) TimedOut = false;
  Frames.push_back({});
  LastCheck = std::chrono::steady_clock::now();
  duk_int_t rc = duk_pcall(Ctx, nargs);
  Frames.pop_back();
  // Restarting the clock after the pop keeps the inner run's time from being charged a second time
  // to the outer frame.
  LastCheck = std::chrono::steady_clock::now();
  if (rc != DUK_EXEC_SUCCESS) RaiseScriptError(source);
}

// --- the processor --------------------------------------------------------------------------

TScriptProcessor::TScriptProcessor(TGObject* owner) : TGObject(owner) {
  objects_ = new TScriptObjects(this);
  // The container is owned by the processor; the connection nulls objects_ if it is freed first.
  Connect(&Handle<&TScriptProcessor::ObjectsFreed>, this, &ntDestroying, objects_);
  gCurrent = this;
  Reset();
}

TScriptProcessor::~TScriptProcessor() {
  // The heap goes first, so the finalizers that run during its destruction still find this
  // processor.
  engine_.reset();
  if (gCurrent == this) gCurrent = nullptr;
}

void TScriptProcessor::ObjectsFreed(TGObject*) {
  objects_ = nullptr;
}

TScriptProcessor* ScriptProcessor() {
  return gCurrent;
}

int TScriptProcessor::Depth() const {
  return engine_ ? static_cast<int>(engine_->Frames.size()) : 0;
}

// Records counts live records, Known counts heap addresses mapped to them, and Stashed counts
// stash entries, prototypes included. An engine must exist.
TScriptProcessor::TWrapperCounts TScriptProcessor::WrapperCounts() {
  TScriptEngine& e = *engine_;
  TWrapperCounts c;
  c.Records = e.Records.ChildCount();
  c.Known = static_cast<int>(e.ByHeap.size());
  duk_push_heap_stash(e.Ctx);
  duk_get_prop_string(e.Ctx, -1, "wrappers");
  duk_enum(e.Ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
  while (duk_next(e.Ctx, -1, 0)) {
    ++c.Stashed;
    duk_pop(e.Ctx);
  }
  duk_pop_3(e.Ctx);
  return c;
}

// Destroying the old engine orphans every TStashRef made in it, since the new engine has a new
// generation. The members are cleared and the placeholder re-added, and "O" is bound to the
// container's wrapper, which is a proxy.
void TScriptProcessor::Reset() {
  Assert(Depth() == 0);
  engine_.reset();
  engine_ = std::make_unique<TScriptEngine>(this);
  objects_->ClearMembers();
  if (placeholder_) objects_->AddMember("UndefinedObject", placeholder_);
  TScriptEngine& e = *engine_;
  e.PushWrapper(objects_);
  duk_put_global_string(e.Ctx, "O");
}

void TScriptProcessor::SetPlaceholder(TGObject* placeholder) {
  // The processor owns its placeholder: a replaced one is removed from the members and deleted.
  if (placeholder_) {
    objects_->RemoveMember("UndefinedObject");
    delete placeholder_;
  }
  placeholder_ = placeholder;
  if (placeholder_) {
    placeholder_->SetOwner(this);
    objects_->AddMember("UndefinedObject", placeholder_);
  }
}

void TScriptProcessor::AddCode(std::string_view text, std::string_view source) {
  Execute(text, source);
}

TScriptValue TScriptProcessor::Execute(std::string_view snippet, std::string_view source) {
  // An empty snippet returns empty without touching the engine.
  if (snippet.empty()) return {};
  TScriptEngine& e = *engine_;
  duk_context* ctx = e.Ctx;
  // The file name pushed here is consumed by the compile, which leaves either the function or the
  // error.
  duk_push_lstring(ctx, source.data(), source.size());
  if (duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, snippet.data(), snippet.size()) != 0)
    e.RaiseScriptError(source);
  e.Run(source, 0);
  TScriptValue result;
  try {
    result = e.Value(-1);
  } catch (...) {
    // The result is popped even when conversion throws, for instance on a freed object's wrapper,
    // so the stack stays balanced.
    duk_pop(ctx);
    throw;
  }
  duk_pop(ctx);
  return result;
}

TScriptValue TScriptProcessor::Call(std::string_view function, const std::vector<TScriptValue>& args) {
  TScriptEngine& e = *engine_;
  duk_context* ctx = e.Ctx;
  duk_get_global_lstring(ctx, function.data(), function.size());
  if (!duk_is_function(ctx, -1)) {
    duk_pop(ctx);
    throw EngineErrorFmt("Script function \"%s\" not found", function);
  }
  // The arguments go above the function, which is how Run expects them.
  for (const TScriptValue& a : args) e.Push(a);
  e.Run(function, static_cast<int>(args.size()));
  TScriptValue result;
  try {
    result = e.Value(-1);
  } catch (...) {
    duk_pop(ctx);
    throw;
  }
  duk_pop(ctx);
  return result;
}

void TScriptProcessor::RegisterObject(const std::string& name, TGObject* object, TDynProperties* dyn,
                                      bool topLevel) {
  Assert(object != nullptr);
  TScriptEngine& e = *engine_;
  TWrapperRecord* r = e.Wrap(object, dyn);
  // A member's wrapper takes the name only if it has none yet, because a wrapper may already be
  // named by an earlier registration.
  if (!topLevel) {
    objects_->AddMember(name, object);
    if (r->Name.empty()) r->Name = name;
    return;
  }
  r->Name = name;
  // A top-level object always takes the name, but an empty name binds no global.
  if (name.empty()) return;
  duk_push_heapptr(e.Ctx, r->Outer);
  duk_put_global_lstring(e.Ctx, name.data(), name.size());
}

// Only the global binding goes; the wrapper and its record stay while the object lives.
void TScriptProcessor::UnregisterGlobal(const std::string& name) {
  duk_context* ctx = engine_->Ctx;
  duk_push_global_object(ctx);
  duk_del_prop_lstring(ctx, -1, name.data(), name.size());
  duk_pop(ctx);
}

void TScriptProcessor::SetGlobal(std::string_view name, const TScriptValue& value) {
  TScriptEngine& e = *engine_;
  e.Push(value);
  duk_put_global_lstring(e.Ctx, name.data(), name.size());
}

TScriptValue TScriptProcessor::GetGlobal(std::string_view name) {
  TScriptEngine& e = *engine_;
  duk_get_global_lstring(e.Ctx, name.data(), name.size());
  TScriptValue v;
  try {
    v = e.Value(-1);
  } catch (...) {
    duk_pop(e.Ctx);
    throw;
  }
  duk_pop(e.Ctx);
  return v;
}

void RenamePublished(TGObject* object, const std::string& oldName, const std::string& newName) {
  TScriptProcessor* p = ScriptProcessor();
  if (!p || oldName.empty()) return;
  // The member is renamed only when the old name resolves to this object; the wrapper's name, used
  // in error messages, follows in any case.
  if (p->Objects().FindMember(oldName) == object) p->Objects().RenameMember(oldName, newName);
  if (TWrapperRecord* r = p->Engine().RecordOf(object)) r->Name = newName;
}
