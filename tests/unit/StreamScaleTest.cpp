// Reading the framework's own classes at scale and from broken input: a flat tree of named
// children read and freed in time that grows linearly with their number, and the real form
// definition cut at every offset, read as a new instance and into a fresh form.
#include "GrowthSupport.h"
#include "StyleTestSupport.h"

#include "forms/Registration.h"
#include "forms/Unit1.h"
#include "rtl/Exceptions.h"
#include "streams/Reader.h"
#include "ui/Controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tvx;

namespace {

using Bytes = std::vector<uint8_t>;

void Str(Bytes& b, std::string_view s) {
  // Grown once and copied into, rather than push_back and a range insert: GCC 12 reports those,
  // inlined for a literal, as writing past the buffer (a false positive).
  const size_t at = b.size();
  b.resize(at + 1 + s.size());
  b[at] = static_cast<uint8_t>(s.size());
  if (!s.empty()) std::memcpy(b.data() + at + 1, s.data(), s.size());
}

// "prefix" followed by the number, built by appending: GCC 12 reports `"L" + std::to_string(n)`
// as an overlapping copy (-Wrestrict, a false positive).
std::string Numbered(const char* prefix, uint64_t n) {
  return std::string(prefix).append(std::to_string(n));
}

// A TLayout root holding n TLayout children named L0, L1, ... (bench/gen_flat_stream.py writes
// the same shape for timing the resource tool).
Bytes FlatNamed(int n, uint64_t step = 1) {
  Bytes b{'T', 'P', 'F', '0'};
  Str(b, "TLayout");
  Str(b, "Root");
  b.push_back(0);
  for (int i = 0; i < n; ++i) {
    Str(b, "TLayout");
    Str(b, Numbered("L", uint64_t(i) * step));
    b.push_back(0);
    b.push_back(0);
  }
  b.push_back(0);
  return b;
}

class StreamScale : public styletest::StyleFixture {
protected:
  void SetUp() override {
    StyleFixture::SetUp();
    RegisterAllClasses();
  }
};

} // namespace

TEST_F(StreamScale, FlatNamedChildrenReadAndFreeInLinearTime) {
  TVX_SKIP_GROWTH_UNDER_SANITIZER();
  std::map<int, Bytes> streams;
  const growth::Growth g = growth::Measure("flat named children", 2000, [&](int n) {
    Bytes& data = streams[n];
    if (data.empty()) data = FlatNamed(n);
    std::unique_ptr<TComponent> root(ReadComponentFromBytes(data, nullptr));
    ASSERT_EQ(root->ComponentCount(), n);
    ASSERT_EQ(root->FindComponent(Numbered("l", uint64_t(n - 1))), root->Components(n - 1));
  });
  EXPECT_LE(g.Ratio(), 6.0);
}

#ifdef TVX_BUILT_TFORM1
TEST_F(StreamScale, TheFormDefinitionCutAnywhereFailsWithReadError) {
  std::ifstream in(TVX_BUILT_TFORM1, std::ios::binary);
  const Bytes form{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(form.size(), 6439u);
  std::unique_ptr<TComponent> whole(ReadComponentFromBytes(form, nullptr));
  ASSERT_EQ(whole->ClassName(), "TForm1");
  whole.reset();

  for (size_t cut = 0; cut < form.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::span<const uint8_t> part(form.data(), cut);
    try {
      delete ReadComponentFromBytes(part, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      // Inside a property record the failure is wrapped with the object and the path.
      ASSERT_EQ(e.BaseException().Message(), "Stream read error") << e.Message();
      if (e.Message() != "Stream read error") {
        ASSERT_TRUE(e.Message().starts_with("Error reading ")) << e.Message();
      }
    }
  }
}

// The other clean-up path: the cut definition is read into a form the caller built and still
// owns. The read fails as above and leaves the form whole: each published field is empty or
// names a component the form owns, and the form and everything it holds are freed (run under
// ASan by `make test`, where a freed child left in a field or a list is a report).
TEST_F(StreamScale, TheFormDefinitionCutAnywhereReadIntoAFreshFormLeavesItWhole) {
  std::ifstream in(TVX_BUILT_TFORM1, std::ios::binary);
  const Bytes form{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(form.size(), 0u);
  auto fresh = [] {
    return std::unique_ptr<TForm1>(static_cast<TForm1*>(TForm1::StaticClass()->Create(nullptr)));
  };
  {
    std::unique_ptr<TForm1> whole = fresh();
    ASSERT_EQ(ReadComponentFromBytes(form, whole.get()), whole.get());
    ASSERT_NE(whole->Edit1, nullptr);
    ASSERT_NE(whole->StyleBook1, nullptr);
  }
  for (size_t cut = 0; cut < form.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::span<const uint8_t> part(form.data(), cut);
    std::unique_ptr<TForm1> f = fresh();
    try {
      ReadComponentFromBytes(part, f.get());
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      ASSERT_EQ(e.BaseException().Message(), "Stream read error") << e.Message();
    }
    ASSERT_FALSE(f->IsLoading());
    for (TComponent* field :
         {static_cast<TComponent*>(f->Edit1), static_cast<TComponent*>(f->StyleBook1)})
      if (field) {
        ASSERT_EQ(field->Owner(), f.get());
        ASSERT_EQ(f->FindComponent(field->Name()), field);
      }
    f.reset();
  }
}
#endif
