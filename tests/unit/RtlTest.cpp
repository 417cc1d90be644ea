/*
 * Exercises the runtime base on small cases: published properties and fields, component names and
 * ownership, chained exceptions, text conversion and finalization. Two component classes declared
 * here carry the checks; an owner's published field is filled and cleared by the naming, renaming
 * and deletion of the component it owns, never by assignment in a test. Some state is shared by
 * the whole process: the pointer through which destructors report and the list the finalizers
 * append to. A test that uses either one sets it up first, and the pointer is cleared again before
 * its vector goes away.
 */
#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "rtl/Finalization.h"
#include "rtl/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>

using namespace tvx;

namespace {

class TThing : public TComponent {
  TVX_DECLARE_CLASS(TThing)
public:
  using TComponent::TComponent;
  int Count() const { return count_; }
  void SetCount(int v) { count_ = v; }
  // Null means that destructors record nothing. Whoever points it at a local vector must reset it
  // before that vector dies, or the next destruction writes to freed memory.
  static inline std::vector<std::string>* destroyed = nullptr;
  ~TThing() override {
    if (destroyed) destroyed->push_back(Name());
  }

private:
  int count_ = 0;
};

class TOwnerForm : public TComponent {
  TVX_DECLARE_CLASS(TOwnerForm)
public:
  using TComponent::TComponent;
  TThing* Thing1 = nullptr;
};

TVX_BEGIN_CLASS(TThing, TComponent)
    .Ord("Count", &TThing::Count, &TThing::SetCount, types::Integer, 0);
TVX_END_CLASS;

TVX_BEGIN_CLASS(TOwnerForm, TComponent).Field("Thing1", &TOwnerForm::Thing1, TThing::StaticClass());
TVX_END_CLASS;

} // namespace

TEST(Rtl, PublishedPropertyTableBindsByName) {
  TThing t(nullptr);
  // The property is declared as "Count"; finding it as "COUNT" shows that the lookup ignores case,
  // as the naming tests expect of component names.
  const TPropInfo* p = TThing::StaticClass()->FindProp("COUNT");
  ASSERT_NE(p, nullptr);
  p->SetOrd(t, 42);
  EXPECT_EQ(t.Count(), 42);
  EXPECT_EQ(p->GetOrd(t), 42);
  EXPECT_TRUE(TThing::StaticClass()->InheritsFrom(TComponent::StaticClass()));
  EXPECT_EQ(t.ClassName(), "TThing");
}

TEST(Rtl, NamingBindsAndUnbindsThePublishedField) {
  TOwnerForm form(nullptr);
  auto* t = new TThing(&form);
  t->SetName("Thing1");
  EXPECT_EQ(form.Thing1, t);
  t->SetName("Other");
  EXPECT_EQ(form.Thing1, nullptr);
  t->SetName("thing1");
  EXPECT_EQ(form.Thing1, t);
  // Deleting an owned component directly must also take it off its owner's list, otherwise the
  // form's destructor would delete it a second time.
  delete t;
  EXPECT_EQ(form.Thing1, nullptr);
  EXPECT_EQ(form.ComponentCount(), 0);
}

TEST(Rtl, NameErrorsCarryTheirTexts) {
  TOwnerForm form(nullptr);
  auto* a = new TThing(&form);
  a->SetName("A1");
  auto* b = new TThing(&form);
  try {
    b->SetName("a1");
    FAIL();
  } catch (const EComponentError& e) {
    // The message quotes the name as it was asked for, a1, and not the held A1 that it collides
    // with.
    EXPECT_EQ(e.Message(), "A component named a1 already exists");
  }
  try {
    b->SetName("1x");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "''1x'' is not a valid component name");
  }
}

// Names are found without regard to case, and names that share a stem and differ in their
// number (its value, its leading zeros, its length) are different names.
TEST(Rtl, NamesWithNumbersAreFoundAndTellApart) {
  // The name with 24 digits exceeds what 64 bits can hold, so a comparison that turned digits into
  // an integer could not tell it from the probes that change its last digit or drop its first.
  const std::vector<std::string> held = {"Edit1",  "Edit2", "Edit10",
                                         "Edit01", "Edit",  "N0",
                                         "N99999", "x1y2",  "N123456789012345678901234",
                                         "_9"};
  struct Probe {
    const char* Name;
    const char* Holder; // the held name that matches it, or null
  } const probes[] = {
      {"EDIT1", "Edit1"},
      {"edit01", "Edit01"},
      {"Edit001", nullptr},
      {"Edit3", nullptr},
      {"edit", "Edit"},
      {"Edit10", "Edit10"},
      {"Edit100", nullptr},
      {"n99999", "N99999"},
      {"N9999", nullptr},
      {"X1Y2", "x1y2"},
      {"x1y3", nullptr},
      {"_9", "_9"},
      {"n123456789012345678901234", "N123456789012345678901234"},
      {"N123456789012345678901235", nullptr},
      {"N23456789012345678901234", nullptr},
  };
  TComponent owner(nullptr);
  for (const std::string& n : held)
    (new TThing(&owner))->SetName(n);
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.Name);
    TComponent* found = owner.FindComponent(p.Name);
    EXPECT_EQ(found ? found->Name() : std::string("(none)"), p.Holder ? p.Holder : "(none)");
    // The same probe is tried as a new name: it must be refused exactly when the lookup finds a
    // holder. The component is deleted afterwards so that the owner keeps only the held names for
    // the next probe.
    auto* t = new TThing(&owner);
    if (p.Holder)
      EXPECT_THROW(t->SetName(p.Name), EComponentError);
    else
      EXPECT_NO_THROW(t->SetName(p.Name));
    delete t;
  }
}

// How the name index spreads names over its buckets: the most names in one bucket, for n names
// and the bucket count an index of n names has, is what random placement gives (about 5; 12
// is far out). Names whose numbers lie a bucket count apart would all share one bucket if the
// hash took the number by its value.
TEST(Rtl, NameHashesSpreadOverTheBuckets) {
  constexpr int n = 50000;
  std::unordered_set<int> sized; // an index grows by the same policy
  for (int i = 0; i < n; ++i)
    sized.insert(i);
  const uint64_t buckets = sized.bucket_count();
  struct Row {
    const char* What;
    std::function<std::string(int)> Name;
    int MostInABucket;
  } const rows[] = {
      {"numbers a bucket count apart",
       [&](int i) { return "L" + std::to_string(uint64_t(i) * buckets); }, 12},
      {"numbers 256 apart", [](int i) { return "N" + std::to_string(uint64_t(i) * 256); }, 12},
      {"a numbered run", [](int i) { return "Edit" + std::to_string(i + 1); }, 12},
      {"names without numbers",
       [](int i) {
         // The four parts act as digits of a mixed radix, 26 * 7 * 26 * 26 = 123,032 combinations,
         // so the 50,000 names are distinct. For example i = 200 gives S, one x, b and a:
         // "NameSxba".
         return "Name" + std::string(1, char('A' + i % 26)) +
                std::string(size_t(i / 26 % 7 + 1), 'x') +
                std::string(1, char('a' + i / 182 % 26)) +
                std::string(1, char('a' + i / 4732 % 26));
       },
       12},
  };
  for (const Row& row : rows) {
    std::map<uint64_t, int> load;
    int most = 0;
    for (int i = 0; i < n; ++i)
      most = std::max(most, ++load[ComponentNameHash(row.Name(i)) % buckets]);
    EXPECT_LE(most, row.MostInABucket) << row.What;
  }
  // Hashes must ignore case because lookup does: equal names with different hashes would land in
  // different buckets and be missed.
  EXPECT_EQ(ComponentNameHash("EDIT7"), ComponentNameHash("edit7"));
  EXPECT_NE(ComponentNameHash("Edit07"), ComponentNameHash("Edit7"));
}

TEST(Rtl, OwnedComponentsAreDestroyedMostRecentFirst) {
  std::vector<std::string> order;
  TThing::destroyed = &order;
  {
    TComponent owner(nullptr);
    for (const char* n : {"A", "B", "C"})
      (new TThing(&owner))->SetName(n);
  }
  TThing::destroyed = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
}

TEST(Rtl, InnerExceptionChain) {
  Exception outer("outer", std::make_shared<EReadError>("inner"));
  EXPECT_EQ(outer.BaseException().Message(), "inner");
  EXPECT_STREQ(outer.BaseException().ClassName(), "EReadError");
  EXPECT_EQ(outer.FullText(), "outer\r\ninner");
  EXPECT_EQ(Format(msg::PropertyException, {"Form1", ".", "X", "boom"}),
            "Error reading Form1.X: boom");
}

TEST(Rtl, Utf16RoundTripCountsSurrogatePairs) {
  // The literal is split before b because a hex escape takes in every hex digit that follows, and
  // b is one. The text is 6 bytes in UTF-8, 4 units in UTF-16 and 3 code points.
  std::string s = "a\xF0\x9F\x98\x80"
                  "b"; // a, U+1F600, b
  EXPECT_EQ(Utf16Length(s), 4u);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf32(s).size(), 3u);
  EXPECT_EQ(SanitizeUtf8("\xFF"
                         "a"),
            "\xEF\xBF\xBD"
            "a");
  // C0 80 is an overlong form of U+0000, which valid UTF-8 may not contain.
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
}

namespace {
std::vector<int> finalised;
void FinalizeFirst() {
  finalised.push_back(1);
}
void FinalizeSecond() {
  // The entry is recorded before the throw, so the list shows that this finalizer ran and that the
  // first one still ran after its failure.
  finalised.push_back(2);
  throw tvx::Exception("finalisation failure");
}
void FinalizeThird() {
  finalised.push_back(3);
}
} // namespace

TEST(Finalization, UnitsAreFinalisedInReverseOrderEachOnceAndAFailureDoesNotStopTheRest) {
  tvx::FinalizeUnits(); // whatever the framework registered so far
  finalised.clear();
  tvx::AddFinalization(&FinalizeFirst);
  tvx::AddFinalization(&FinalizeSecond);
  tvx::AddFinalization(&FinalizeThird);
  tvx::FinalizeUnits();
  EXPECT_EQ(finalised, (std::vector<int>{3, 2, 1}));
  tvx::FinalizeUnits();
  EXPECT_EQ(finalised.size(), 3u);
}
