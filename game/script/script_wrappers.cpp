// The script side of engine objects: each published class gets one prototype object holding
// an accessor per published property and a function per published method; a wrapper is an
// object with that prototype. Objects with members (the "O" container, flow controls) or
// dynamic properties (locations) are reached through a proxy that looks names up in the order
// published name (exact case), member, dynamic property (both without regard to case), and
// for containers finally the placeholder.
#include <array>

#include "engine/core/text.h"
#include "game/script/script_engine.h"

namespace {

std::string QualifiedName(const TWrapperRecord* r, std::string_view member) {
  return Format("%s.%s", r->Class ? r->Class->Name : r->ClassName, member);
}

TWrapperRecord* ThisRecord(duk_context* ctx, TScriptEngine& e) {
  duk_push_this(ctx);
  TWrapperRecord* r = e.RecordAt(-1);
  duk_pop(ctx);
  if (!r) throw EngineError("A published member was called on an object that is no engine object");
  return r;
}

// An object value must be an engine object of the wanted class (or none); other values must
// not be objects at all. `what` names the value for the error, and is only asked then.
template <typename What>
void CheckValue(const TScriptValue& v, const TTypeInfo& type, const What& what) {
  if (type.Kind == TTypeKind::Variant) return;
  if (type.Kind == TTypeKind::Object) {
    if (v.Kind() == vkEmpty || v.Kind() == vkNull) return;
    const TPublishedClass* wanted = type.Class ? type.Class() : nullptr;
    if (v.Kind() != vkObject || (wanted && !wanted->IsInstance(v.Object())))
      RaiseArgumentError(what(), v, type);
    return;
  }
  if (v.Kind() == vkObject || v.Kind() == vkScript) RaiseArgumentError(what(), v, type);
}

duk_ret_t GetProperty(duk_context* ctx, TScriptEngine& e) {
  TWrapperRecord* r = ThisRecord(ctx, e);
  TGObject* target = e.LiveTarget(r);
  int i = duk_get_current_magic(ctx);
  const auto& props = r->Class->Properties();
  if (i < 0 || i >= static_cast<int>(props.size())) throw EngineError("Wrong property index");
  e.Push(props[i]->Get(target));
  return 1;
}

duk_ret_t SetProperty(duk_context* ctx, TScriptEngine& e) {
  TWrapperRecord* r = ThisRecord(ctx, e);
  TGObject* target = e.LiveTarget(r);
  int i = duk_get_current_magic(ctx);
  const auto& props = r->Class->Properties();
  if (i < 0 || i >= static_cast<int>(props.size())) throw EngineError("Wrong property index");
  const TPublishedProperty& p = *props[i];
  if (!p.Set) throw EngineErrorFmt("Property %s is read-only", QualifiedName(r, p.Name));
  TScriptValue v = e.Value(0);
  CheckValue(v, p.Type, [&] { return "Property " + QualifiedName(r, p.Name); });
  p.Set(target, v);
  return 0;
}

duk_ret_t CallMethod(duk_context* ctx, TScriptEngine& e) {
  TWrapperRecord* r = ThisRecord(ctx, e);
  TGObject* target = e.LiveTarget(r);
  int i = duk_get_current_magic(ctx);
  const auto& methods = r->Class->Methods();
  if (i < 0 || i >= static_cast<int>(methods.size())) throw EngineError("Wrong method index");
  int given = duk_get_top(ctx);
  const TPublishedMethod* chosen = methods[i]->ForArguments(given);
  if (!chosen)
    throw EngineErrorFmt("%s takes %s argument(s), not %d", QualifiedName(r, methods[i]->Name),
                         methods[i]->ArgumentCounts(), given);
  const TPublishedMethod& m = *chosen;
  int count = static_cast<int>(m.Parameters.size());
  std::array<TScriptValue, 10> args;
  Assert(count <= static_cast<int>(args.size()));
  for (int a = 0; a < count; ++a) {
    if (a < given) {
      args[a] = e.Value(a);
      CheckValue(args[a], m.Parameters[a].Type, [&] {
        return Format("Argument %d (%s) of %s", a + 1, m.Parameters[a].Name, QualifiedName(r, m.Name));
      });
    } else {
      args[a] = *m.Parameters[a].Default;
    }
  }
  TScriptValue result = m.Call(target, args.data());
  if (m.Result.Kind == TTypeKind::Void) return 0;
  e.Push(result);
  return 1;
}

// The proxy's traps: (target, key, receiver) and (target, key, value, receiver).
duk_ret_t TrapGet(duk_context* ctx, TScriptEngine& e) {
  TWrapperRecord* r = e.RecordAt(0);
  duk_size_t n;
  const char* k = duk_is_string(ctx, 1) && !duk_is_symbol(ctx, 1) ? duk_get_lstring(ctx, 1, &n) : nullptr;
  if (!r || !k) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return 1;
  }
  std::string_view key(k, n);
  // Only a member found by name is cached, and that name is none the class publishes.
  if (r->CachedStamp == TScriptEngine::Stamp && key == r->CachedName) {
    e.LiveTarget(r);
    duk_push_heapptr(ctx, r->CachedWrapper);
    return 1;
  }
  if (r->Class && (r->Class->IndexOfProperty(key) >= 0 || r->Class->IndexOfMethod(key) >= 0)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return 1;
  }
  TGObject* target = e.LiveTarget(r);
  if (r->Members) {
    TGObject* found = r->Members->FindMember(key);
    TGObject* member = found ? found : r->Members->ResolveMissing(key);
    if (member) {
      e.PushWrapper(member);
      // A member made up on demand may be a new object the next time.
      if (found) {
        r->CachedName.assign(key);
        r->CachedWrapper = duk_get_heapptr(ctx, -1);
        r->CachedStamp = TScriptEngine::Stamp;
      }
      return 1;
    }
  }
  if (r->Dyn) {
    int i = r->Dyn->IndexOf(key);
    if (i >= 0) {
      e.Push(r->Dyn->Items(i).Value);
      return 1;
    }
  }
  if (r->Members && e.Processor->Placeholder()) {
    e.PushWrapper(e.Processor->Placeholder());
    return 1;
  }
  (void)target;
  duk_dup(ctx, 1);
  duk_get_prop(ctx, 0);
  return 1;
}

duk_ret_t TrapSet(duk_context* ctx, TScriptEngine& e) {
  TWrapperRecord* r = e.RecordAt(0);
  duk_size_t n;
  const char* k = duk_is_string(ctx, 1) && !duk_is_symbol(ctx, 1) ? duk_get_lstring(ctx, 1, &n) : nullptr;
  if (!r || !k) throw EngineError("Engine objects take no such property");
  std::string_view key(k, n);
  if (r->Class && r->Class->IndexOfProperty(key) >= 0) {
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    duk_put_prop(ctx, 0);
    duk_push_true(ctx);
    return 1;
  }
  e.LiveTarget(r);
  if (r->Dyn && r->Dyn->IndexOf(key) >= 0) {
    r->Dyn->Set(key, e.Value(2));
    duk_push_true(ctx);
    return 1;
  }
  throw EngineErrorFmt("%s has no property \"%s\" to set", r->Name.empty() ? r->ClassName : r->Name, key);
}

}  // namespace

void MarkCallerLine(duk_context* ctx) {
  duk_inspect_callstack_entry(ctx, -2);
  if (duk_is_object(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "lineNumber");
    duk_push_string(ctx, "lineNumber");
    duk_insert(ctx, -2);
    duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE |
                              DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE);
  }
  duk_pop(ctx);
}

void DefineClassPrototype(TScriptEngine& e, const TPublishedClass* cls) {
  duk_context* ctx = e.Ctx;
  duk_push_object(ctx);
  const auto& props = cls->Properties();
  for (size_t i = 0; i < props.size(); ++i) {
    duk_push_lstring(ctx, props[i]->Name.data(), props[i]->Name.size());
    duk_push_c_function(ctx, &HostCall<GetProperty>, 0);
    duk_set_magic(ctx, -1, static_cast<duk_int_t>(i));
    duk_push_c_function(ctx, &HostCall<SetProperty>, 1);
    duk_set_magic(ctx, -1, static_cast<duk_int_t>(i));
    duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER |
                              DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE);
  }
  const auto& methods = cls->Methods();
  for (size_t i = 0; i < methods.size(); ++i) {
    duk_push_c_function(ctx, &HostCall<CallMethod>, DUK_VARARGS);
    duk_set_magic(ctx, -1, static_cast<duk_int_t>(i));
    duk_put_prop_lstring(ctx, -2, methods[i]->Name.data(), methods[i]->Name.size());
  }
  duk_compact(ctx, -1);
  duk_freeze(ctx, -1);
}

void PushProxyHandler(TScriptEngine& e) {
  duk_context* ctx = e.Ctx;
  duk_push_heap_stash(ctx);
  if (!duk_get_prop_string(ctx, -1, "handler")) {
    duk_pop(ctx);
    duk_push_bare_object(ctx);
    duk_push_c_function(ctx, &HostCall<TrapGet>, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, &HostCall<TrapSet>, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_dup_top(ctx);
    duk_put_prop_string(ctx, -3, "handler");
  }
  duk_remove(ctx, -2);
}
