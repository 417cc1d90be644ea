#include "TypeInfo.h"

#include "Components.h"
#include "Exceptions.h"
#include "Names.h"

#include <map>

namespace tvx {

namespace {

struct Registries {
  std::vector<TClass> classes;
  struct Mapping {
    TIdentToInt toInt;
    TIntToIdent toIdent;
  };
  // Keyed by the address of the type description, not its name: a copy of a description has
  // neither mappings nor aliases.
  std::map<const TTypeInfo*, Mapping> mappings;
  std::map<const TTypeInfo*, std::vector<std::pair<std::string, int>>> aliases;
};

Registries& Regs() {
  // Built on first use, so static initialisers of other units can register whatever order they run
  // in.
  static Registries r;
  return r;
}

} // namespace

namespace types {
const TTypeInfo Integer{TTypeKind::Integer, "Integer"};
const TTypeInfo Int64{TTypeKind::Int64, "Int64"};
const TTypeInfo Boolean{TTypeKind::Enumeration, "Boolean", {"False", "True"}};
const TTypeInfo Single{TTypeKind::Float, "Single", {}, nullptr, nullptr, TFloatType::Single};
const TTypeInfo Double{TTypeKind::Float, "Double", {}, nullptr, nullptr, TFloatType::Double};
const TTypeInfo Extended{TTypeKind::Float, "Extended", {}, nullptr, nullptr, TFloatType::Extended};
const TTypeInfo String{TTypeKind::String, "string"};
const TTypeInfo Char{TTypeKind::Char, "Char"};
const TTypeInfo AlphaColor{TTypeKind::Integer, "TAlphaColor"};
} // namespace types

TTypeInfo MakeEnum(std::string name, std::vector<std::string> names) {
  TTypeInfo t;
  t.Kind = TTypeKind::Enumeration;
  t.Name = std::move(name);
  t.Names = std::move(names);
  return t;
}

TTypeInfo MakeSet(std::string name, const TTypeInfo* element) {
  TTypeInfo t;
  t.Kind = TTypeKind::Set;
  t.Name = std::move(name);
  // Only the pointer is kept, so the element type must outlive the set type.
  t.ElemType = element;
  return t;
}

TTypeInfo MakeMethodType(std::string name) {
  TTypeInfo t;
  t.Kind = TTypeKind::Method;
  t.Name = std::move(name);
  return t;
}

int TTypeInfo::OrdinalOf(std::string_view ident) const {
  // Text of 256 characters or more is refused before any comparison.
  if (ident.size() >= 256) return -1;
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], ident)) return static_cast<int>(i);
  // Declared names are tried first, so an alias cannot override one. For Boolean, "TRUE" already
  // matches at index 1 and the aliases are not consulted.
  auto it = Regs().aliases.find(this);
  if (it != Regs().aliases.end())
    for (const auto& [alias, ord] : it->second)
      if (SameText(alias, ident)) return ord;
  return -1;
}

std::string TTypeInfo::NameOf(int64_t ordinal) const {
  // Aliases play no part in this direction. An ordinal outside the list, such as 2 for Boolean,
  // gives an empty string.
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(Names.size())) return {};
  return Names[static_cast<size_t>(ordinal)];
}

bool TPropInfo::HasWriteAccess() const {
  switch (Type->Kind) {
  case TTypeKind::Float:
    return static_cast<bool>(SetFloat);
  case TTypeKind::String:
    return static_cast<bool>(SetStr);
  case TTypeKind::Class:
  case TTypeKind::Interface:
    return static_cast<bool>(SetObj);
  case TTypeKind::Method:
    return static_cast<bool>(SetMethod);
  default:
    return static_cast<bool>(SetOrd);
  }
}

bool TClassInfo::InheritsFrom(TClass other) const {
  for (TClass c = this; c; c = c->Parent)
    if (c == other) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  for (TClass c = this; c; c = c->Parent)
    for (const TPropInfo& p : c->Props)
      if (SameText(p.Name, name)) return &p;
  return nullptr;
}

// Goes from the root class down, so inherited properties come first. A redeclared property takes
// the place of the inherited one: with A and B in the base, and A and C in the descendant, the
// result is the descendant's A, then B, then C.
std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<TClass> chain;
  for (TClass c = this; c; c = c->Parent)
    chain.push_back(c);
  std::vector<const TPropInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropInfo& p : (*it)->Props) {
      bool replaced = false;
      for (auto& existing : out)
        if (SameText(existing->Name, p.Name)) {
          existing = &p;
          replaced = true;
        }
      if (!replaced) out.push_back(&p);
    }
  return out;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
  for (TClass c = this; c; c = c->Parent)
    for (const TFieldInfo& f : c->Fields)
      if (SameText(f.Name, name)) return &f;
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const {
  for (TClass c = this; c; c = c->Parent)
    for (const TMethodInfo& m : c->Methods)
      if (SameText(m.Name, name)) return &m;
  return nullptr;
}

void RegisterClass(TClass cls) {
  auto& list = Regs().classes;
  for (TClass c : list)
    if (c == cls) return;
  list.push_back(cls);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes)
    RegisterClass(c);
}

TClass FindClass(std::string_view name) {
  for (TClass c : Regs().classes)
    if (SameText(c->Name, name)) return c;
  return nullptr;
}

std::vector<TClass> RegisteredClasses() {
  return Regs().classes;
}

void RegisterIntegerConsts(const TTypeInfo* type, TIdentToInt identToInt, TIntToIdent intToIdent) {
  // Registering a type again replaces both of its conversions.
  Regs().mappings[type] = {std::move(identToInt), std::move(intToIdent)};
}

const TIdentToInt* FindIdentToInt(const TTypeInfo* type) {
  auto it = Regs().mappings.find(type);
  // Points into the map, whose entries do not move, so the result stays valid when further types
  // are registered.
  return it == Regs().mappings.end() ? nullptr : &it->second.toInt;
}

const TIntToIdent* FindIntToIdent(const TTypeInfo* type) {
  auto it = Regs().mappings.find(type);
  return it == Regs().mappings.end() ? nullptr : &it->second.toIdent;
}

void RegisterEnumAlias(const TTypeInfo* type, std::string alias, int ordinal) {
  // Repeated aliases are all kept, but OrdinalOf stops at the first match, so the earliest
  // registration wins.
  Regs().aliases[type].emplace_back(std::move(alias), ordinal);
}

} // namespace tvx
