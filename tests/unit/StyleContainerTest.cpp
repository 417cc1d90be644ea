#include "StyleTestSupport.h"

#include "streams/TextForm.h"
#include "styles/ActiveStyleObject.h"
#include "styles/StyleBook.h"
#include "styles/StylePool.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

using namespace tvx;
using namespace tvx::styletest;
using styles::LoadStyleContainer;

namespace {

// Entries whose index name ends in one of these extensions are read ahead of the others; case does
// not matter, as "Frame.PNG" below shows.
const std::vector<std::string> kPng{".png"};

std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::vector<std::string> ChildNames(const TTreeObject& style) {
  std::vector<std::string> names;
  for (const TTreeObject* c : style.Children())
    names.push_back(c->StyleName());
  return names;
}

// The failure a load raises, as "ClassName: message" ("" when none, "null" when no object).
std::string LoadOutcome(std::span<const uint8_t> data) {
  try {
    return LoadStyleContainer(data, kPng) ? "" : "null";
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
}

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StyleContainerTest : public StyleFixture {};

TEST_F(StyleContainerTest, TheApplicationsContainer) {
  // The two trees of the edit style, compiled from the readable sources of the form.
  const auto dir = std::filesystem::path(TVX_TESTS_DIR) / "../resources/form";
  const auto edit = TextToBinary(ReadText(dir / "Edit1Style1.txt"));
  const auto label = TextToBinary(ReadText(dir / "Edit1Style1LabelStyle1.txt"));
  ASSERT_EQ(edit.size(), 2618u);
  ASSERT_EQ(label.size(), 275u);
  const auto data = Container({{"Edit1Style1", edit}, {"Edit1Style1LabelStyle1", label}});
  ASSERT_EQ(data.size(), 2951u);
  EXPECT_EQ(data[14], 0x06);
  EXPECT_EQ(data[30], 0x06);
  EXPECT_EQ(std::string(data.begin() + 58, data.begin() + 62), "TPF0");
  EXPECT_EQ(std::string(data.begin() + 2676, data.begin() + 2680), "TPF0");

  const auto index = ReadStyleIndex(data);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].Name, "edit1style1");
  EXPECT_EQ(index[0].Offset, 58u);
  EXPECT_EQ(index[1].Offset, 2676u);
  EXPECT_EQ(index[1].Size, 275u);

  auto style = LoadStyleContainer(data, kPng);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->ClassName(), "TStyleContainer");
  EXPECT_EQ(style->Owner(), nullptr);
  EXPECT_EQ(ChildNames(*style),
            (std::vector<std::string>{"Edit1Style1", "Edit1Style1LabelStyle1"}));
  // The frame image element arrived with its links.
  auto* root = style->Children()[0];
  TActiveStyleObject* frame = nullptr;
  std::function<void(TTreeObject*)> find = [&](TTreeObject* o) {
    if (auto* a = dynamic_cast<TActiveStyleObject*>(o)) frame = a;
    for (TTreeObject* c : o->Children())
      find(c);
  };
  find(root);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->StyleName(), "background");
  EXPECT_EQ(frame->SourceLookup(), "Windows 10 Desktopstyle.png");
  EXPECT_EQ(frame->ActiveTrigger(), TStyleTrigger::Focused);
  ASSERT_EQ(frame->ActiveLink()->Count(), 3);
  ASSERT_EQ(frame->SourceLink()->Count(), 3);
  EXPECT_EQ(frame->SourceLink()->Items(1)->Scale(), 1.5f);
  EXPECT_EQ(frame->SourceLink()->Items(1)->SourceRect()->Rect(), (TRectF{337, 121, 396, 165}));
  EXPECT_EQ(frame->ActiveLink()->Items(2)->CapInsets()->Rect(), (TRectF{14, 14, 14, 14}));
  EXPECT_EQ(frame->TouchAnimation()->Link()->Count(), 0);
}

TEST_F(StyleContainerTest, RootsAreKnownByStyleNameNotByIndexName) {
  // The index names differ from the StyleNames and are not in alphabetical order, so the result
  // shows both which name counts and that the entries are not sorted.
  const auto data = Container({{"zeta", LayoutStream("first")}, {"alpha", LayoutStream("second")}});
  auto style = LoadStyleContainer(data, kPng);
  ASSERT_TRUE(style);
  EXPECT_EQ(ChildNames(*style), (std::vector<std::string>{"first", "second"}));
  auto* container = dynamic_cast<TStyleContainer*>(style.get());
  ASSERT_TRUE(container);
  // Root lookup ignores case, unlike the pool's Find, and does not know the index names.
  EXPECT_EQ(container->FindStyleRoot("SECOND"), style->Children()[1]);
  EXPECT_EQ(container->FindStyleRoot("alpha"), nullptr);
}

TEST_F(StyleContainerTest, ImageEntriesAreReadFirstAndFoundFromTheContainer) {
  // A frame element that refers to "frame.png", stored before that image.
  TLayout layout(nullptr);
  layout.SetStyleName("look");
  auto* element = new TActiveStyleObject(nullptr);
  element->SetParent(&layout);
  // Spelled unlike the image's own StyleName "frame.png", so the element finds it only if the
  // lookup within the container ignores case.
  element->SetSourceLookup("Frame.PNG");
  const auto look = StreamOf(layout);

  // Another image of that exact name is in the pool; the container's own wins.
  TImage loose(nullptr);
  loose.SetStyleName("Frame.PNG");
  styles::StylePool::Instance().Add(loose);

  const auto data =
      Container({{"look", look},
                 {"Frame.PNG", ImageStream("frame.png", {{1.0f, SolidPng(4, 4, 0xFF0000FF)}})}});
  auto style = LoadStyleContainer(data, kPng);
  styles::StylePool::Instance().Remove(loose);
  ASSERT_TRUE(style);
  EXPECT_EQ(ChildNames(*style), (std::vector<std::string>{"frame.png", "look"}));
  auto* loaded = dynamic_cast<TActiveStyleObject*>(style->Children()[1]->Children()[0]);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Source(), style->Children()[0]);

  // Without an image extension known to the platform the entries keep the index order.
  auto plain = LoadStyleContainer(data, {".bmp"});
  EXPECT_EQ(ChildNames(*plain), (std::vector<std::string>{"look", "frame.png"}));
}

TEST_F(StyleContainerTest, BodiesAreCutBySizesAndTrailingBytesIgnored) {
  // The first body carries 5 bytes after its root record; the next body still starts where the
  // sizes say, and bytes after the last body are not read.
  auto first = LayoutStream("a");
  first.insert(first.end(), {1, 2, 3, 4, 5});
  // Container takes the size from the padded body, so the index covers the 5 extra bytes too. A
  // loader that continued where the first root record ended would start "b" inside them.
  auto data = Container({{"a", first}, {"b", LayoutStream("b")}});
  data.insert(data.end(), {0xFF, 0xFF, 0xFF});
  auto style = LoadStyleContainer(data, kPng);
  ASSERT_TRUE(style);
  EXPECT_EQ(ChildNames(*style), (std::vector<std::string>{"a", "b"}));
}

TEST_F(StyleContainerTest, OtherForms) {
  // A component stream whose root is the style object itself, bare and behind the 2.0 signature.
  TStyleContainer holder(nullptr);
  auto* child = new TLayout(nullptr);
  child->SetStyleName("inner");
  child->SetParent(&holder);
  const auto stream = StreamOf(holder);
  for (const auto& data : {stream, [&] {
                             auto d = Bytes(kStyleSingleSignature);
                             d.insert(d.end(), stream.begin(), stream.end());
                             return d;
                           }()}) {
    auto style = LoadStyleContainer(data, kPng);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->ClassName(), "TStyleContainer");
    EXPECT_EQ(ChildNames(*style), (std::vector<std::string>{"inner"}));
  }
  // The text form.
  auto text = LoadStyleContainer(
      Bytes("object TStyleContainer\n  object TLayout\n    StyleName = \"t\"\n  end\nend\n"), kPng);
  ASSERT_TRUE(text);
  EXPECT_EQ(ChildNames(*text), (std::vector<std::string>{"t"}));
}

std::vector<uint8_t> WithIndex(const std::vector<uint8_t>& index) {
  // Sized first and copied into: GCC 12 reports the range insert after the inlined signature as
  // reading out of bounds (a false positive).
  auto d = Bytes(kStyleIndexedSignature);
  const size_t at = d.size();
  d.resize(at + index.size());
  std::copy(index.begin(), index.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
  return d;
}

TEST_F(StyleContainerTest, Failures) {
  const auto body = LayoutStream("x");
  const auto n = static_cast<uint8_t>(body.size());
  auto withBody = [&](std::vector<uint8_t> index) {
    auto d = WithIndex(index);
    d.insert(d.end(), body.begin(), body.end());
    return d;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    const char* outcome;
  } cases[] = {
      {"empty", {}, "null"},
      {"unknown signature", Bytes("FMX_STYLE 3.0 and more"), "null"},
      {"short and unknown", Bytes("FMX"), "null"},
      {"0xFF first", {0xFF, 0x0A, 'T', 'X'}, "EReadError: Invalid stream format"},
      {"0xFF alone", {0xFF}, "EReadError: Invalid stream format"},
      {"four zeros", {0, 0, 0, 0, 1}, "EReadError: Invalid stream format"},
      {"no list", withBody({0x02}), "EReadError: Invalid property value"},
      {"name not a string", withBody({1, 2, 5, 2, n, 0}), "EReadError: Invalid property value"},
      {"size as vaInt64", withBody({1, 6, 1, 'x', 19, n, 0, 0, 0, 0, 0, 0, 0, 0}),
       "EReadError: Invalid property value"},
      {"size as float", withBody({1, 6, 1, 'x', 5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0}),
       "EReadError: Invalid property value"},
      {"negative size", withBody({1, 6, 1, 'x', 2, 0xFF, 0}), "EReadError: Invalid property value"},
      {"size 0", withBody({1, 6, 1, 'x', 2, 0, 0}), "EReadError: Invalid stream format"},
      {"size past the end", withBody({1, 6, 1, 'x', 3, 0x00, 0x10, 0}),
       "EReadError: Stream read error"},
      {"huge size", withBody({1, 6, 1, 'x', 4, 0xFF, 0xFF, 0xFF, 0x7F, 0}),
       "EReadError: Stream read error"},
      {"index cut", WithIndex({1, 6, 1, 'x', 2}), "EReadError: Stream read error"},
      {"index without end", WithIndex({1, 6, 1, 'x', 2, 4}), "EReadError: Stream read error"},
      {"body not a stream", WithIndex({1, 6, 1, 'x', 2, 4, 0, 'T', 'P', 'F', '1'}),
       "EReadError: Invalid stream format"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LoadOutcome(c.data), c.outcome) << c.what;
  // The data ends one byte before the body does. The missing byte (the body's last) lies in
  // memory just past the data, so only the sizes can tell that the body is cut.
  const auto whole = withBody({1, 6, 1, 'x', 2, n, 0});
  EXPECT_EQ(LoadOutcome(std::span(whole).first(whole.size() - 1)), "EReadError: Stream read error");
}

TEST_F(StyleContainerTest, AFailingEntryEndsTheLoadAndLeavesNothingBehind) {
  // The first entry reads fine and joins the pool; the second names an unknown class.
  std::vector<uint8_t> bad = LayoutStream("y");
  const std::string cls = "TLayout";
  auto at = std::search(bad.begin(), bad.end(), cls.begin(), cls.end());
  ASSERT_NE(at, bad.end());
  // The replacement has the same 7 characters as "TLayout", so the length byte before the name and
  // the body size in the index stay right and only the class lookup can fail.
  std::copy_n("TNoSuch", 7, at);
  const auto data = Container({{"a", LayoutStream("a")}, {"b", bad}});
  const size_t pooled = styles::StylePool::Instance().Count();
  EXPECT_EQ(LoadOutcome(data), "EClassNotFound: Class TNoSuch not found");
  EXPECT_EQ(styles::StylePool::Instance().Count(), pooled);
  // The marker for the style being loaded must be cleared on the failure path as well, or later
  // reads would be taken as part of this dead load.
  EXPECT_EQ(styles::StyleBeingLoaded(), nullptr);
}

TEST_F(StyleContainerTest, ReadObjectsJoinThePoolByExactName) {
  const auto data = Container({{"a", LayoutStream("Shared")}, {"b", LayoutStream("Shared")}});
  auto style = LoadStyleContainer(data, kPng);
  ASSERT_TRUE(style);
  auto& pool = styles::StylePool::Instance();
  EXPECT_EQ(pool.Find("Shared"), style->Children()[1]); // the one added last
  EXPECT_EQ(pool.Find("shared"), nullptr);
  // The pool keeps both objects of one name. Destroying the newer one must take it out of the
  // pool, which brings the older one back into view.
  delete style->Children()[1];
  EXPECT_EQ(pool.Find("Shared"), style->Children()[0]);
  style.reset();
  EXPECT_EQ(pool.Find("Shared"), nullptr);
}

} // namespace

namespace {

// A style book stored in a container loads its own container while it is read; nesting that
// too deep is refused instead of running the stack dry.
TEST_F(StyleContainerTest, ContainersNestedTooDeeplyAreRefused) {
  // Each round wraps the previous container in a style book and that book in a new container, so
  // nest(3) holds three books around the leaf.
  auto nest = [](int levels) {
    std::vector<uint8_t> data = Container({{"leaf", LayoutStream("leaf")}});
    for (int i = 0; i < levels; ++i) {
      TStyleBook book(nullptr);
      book.SetStyleName("book");
      book.Styles()->Add()->SetResourcesBin(data);
      data = Container({{"book", StreamOf(book)}});
    }
    return data;
  };
  // Three levels must load and twelve must not; the exact limit between them is left open here.
  EXPECT_EQ(LoadOutcome(nest(3)), "");
  EXPECT_EQ(LoadOutcome(nest(12)), "EReadError: Stream nested too deeply");
}

} // namespace
