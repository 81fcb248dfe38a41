// Reflection tables: what each engine and game class publishes to the scripts.
//
// A class registers its published properties (name, type, reader, writer) and its published
// methods (name, parameters with their types and trailing defaults, result type, and a call
// that takes script values) once at start-up. Names are the exact, case-sensitive names
// scripts use. The bridge builds its script objects from these tables, and the script API page
// of the documentation is generated from them.
//
//   TClassPublisher<TGameObject>("TGameObject")
//       .Property<&TGameObject::Visible, &TGameObject::SetVisible>("Visible")
//       .Method<&TGameObject::SetStrAttr>("SetStrAttr", {"Name", "Value"});
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "game/script/script_value.h"

class TPublishedClass;

enum class TTypeKind : uint8_t { Void, Bool, Int, Cardinal, Single, Double, String, Object, Variant };

struct TTypeInfo {
  TTypeKind Kind = TTypeKind::Void;
  // For objects: the class an argument must be an instance of; resolved when first used, so
  // classes may name each other in any registration order.
  const TPublishedClass* (*Class)() = nullptr;
  // "Boolean", "Integer", "TGameObject", ...
  std::string Name() const;
};

struct TPublishedProperty {
  std::string Name;
  TTypeInfo Type;
  TScriptValue (*Get)(TGObject* self) = nullptr;
  // None for a read-only property.
  void (*Set)(TGObject* self, const TScriptValue& value) = nullptr;
};

struct TPublishedParameter {
  std::string Name;
  TTypeInfo Type;
  std::optional<TScriptValue> Default;
};

struct TPublishedMethod {
  std::string Name;
  std::vector<TPublishedParameter> Parameters;
  TTypeInfo Result;
  // `args` holds exactly one value per parameter, defaults filled in.
  TScriptValue (*Call)(TGObject* self, const TScriptValue* args) = nullptr;
  // The number of arguments a call must give at least.
  int Required() const;
  // The next method of the same name and class: a call takes the first whose number of
  // parameters fits the arguments given.
  const TPublishedMethod* NextOverload = nullptr;
  // The overload of this name that takes `given` arguments, or none.
  const TPublishedMethod* ForArguments(int given) const;
  // What the overloads take: "2", "1 to 2", "1, 2 or 4".
  std::string ArgumentCounts() const;
};

class TPublishedClass {
 public:
  std::string Name;
  const TPublishedClass* Parent = nullptr;
  bool (*IsInstance)(const TGObject* object) = nullptr;
  std::vector<TPublishedProperty> OwnProperties;
  std::vector<TPublishedMethod> OwnMethods;

  // Every published property, the root class's first; every published method, the most
  // derived class's first. A name published again by a descendant hides the ancestor's.
  // Methods published twice under one name by one class are overloads, listed once by the
  // first; their numbers of arguments must not overlap (an assertion error).
  const std::vector<const TPublishedProperty*>& Properties() const;
  const std::vector<const TPublishedMethod*>& Methods() const;
  // Exact, case-sensitive look-ups over the lists above; -1 when absent.
  int IndexOfProperty(std::string_view name) const;
  int IndexOfMethod(std::string_view name) const;
  bool InheritsFrom(const TPublishedClass* other) const;

 private:
  friend void FinishPublishedClass(TPublishedClass*);
  std::vector<const TPublishedProperty*> properties_;
  std::vector<const TPublishedMethod*> methods_;
  // Indices into properties_ and methods_ by a hash of the name (open addressing, a power of
  // two in size, -1 free): loading a scene asks for every attribute of every object whether
  // it names one, and every name a script reads through a proxy is tried against both.
  std::vector<int> propertySlots_;
  std::vector<int> methodSlots_;
};

// The published class of an object: its own class's table, else the nearest published
// ancestor's; none when nothing of it is published.
const TPublishedClass* PublishedClassOf(const TGObject* object);
// A class by name, or none.
const TPublishedClass* FindPublishedClass(std::string_view name);
// Every registered class, in registration order.
std::vector<const TPublishedClass*> PublishedClasses();
// Raised by conversions of script values to the types a property or method wants.
[[noreturn]] void RaiseArgumentError(const std::string& what, const TScriptValue& value,
                                     const TTypeInfo& wanted);
// The ID of an object whose class publishes "ID", else empty (for messages and text forms).
std::string PublishedID(TGObject* object);

// Registers a finished class table; a second class of the same name is an assertion error.
void RegisterPublishedClass(TPublishedClass* cls, const std::type_info& type);
void FinishPublishedClass(TPublishedClass* cls);
const TPublishedClass* PublishedClassByType(const std::type_info& type);

// Conversions between C++ types and script values.
namespace published {

template <class T>
const TPublishedClass* ClassOf() {
  static const TPublishedClass* cls = nullptr;
  if (!cls) cls = PublishedClassByType(typeid(T));
  return cls;
}

template <class T, class = void>
struct Conv;

template <>
struct Conv<bool> {
  static TTypeInfo Type() { return {TTypeKind::Bool}; }
  static bool From(const TScriptValue& v) {
    if (v.Kind() == vkObject || v.Kind() == vkScript) RaiseArgumentError({}, v, Type());
    return v.AsBool();
  }
  static TScriptValue To(bool v) { return v; }
};
template <>
struct Conv<int32_t> {
  static TTypeInfo Type() { return {TTypeKind::Int}; }
  static int32_t From(const TScriptValue& v) {
    if (v.Kind() == vkObject || v.Kind() == vkScript) RaiseArgumentError({}, v, Type());
    return v.AsInt();
  }
  static TScriptValue To(int32_t v) { return v; }
};
template <>
struct Conv<uint32_t> {
  static TTypeInfo Type() { return {TTypeKind::Cardinal}; }
  static uint32_t From(const TScriptValue& v) { return static_cast<uint32_t>(Conv<int32_t>::From(v)); }
  static TScriptValue To(uint32_t v) { return v; }
};
template <>
struct Conv<uint8_t> {
  static TTypeInfo Type() { return {TTypeKind::Int}; }
  static uint8_t From(const TScriptValue& v) { return static_cast<uint8_t>(Conv<int32_t>::From(v)); }
  static TScriptValue To(uint8_t v) { return static_cast<int32_t>(v); }
};
template <>
struct Conv<double> {
  static TTypeInfo Type() { return {TTypeKind::Double}; }
  static double From(const TScriptValue& v) {
    if (v.Kind() == vkObject || v.Kind() == vkScript) RaiseArgumentError({}, v, Type());
    return v.AsDouble();
  }
  static TScriptValue To(double v) { return v; }
};
template <>
struct Conv<float> {
  static TTypeInfo Type() { return {TTypeKind::Single}; }
  static float From(const TScriptValue& v) { return static_cast<float>(Conv<double>::From(v)); }
  static TScriptValue To(float v) { return static_cast<double>(v); }
};
template <>
struct Conv<std::string> {
  static TTypeInfo Type() { return {TTypeKind::String}; }
  static std::string From(const TScriptValue& v) {
    if (v.Kind() == vkObject || v.Kind() == vkScript) RaiseArgumentError({}, v, Type());
    if (v.Kind() == vkNull) return {};
    return v.AsText();
  }
  static TScriptValue To(const std::string& v) { return v; }
};
template <>
struct Conv<std::string_view> {
  static TTypeInfo Type() { return {TTypeKind::String}; }
  static std::string From(const TScriptValue& v) { return Conv<std::string>::From(v); }
};
template <>
struct Conv<TScriptValue> {
  static TTypeInfo Type() { return {TTypeKind::Variant}; }
  static TScriptValue From(const TScriptValue& v) { return v; }
  static TScriptValue To(const TScriptValue& v) { return v; }
};
template <class T>
struct Conv<T*, std::enable_if_t<std::is_base_of_v<TGObject, T>>> {
  static TTypeInfo Type() { return {TTypeKind::Object, &ClassOf<T>}; }
  // Only an engine object of the parameter's class (or none) is accepted.
  static T* From(const TScriptValue& v) {
    if (v.Kind() == vkEmpty || v.Kind() == vkNull) return nullptr;
    if (v.Kind() != vkObject) RaiseArgumentError({}, v, Type());
    T* t = dynamic_cast<T*>(v.Object());
    if (!t) RaiseArgumentError({}, v, Type());
    return t;
  }
  static TScriptValue To(T* v) { return static_cast<TGObject*>(v); }
};
template <class T>
struct Conv<T, std::enable_if_t<std::is_enum_v<T>>> {
  static TTypeInfo Type() { return {TTypeKind::Int}; }
  static T From(const TScriptValue& v) { return static_cast<T>(Conv<int32_t>::From(v)); }
  static TScriptValue To(T v) { return static_cast<int32_t>(v); }
};

template <class T>
using Plain = std::remove_cvref_t<T>;

// What a callable bound as a method or accessor looks like: member functions, free functions
// taking the object first, and captureless lambdas taking the object first.
template <class Op>
struct LambdaCallable;
template <class F>
struct Callable : LambdaCallable<decltype(&F::operator())> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...)> {
  using Self = C;
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (*)(C*, A...)> {
  using Self = C;
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
};
// A lambda's call operator: (Closure::*)(C*, A...) const.
template <class L, class R, class C, class... A>
struct LambdaCallable<R (L::*)(C*, A...) const> {
  using Self = C;
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
};

template <auto F, class Self, class... A>
decltype(auto) Apply(Self* self, A&&... a) {
  using Fn = decltype(F);
  if constexpr (std::is_member_function_pointer_v<Fn>) {
    return (self->*F)(std::forward<A>(a)...);
  } else {
    return F(self, std::forward<A>(a)...);
  }
}

template <auto F, class Self, class Args, size_t... I>
TScriptValue InvokeWith(TGObject* self, const TScriptValue* args, std::index_sequence<I...>) {
  using R = typename Callable<decltype(F)>::Result;
  auto* s = static_cast<Self*>(self);
  if constexpr (std::is_void_v<R>) {
    Apply<F>(s, Conv<Plain<std::tuple_element_t<I, Args>>>::From(args[I])...);
    return {};
  } else {
    return Conv<Plain<R>>::To(Apply<F>(s, Conv<Plain<std::tuple_element_t<I, Args>>>::From(args[I])...));
  }
}

template <auto F>
TScriptValue Invoke(TGObject* self, const TScriptValue* args) {
  using C = Callable<decltype(F)>;
  using Args = typename C::Args;
  return InvokeWith<F, typename C::Self, Args>(self, args,
                                              std::make_index_sequence<std::tuple_size_v<Args>>());
}

template <class M>
struct FieldOf;
template <class C, class V>
struct FieldOf<V C::*> {
  using Self = C;
  using Value = V;
};

template <auto Member>
TScriptValue GetField(TGObject* self) {
  using FO = FieldOf<decltype(Member)>;
  return Conv<Plain<typename FO::Value>>::To(static_cast<typename FO::Self*>(self)->*Member);
}
template <auto Member>
void SetField(TGObject* self, const TScriptValue& v) {
  using FO = FieldOf<decltype(Member)>;
  static_cast<typename FO::Self*>(self)->*Member = Conv<Plain<typename FO::Value>>::From(v);
}
template <auto G>
TScriptValue GetCall(TGObject* self) {
  using C = Callable<decltype(G)>;
  return Conv<Plain<typename C::Result>>::To(Apply<G>(static_cast<typename C::Self*>(self)));
}
template <auto S>
void SetCall(TGObject* self, const TScriptValue& v) {
  using C = Callable<decltype(S)>;
  using A = Plain<std::tuple_element_t<0, typename C::Args>>;
  Apply<S>(static_cast<typename C::Self*>(self), Conv<A>::From(v));
}

}  // namespace published

// A parameter's name and, for trailing parameters, its default.
struct TParamDecl {
  TParamDecl(const char* name) : Name(name) {}
  TParamDecl(const char* name, TScriptValue def) : Name(name), Default(std::move(def)) {}
  std::string Name;
  std::optional<TScriptValue> Default;
};

template <class T>
class TClassPublisher {
 public:
  // Base: the published ancestor (void for a root class).
  explicit TClassPublisher(std::string name, const TPublishedClass* parent = nullptr)
      : cls_(new TPublishedClass) {
    cls_->Name = std::move(name);
    cls_->Parent = parent;
    cls_->IsInstance = [](const TGObject* o) { return dynamic_cast<const T*>(o) != nullptr; };
  }
  ~TClassPublisher() {
    if (cls_) {
      FinishPublishedClass(cls_);
      RegisterPublishedClass(cls_, typeid(T));
    }
  }
  TClassPublisher(const TClassPublisher&) = delete;
  TClassPublisher& operator=(const TClassPublisher&) = delete;

  // A data member, read and written directly.
  template <auto Member>
  TClassPublisher& Field(std::string name) {
    using V = published::Plain<typename published::FieldOf<decltype(Member)>::Value>;
    cls_->OwnProperties.push_back({std::move(name), published::Conv<V>::Type(),
                                   &published::GetField<Member>, &published::SetField<Member>});
    return *this;
  }
  // A property read through a getter and written through a setter (none: read-only).
  template <auto Getter, auto Setter = nullptr>
  TClassPublisher& Property(std::string name) {
    using V = published::Plain<typename published::Callable<decltype(Getter)>::Result>;
    TPublishedProperty p{std::move(name), published::Conv<V>::Type(), &published::GetCall<Getter>,
                         nullptr};
    if constexpr (!std::is_null_pointer_v<decltype(Setter)>) p.Set = &published::SetCall<Setter>;
    cls_->OwnProperties.push_back(std::move(p));
    return *this;
  }
  template <auto F>
  TClassPublisher& Method(std::string name, std::vector<TParamDecl> params = {}) {
    using C = published::Callable<decltype(F)>;
    using Args = typename C::Args;
    TPublishedMethod m;
    m.Name = std::move(name);
    m.Result = ResultType<typename C::Result>();
    m.Call = &published::Invoke<F>;
    AddParams<Args>(m, params, std::make_index_sequence<std::tuple_size_v<Args>>());
    cls_->OwnMethods.push_back(std::move(m));
    return *this;
  }
  const TPublishedClass* Class() const { return cls_; }

 private:
  template <class R>
  static TTypeInfo ResultType() {
    if constexpr (std::is_void_v<R>) {
      return {TTypeKind::Void};
    } else {
      return published::Conv<published::Plain<R>>::Type();
    }
  }
  template <class Args, size_t... I>
  void AddParams(TPublishedMethod& m, std::vector<TParamDecl>& decls, std::index_sequence<I...>) {
    Assert(decls.size() == sizeof...(I));
    (m.Parameters.push_back({decls[I].Name,
                             published::Conv<published::Plain<std::tuple_element_t<I, Args>>>::Type(),
                             decls[I].Default}),
     ...);
  }
  TPublishedClass* cls_;
};
