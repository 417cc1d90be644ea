// Run-time class information: class names and ancestry, factories, published properties and
// published fields, and the registries the stream reader and writer consult. Each class declares
// its published properties once, in a small table next to the class (see ClassBuilder), and the
// reader and the writer both bind by that table.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace tvx {

class TPersistent;
class TComponent;
// `p` as a `T*` or nullptr, for the setters of class-typed properties (defined in Components.h).
template <class T> T* PropertyObjectCast(TPersistent* p);
struct TClassInfo;
using TClass = const TClassInfo*;

enum class TTypeKind {
  Integer,
  Char,
  Enumeration,
  Float,
  String,
  Set,
  Class,
  Method,
  Int64,
  Interface,
  Variant
};
enum class TFloatType { Single, Double, Extended };

// Describes the type of a published property.
struct TTypeInfo {
  TTypeKind Kind = TTypeKind::Integer;
  std::string Name;
  std::vector<std::string> Names;      // enumerations: value names by ordinal
  const TTypeInfo* ElemType = nullptr; // sets: the element enumeration
  TClass ClassType = nullptr;          // class-typed properties: the declared class
  TFloatType FloatType = TFloatType::Double;

  // Ordinal of an enumeration identifier: value names first, then registered aliases, both
  // compared without regard to case; an identifier of 256 characters or more never matches.
  // Returns -1 when nothing matches.
  int OrdinalOf(std::string_view ident) const;
  // Name of an enumeration ordinal ("" when out of range).
  std::string NameOf(int64_t ordinal) const;
};

// A handler method a class declares in its table, bound to event properties by name when a
// stream is read: its name, the argument list it takes, and the call itself (a
// std::function<void(TPersistent&, A...)> for that argument list).
struct TMethodInfo {
  std::string Name;
  std::type_index Signature;
  std::any Invoke;
};

// The argument list of a handler or an event, as a type the table compares.
template <class... A> std::type_index MethodSignature() {
  return std::type_index(typeid(std::function<void(TPersistent&, A...)>));
}

// A method bound by name: the object whose class declares it, and its table entry.
struct TMethod {
  TPersistent* Data = nullptr;
  const TMethodInfo* Info = nullptr;
  explicit operator bool() const { return Data && Info; }
};

// An event: a method-typed property holds one. Called with the event's arguments, it calls the
// bound handler, or nothing when none is bound.
template <class... A> class TEvent {
public:
  using Method = void(A...);
  TMethod Handler;
  explicit operator bool() const { return static_cast<bool>(Handler); }
  void operator()(A... args) const {
    if (!Handler) return;
    const auto& call =
        std::any_cast<const std::function<void(TPersistent&, A...)>&>(Handler.Info->Invoke);
    call(*Handler.Data, args...);
  }
  static std::type_index Signature() { return MethodSignature<A...>(); }
};

// Frequently used property types.
namespace types {
extern const TTypeInfo Integer;
extern const TTypeInfo Int64;
extern const TTypeInfo Boolean; // enumeration False, True
extern const TTypeInfo Single;
extern const TTypeInfo Double;
extern const TTypeInfo Extended;
extern const TTypeInfo String;
extern const TTypeInfo Char;
extern const TTypeInfo AlphaColor; // integer type with an identifier mapping (colour names)
} // namespace types

// Makes an enumeration type description from its value names.
TTypeInfo MakeEnum(std::string name, std::vector<std::string> names);
TTypeInfo MakeSet(std::string name, const TTypeInfo* element);
// A method type (the type of an event property), by its name ("TNotifyEvent").
TTypeInfo MakeMethodType(std::string name);

// A published property: its name, its type, accessors and its stored condition.
struct TPropInfo {
  std::string Name;
  const TTypeInfo* Type = nullptr;

  // Ordinal kinds (integer, character, enumeration, Boolean, set as a bit mask, 64-bit integer).
  std::function<int64_t(const TPersistent&)> GetOrd;
  std::function<void(TPersistent&, int64_t)> SetOrd;
  // Floating point.
  std::function<double(const TPersistent&)> GetFloat;
  std::function<void(TPersistent&, double)> SetFloat;
  // Text (UTF-8).
  std::function<std::string(const TPersistent&)> GetStr;
  std::function<void(TPersistent&, const std::string&)> SetStr;
  // Class-typed: nested persistent objects, collections and component references.
  std::function<TPersistent*(const TPersistent&)> GetObj;
  std::function<void(TPersistent&, TPersistent*)> SetObj;
  // Method-typed (events): the bound handler, and the argument list a handler must take.
  std::function<TMethod(const TPersistent&)> GetMethod;
  std::function<void(TPersistent&, const TMethod&)> SetMethod;
  std::optional<std::type_index> Signature;

  // Writer's default: ordinal properties equal to it are not stored. Without a default an
  // ordinal property is always stored. Floating-point properties with a default are not stored
  // when 0.
  bool HasDefault = false;
  int64_t Default = 0;
  std::function<bool(const TPersistent&)> Stored; // empty: stored

  TTypeKind Kind() const { return Type->Kind; }
  bool HasWriteAccess() const;
  bool IsStored(const TPersistent& obj) const { return !Stored || Stored(obj); }
};

// A published field of component type: the reader binds components to it by name.
struct TFieldInfo {
  std::string Name;
  TClass ClassType = nullptr;
  std::function<void(TPersistent&, TComponent*)> Set;
};

struct TClassInfo {
  std::string Name;
  TClass Parent = nullptr;
  // Creates an instance with the given owner (components) or none; empty for abstract classes.
  std::function<TPersistent*(TComponent* owner)> Create;
  std::vector<TPropInfo> Props;     // this class's own published properties, in declaration order
  std::vector<TFieldInfo> Fields;   // this class's own published fields
  std::vector<TMethodInfo> Methods; // this class's own handler methods

  bool InheritsFrom(TClass other) const;
  // Published property by name, this class first, then its ancestors; case-insensitive.
  const TPropInfo* FindProp(std::string_view name) const;
  // Every published property, ancestors' first, in declaration order. A later declaration of
  // the same name in a descendant replaces the ancestor's in place.
  std::vector<const TPropInfo*> AllProps() const;
  const TFieldInfo* FindField(std::string_view name) const;
  // Handler method by name, this class first, then its ancestors; case-insensitive.
  const TMethodInfo* FindMethod(std::string_view name) const;
};

// Class registry: classes that may be created by name. Lookup ignores case.
void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
TClass FindClass(std::string_view name); // nullptr when not registered
// Every registered class, in the order registered.
std::vector<TClass> RegisteredClasses();

// Identifier mappings for integer types (the colour type has one).
using TIdentToInt = std::function<bool(std::string_view ident, int64_t& value)>;
using TIntToIdent = std::function<bool(int64_t value, std::string& ident)>;
void RegisterIntegerConsts(const TTypeInfo* type, TIdentToInt identToInt, TIntToIdent intToIdent);
const TIdentToInt* FindIdentToInt(const TTypeInfo* type);
const TIntToIdent* FindIntToIdent(const TTypeInfo* type);

// Alias names of enumeration values (matched after the value names).
void RegisterEnumAlias(const TTypeInfo* type, std::string alias, int ordinal);

// Builds a class's TClassInfo. Used as:
//   TVX_BEGIN_CLASS(TControl, TTreeObject)
//     .Float("Opacity", &TControl::Opacity, &TControl::SetOpacity, types::Single, true)
//     ...;
//   TVX_END_CLASS;
template <class T> class ClassBuilder {
public:
  ClassBuilder(TClassInfo& info, const char* name, TClass parent) : info_(info) {
    info_.Name = name;
    info_.Parent = parent;
    if constexpr (std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>)
      info_.Create = [](TComponent* owner) -> TPersistent* { return new T(owner); };
    else if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      info_.Create = [](TComponent*) -> TPersistent* { return new T(); };
  }

  ClassBuilder& NoFactory() {
    info_.Create = nullptr;
    return *this;
  }

  // Integer, enumeration, Boolean, character or set (bit mask) property.
  template <class G, class S>
  ClassBuilder& Ord(const char* name, G get, S set, const TTypeInfo& type,
                    std::optional<int64_t> def = std::nullopt) {
    TPropInfo p;
    p.Name = name;
    p.Type = &type;
    p.GetOrd = [get](const TPersistent& o) -> int64_t {
      return static_cast<int64_t>((static_cast<const T&>(o).*get)());
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      p.SetOrd = [set](TPersistent& o, int64_t v) {
        using Arg = typename SetterArg<S>::type;
        (static_cast<T&>(o).*set)(static_cast<Arg>(v));
      };
    if (def) {
      p.HasDefault = true;
      p.Default = *def;
    }
    info_.Props.push_back(std::move(p));
    return *this;
  }

  template <class G, class S>
  ClassBuilder& Bool(const char* name, G get, S set, std::optional<bool> def = std::nullopt) {
    std::optional<int64_t> d;
    if (def) d = *def ? 1 : 0;
    return Ord(name, get, set, types::Boolean, d);
  }

  template <class G, class S>
  ClassBuilder& Float(const char* name, G get, S set, const TTypeInfo& type = types::Single,
                      bool hasDefault = false) {
    TPropInfo p;
    p.Name = name;
    p.Type = &type;
    p.GetFloat = [get](const TPersistent& o) -> double {
      return static_cast<double>((static_cast<const T&>(o).*get)());
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      p.SetFloat = [set](TPersistent& o, double v) {
        using Arg = typename SetterArg<S>::type;
        (static_cast<T&>(o).*set)(static_cast<Arg>(v));
      };
    p.HasDefault = hasDefault;
    info_.Props.push_back(std::move(p));
    return *this;
  }

  template <class G, class S> ClassBuilder& Str(const char* name, G get, S set) {
    TPropInfo p;
    p.Name = name;
    p.Type = &types::String;
    p.GetStr = [get](const TPersistent& o) -> std::string {
      return std::string((static_cast<const T&>(o).*get)());
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      p.SetStr = [set](TPersistent& o, const std::string& v) { (static_cast<T&>(o).*set)(v); };
    info_.Props.push_back(std::move(p));
    return *this;
  }

  // Class-typed property: a nested persistent object or collection (set copies by Assign), or a
  // reference to a component (set stores the pointer). `type` must describe the declared class.
  template <class G, class S>
  ClassBuilder& Obj(const char* name, G get, S set, const TTypeInfo& type) {
    TPropInfo p;
    p.Name = name;
    p.Type = &type;
    p.GetObj = [get](const TPersistent& o) -> TPersistent* {
      return static_cast<TPersistent*>((static_cast<const T&>(o).*get)());
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      p.SetObj = [set](TPersistent& o, TPersistent* v) {
        using Arg = typename SetterArg<S>::type;
        using Pointee = std::remove_cv_t<std::remove_pointer_t<Arg>>;
        (static_cast<T&>(o).*set)(PropertyObjectCast<Pointee>(v));
      };
    info_.Props.push_back(std::move(p));
    return *this;
  }

  // Event (method-typed property): `member` is a TEvent of the class or of one of its bases;
  // `type` names the method type ("TNotifyEvent"). A stored handler name binds a method of the
  // stream's root with the same argument list.
  template <class M, class C>
  ClassBuilder& Event(const char* name, M C::*member, const TTypeInfo& type) {
    static_assert(std::is_base_of_v<C, T>, "the event is a member of the class or of a base");
    TPropInfo p;
    p.Name = name;
    p.Type = &type;
    p.GetMethod = [member](const TPersistent& o) -> TMethod {
      return (static_cast<const T&>(o).*member).Handler;
    };
    p.SetMethod = [member](TPersistent& o, const TMethod& m) {
      (static_cast<T&>(o).*member).Handler = m;
    };
    p.Signature = M::Signature();
    info_.Props.push_back(std::move(p));
    return *this;
  }

  // A handler method that stored event names may bind (a form's methods).
  template <class... A> ClassBuilder& Method(const char* name, void (T::*method)(A...)) {
    std::function<void(TPersistent&, A...)> call = [method](TPersistent& o, A... args) {
      (static_cast<T&>(o).*method)(args...);
    };
    info_.Methods.push_back(TMethodInfo{name, MethodSignature<A...>(), std::move(call)});
    return *this;
  }

  // Stored condition of the property declared last.
  ClassBuilder& StoredIf(std::function<bool(const T&)> f) {
    info_.Props.back().Stored = [f](const TPersistent& o) { return f(static_cast<const T&>(o)); };
    return *this;
  }

  // A published field of component type, bound by the reader when a component of that name
  // is created.
  template <class F> ClassBuilder& Field(const char* name, F* T::*member, TClass cls) {
    TFieldInfo f;
    f.Name = name;
    f.ClassType = cls;
    f.Set = [member](TPersistent& o, TComponent* c) {
      static_cast<T&>(o).*member = c ? dynamic_cast<F*>(c) : nullptr;
    };
    info_.Fields.push_back(std::move(f));
    return *this;
  }

private:
  template <class S> struct SetterArg;
  template <class C, class A> struct SetterArg<void (C::*)(A)> {
    using type = std::remove_cv_t<std::remove_reference_t<A>>;
  };
  TClassInfo& info_;
};

} // namespace tvx

// Declares the class-information members inside a class body.
#define TVX_DECLARE_CLASS(T)                                                                       \
public:                                                                                            \
  using DeclaredClass = T; /* which class this StaticClass describes (ClassCast checks it) */      \
  static ::tvx::TClass StaticClass();                                                              \
  ::tvx::TClass ClassType() const override {                                                       \
    return StaticClass();                                                                          \
  }                                                                                                \
                                                                                                   \
private:

// Defines StaticClass() in a .cpp: follow with the builder calls, a semicolon, and
// TVX_END_CLASS;
#define TVX_BEGIN_CLASS(T, Parent)                                                                 \
  static_assert(std::is_base_of_v<Parent, T>, #T " is registered under one of its C++ bases");     \
  ::tvx::TClass T::StaticClass() {                                                                 \
    static const ::tvx::TClassInfo info = [] {                                                     \
      ::tvx::TClassInfo i;                                                                         \
      ::tvx::ClassBuilder<T>(i, #T, Parent::StaticClass())

#define TVX_END_CLASS                                                                              \
  return i;                                                                                        \
  }                                                                                                \
  ();                                                                                              \
  return &info;                                                                                    \
  }                                                                                                \
  static_assert(true, "TVX_END_CLASS is followed by a semicolon")

// A TTypeInfo describing a class, for class-typed properties.
#define TVX_CLASS_TYPE(T)                                                                          \
  ([]() -> const ::tvx::TTypeInfo& {                                                               \
    static const ::tvx::TTypeInfo ti{::tvx::TTypeKind::Class, #T, {}, nullptr, T::StaticClass()};  \
    return ti;                                                                                     \
  }())
