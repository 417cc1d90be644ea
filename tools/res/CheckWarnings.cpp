#include "CheckWarnings.h"

#include "rtl/Exceptions.h"
#include "ui/Forms.h"

namespace tvx::restool {

namespace {

bool InheritsFrom(TClass cls, TClass ancestor) {
  for (; cls; cls = cls->Parent)
    if (cls == ancestor) return true;
  return false;
}

// The classes from the root's class up to the first ancestor, base classes first.
std::vector<TClass> ClassChain(TClass cls) {
  std::vector<TClass> chain;
  for (; cls; cls = cls->Parent)
    chain.insert(chain.begin(), cls);
  return chain;
}

} // namespace

std::vector<std::string> FormBindingWarnings(const TComponent& root) {
  std::vector<std::string> out;
  if (!dynamic_cast<const TCommonCustomForm*>(&root)) return out;
  const std::vector<TClass> chain = ClassChain(root.ClassType());
  // A field is filled by the component of its name, when that component is of its class.
  for (TClass cls : chain)
    for (const TFieldInfo& f : cls->Fields) {
      TComponent* c = root.FindComponent(f.Name);
      const std::string field = std::string(root.ClassName()) + "." + f.Name;
      if (!c)
        out.push_back(Format("field %s stays empty: no component is named %s", {field, f.Name}));
      else if (f.ClassType && !InheritsFrom(c->ClassType(), f.ClassType))
        out.push_back(Format("field %s stays empty: %s is a %s, not a %s",
                             {field, c->Name(), c->ClassName(), f.ClassType->Name}));
    }
  // A named component that matches no field can be reached by no name in the program.
  for (int i = 0; i < root.ComponentCount(); ++i) {
    const TComponent* c = root.Components(i);
    if (c->Name().empty()) continue;
    bool bound = false;
    for (TClass cls : chain)
      if (cls->FindField(c->Name())) bound = true;
    if (!bound)
      out.push_back(Format("component %s (%s) fills no field: %s has no published field %s",
                           {c->Name(), c->ClassName(), root.ClassName(), c->Name()}));
  }
  return out;
}

} // namespace tvx::restool
