// Inside the script processor: the Duktape heap and the wrappers that stand for engine objects
// in it. Only the processor's own units include this.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "duktape.h"
#include "game/script/reflection.h"
#include "game/script/script_processor.h"

// The script side of one engine object: a JS object whose prototype carries the class's
// accessors and methods, or, for objects with members or dynamic properties, a proxy over
// such an object. While the target lives, the heap's stash keeps the wrapper, so a script meets
// the same wrapper every time; a freed target leaves the record dead and lets the stash go, and
// the record goes when the heap collects the wrapper (the last scripts holding it are done).
class TWrapperRecord : public TGObject {
 public:
  TWrapperRecord(TScriptEngine& engine, TGObject* target, const TPublishedClass* cls);
  void TargetFreed(TGObject*);
  TScriptEngine& Engine;
  TGObject* Target;
  const TPublishedClass* Class;
  TDynProperties* Dyn = nullptr;
  TScriptObjects* Members = nullptr;
  // The wrapper's JS objects: what scripts hold (the proxy when there is one) and the plain
  // object carrying the class's prototype.
  void* Outer = nullptr;
  void* Inner = nullptr;
  // Their slots in the stash (-1: none).
  int InnerSlot = -1;
  int OuterSlot = -1;
  // A container's last member read by its proxy and the wrapper that answered, good while
  // TScriptEngine::Stamp has not moved: scripts read the same few members in loops.
  std::string CachedName;
  void* CachedWrapper = nullptr;
  uint64_t CachedStamp = 0;
  std::string ClassName;
  std::string Name;
};

class TScriptEngine {
 public:
  explicit TScriptEngine(TScriptProcessor* processor);
  ~TScriptEngine();
  TScriptEngine(const TScriptEngine&) = delete;
  TScriptEngine& operator=(const TScriptEngine&) = delete;

  static TScriptEngine& Of(duk_context* ctx);

  // Pushes the script form of a value; engine objects as their wrappers.
  void Push(const TScriptValue& value);
  void PushWrapper(TGObject* object);
  // The engine form of the value at `index`; a wrapper gives its target (a dead wrapper fails
  // clearly), other script objects a kept reference.
  TScriptValue Value(duk_idx_t index);
  // The record of the wrapper at `index`, or none.
  TWrapperRecord* RecordAt(duk_idx_t index);
  TWrapperRecord* RecordOf(TGObject* object);
  // The record's live target; a freed one fails with a message naming it.
  TGObject* LiveTarget(TWrapperRecord* record);
  TWrapperRecord* Wrap(TGObject* object, TDynProperties* dyn);
  // The stash lets go of a dead record's wrapper.
  void Release(TWrapperRecord* record, const TGObject* target);

  // Calls the function below `nargs` arguments at the top of the stack; leaves the result
  // there. Script errors become EGScriptError.
  void Run(std::string_view source, int nargs);
  [[noreturn]] void RaiseScriptError(std::string_view source);

  // The time budget: frames of running snippets and the script time each used.
  bool CheckTimeout();
  struct Frame {
    double UsedMs = 0;
  };
  std::vector<Frame> Frames;
  std::chrono::steady_clock::time_point LastCheck;
  bool TimedOut = false;

  duk_context* Ctx = nullptr;
  TScriptProcessor* Processor;
  uint32_t Generation;
  TGObject Records;  // owns every wrapper record
  std::unordered_map<const TGObject*, TWrapperRecord*> ByTarget;
  std::unordered_map<void*, TWrapperRecord*> ByHeap;
  std::unordered_map<const TPublishedClass*, void*> Prototypes;
  // Records RecordAt found lately, by the address of the wrapper object they were found for,
  // each good while Stamp has not moved: every published access asks for the record of its
  // object, and the hidden key costs a full property look-up. Only records of live targets
  // come here; the stash holds their wrapper objects, so an address cannot pass to another
  // object before the target is freed, and that moves Stamp.
  struct RecentRecord {
    void* Heap = nullptr;
    TWrapperRecord* Record = nullptr;
    uint64_t Stamp = 0;
  };
  std::array<RecentRecord, 256> RecentRecords;
  int NextSlot = 0;
  int NextRef = 0;
  // Moves whenever a container's members or an object's wrapper change, in any engine.
  static inline uint64_t Stamp = 1;
  // Set while the heap is destroyed: finalizers leave the records to the engine.
  bool Closing = false;

 private:
  void* Prototype(const TPublishedClass* cls);
  int Keep(void* heapptr);
  static duk_ret_t WrapperCollected(duk_context* ctx);
};

// Gives the error at the top of the stack the line of the script that called the engine.
void MarkCallerLine(duk_context* ctx);

// Turns whatever an engine call throws into a script error raised after the C++ frames are
// left; Duktape's own unwinding passes through untouched.
template <duk_ret_t (*F)(duk_context*, TScriptEngine&)>
duk_ret_t HostCall(duk_context* ctx) {
  std::string message;
  {
    TScriptEngine& e = TScriptEngine::Of(ctx);
    try {
      return F(ctx, e);
    } catch (const EGException& ex) {
      message = ex.Message().empty() ? std::string("Assertion failed") : ex.Message();
    } catch (const std::exception& ex) {
      message = ex.what();
    }
  }
  duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
  duk_push_true(ctx);
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("engine"));
  MarkCallerLine(ctx);
  return duk_throw(ctx);
}

// The class's accessors, methods and the proxy traps (script_wrappers.cpp).
void DefineClassPrototype(TScriptEngine& e, const TPublishedClass* cls);
void PushProxyHandler(TScriptEngine& e);
