// Every registered class against its own class table: a declared default is what a freshly
// built object holds, and an object written and read back (the way a style copy is made) holds
// what the original held, property by property, whether its values are the declared defaults
// or values that differ from them.
#include "forms/Registration.h"
#include "platform/headless/HeadlessPlatform.h"
#include "rtl/Components.h"
#include "rtl/TypeInfo.h"
#include "streams/Reader.h"
#include "streams/Writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tvx;

namespace {

// A nested object that is copied with its holder: not a component reference, not a collection.
bool IsNested(const TPersistent* value) {
  auto* component = dynamic_cast<const TComponent*>(value);
  return value && (!component || component->IsSubComponent()) &&
         !dynamic_cast<const TCollection*>(value);
}

bool IsOrdinal(TTypeKind k) {
  return k == TTypeKind::Integer || k == TTypeKind::Char || k == TTypeKind::Enumeration ||
         k == TTypeKind::Set || k == TTypeKind::Int64;
}

// Calls `f` for every published property of `obj` and of the nested objects below it, with the
// property's path ("TextSettings.HorzAlign").
void ForEachProp(TPersistent& obj, const std::string& path,
                 const std::function<void(TPersistent&, const TPropInfo&, const std::string&)>& f) {
  for (const TPropInfo* prop : obj.ClassType()->AllProps()) {
    const std::string name = path + prop->Name;
    if (prop->Kind() == TTypeKind::Class && prop->GetObj) {
      TPersistent* value = prop->GetObj(obj);
      if (IsNested(value)) ForEachProp(*value, name + ".", f);
      if (auto* collection = dynamic_cast<TCollection*>(value))
        for (int i = 0; i < collection->Count(); ++i)
          ForEachProp(*collection->Items(i), name + "[" + std::to_string(i) + "].", f);
      continue;
    }
    f(obj, *prop, name);
  }
}

// The declared default of a property, where it declares one.
std::optional<int64_t> DeclaredOrd(const TPropInfo& p) {
  if (IsOrdinal(p.Kind()) && p.HasDefault) return p.Default;
  return std::nullopt;
}
std::optional<double> DeclaredFloat(const TPropInfo& p) {
  if (p.Kind() == TTypeKind::Float && p.HasDefault) return 0.0; // "not stored when 0"
  return std::nullopt;
}

// Sets a property to its declared default (where it declares one).
void SetDeclared(TPersistent& obj, const TPropInfo& p, const std::string&) {
  if (auto d = DeclaredOrd(p); d && p.SetOrd) p.SetOrd(obj, *d);
  if (auto d = DeclaredFloat(p); d && p.SetFloat) p.SetFloat(obj, *d);
}

// Sets a property to a value that differs from its current value and from its declared default.
void SetOther(TPersistent& obj, const TPropInfo& p, const std::string&) {
  const TTypeInfo& type = *p.Type;
  if (IsOrdinal(type.Kind) && p.GetOrd && p.SetOrd) {
    const int64_t now = p.GetOrd(obj);
    const int64_t declared = p.HasDefault ? p.Default : now;
    int64_t v;
    if (type.Kind == TTypeKind::Enumeration) {
      const int64_t n = static_cast<int64_t>(type.Names.size());
      v = (std::max(now, declared) + 1) % n;
      if (v == now || v == declared) v = (v + 1) % n;
    } else if (type.Kind == TTypeKind::Set) {
      v = now ^ 1;
      if (v == declared) v = now ^ 2;
    } else if (type.Kind == TTypeKind::Char) {
      v = now == 'q' ? 'r' : 'q';
    } else if (&type == &types::AlphaColor) {
      v = now ^ 0x00123456;
    } else {
      v = std::max(now, declared) + 7;
    }
    p.SetOrd(obj, v);
  } else if (type.Kind == TTypeKind::Float && p.GetFloat && p.SetFloat) {
    const double now = p.GetFloat(obj);
    p.SetFloat(obj, now != 0 ? now / 2 : 1.5);
  } else if (type.Kind == TTypeKind::String && p.GetStr && p.SetStr) {
    p.SetStr(obj, p.GetStr(obj) + "q");
  }
}

// Adds an item to every collection of `obj` and its nested objects (before the values are set,
// so that the items' own properties are set too).
void AddCollectionItems(TPersistent& obj) {
  for (const TPropInfo* prop : obj.ClassType()->AllProps()) {
    if (prop->Kind() != TTypeKind::Class || !prop->GetObj || !prop->SetObj) continue;
    TPersistent* value = prop->GetObj(obj);
    if (auto* collection = dynamic_cast<TCollection*>(value))
      collection->Add();
    else if (IsNested(value))
      AddCollectionItems(*value);
  }
}

// Every value of `a` equals the same property's value in `b`.
void ExpectSameValues(TPersistent& a, TPersistent& b, const std::string& what) {
  std::vector<std::string> differences;
  std::function<void(TPersistent&, TPersistent&, const std::string&)> compare =
      [&](TPersistent& x, TPersistent& y, const std::string& path) {
        for (const TPropInfo* prop : x.ClassType()->AllProps()) {
          const std::string name = path + prop->Name;
          const TPropInfo& p = *prop;
          if (IsOrdinal(p.Kind()) && p.GetOrd) {
            if (p.GetOrd(x) != p.GetOrd(y))
              differences.push_back(name + ": " + std::to_string(p.GetOrd(x)) + " became " +
                                    std::to_string(p.GetOrd(y)));
          } else if (p.Kind() == TTypeKind::Float && p.GetFloat) {
            if (p.GetFloat(x) != p.GetFloat(y))
              differences.push_back(name + ": " + std::to_string(p.GetFloat(x)) + " became " +
                                    std::to_string(p.GetFloat(y)));
          } else if (p.Kind() == TTypeKind::String && p.GetStr) {
            if (p.GetStr(x) != p.GetStr(y))
              differences.push_back(name + ": \"" + p.GetStr(x) + "\" became \"" + p.GetStr(y) +
                                    "\"");
          } else if (p.Kind() == TTypeKind::Class && p.GetObj) {
            TPersistent* vx = p.GetObj(x);
            TPersistent* vy = p.GetObj(y);
            auto* cx = dynamic_cast<TCollection*>(vx);
            auto* cy = dynamic_cast<TCollection*>(vy);
            if (cx && cy) {
              if (cx->Count() != cy->Count()) {
                differences.push_back(name + ": " + std::to_string(cx->Count()) + " items became " +
                                      std::to_string(cy->Count()));
                continue;
              }
              for (int i = 0; i < cx->Count(); ++i)
                compare(*cx->Items(i), *cy->Items(i), name + "[" + std::to_string(i) + "].");
            } else if (IsNested(vx) && IsNested(vy)) {
              compare(*vx, *vy, name + ".");
            }
          }
        }
      };
  compare(a, b, "");
  EXPECT_TRUE(differences.empty()) << what << ":\n  " << [&] {
    std::string all;
    for (const std::string& d : differences)
      all += d + "\n  ";
    return all;
  }();
}

class PublishedDefaultsTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::headless::ResetHeadlessPlatform();
    RegisterAllClasses();
  }
  // The registered classes that can be built, each as a fresh object.
  std::vector<TClass> Buildable() {
    std::vector<TClass> out;
    for (TClass c : RegisteredClasses())
      if (c->Create) out.push_back(c);
    return out;
  }
  static std::unique_ptr<TComponent> Build(TClass c) {
    return std::unique_ptr<TComponent>(static_cast<TComponent*>(c->Create(nullptr)));
  }
  // The object written to a stream and read back into a new object, as a style copy is made.
  static std::unique_ptr<TComponent> Copy(TComponent& original) {
    std::vector<uint8_t> bytes = WriteComponentToBytes(&original);
    return std::unique_ptr<TComponent>(ReadComponentFromBytes(bytes, nullptr));
  }
};

TEST_F(PublishedDefaultsTest, EveryDeclaredDefaultIsWhatAFreshObjectHolds) {
  std::vector<TClass> classes = Buildable();
  // The element kinds, the field, the style book and the form at least.
  for (const char* name : {"TLayout", "TRectangle", "TText", "TLabel", "TEdit", "TStyleBook",
                           "TForm", "TActiveStyleObject", "TSelectionPoint"})
    EXPECT_NE(FindClass(name), nullptr) << name;
  int checked = 0;
  for (TClass c : classes) {
    std::unique_ptr<TComponent> fresh = Build(c);
    ForEachProp(*fresh, "", [&](TPersistent& obj, const TPropInfo& p, const std::string& path) {
      if (auto d = DeclaredOrd(p); d && p.GetOrd) {
        EXPECT_EQ(p.GetOrd(obj), *d) << c->Name << "." << path;
        ++checked;
      }
      if (auto d = DeclaredFloat(p); d && p.GetFloat) {
        EXPECT_EQ(p.GetFloat(obj), *d) << c->Name << "." << path;
        ++checked;
      }
    });
  }
  EXPECT_GT(checked, 0);
}

TEST_F(PublishedDefaultsTest, ACopyHoldsWhatTheOriginalHeldPropertyByProperty) {
  struct Case {
    std::string name;
    std::function<void(TPersistent&, const TPropInfo&, const std::string&)> set;
  };
  std::vector<Case> cases = {
      {"every property at its declared default", SetDeclared},
      {"every property at a value that is not its default", SetOther},
  };
  for (const Case& k : cases) {
    for (TClass c : Buildable()) {
      std::unique_ptr<TComponent> original = Build(c);
      // Every collection gets an item first, whose properties are set too. (A style book read
      // without any collection adds an empty one, so an empty one could not come back empty.)
      AddCollectionItems(*original);
      ForEachProp(*original, "", k.set);
      std::unique_ptr<TComponent> copy = Copy(*original);
      ASSERT_NE(copy, nullptr) << c->Name;
      ASSERT_EQ(copy->ClassType(), c) << c->Name;
      ExpectSameValues(*original, *copy, c->Name + ", " + k.name);
    }
  }
}

} // namespace
