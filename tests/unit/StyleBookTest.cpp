#include "StyleTestSupport.h"

#include "streams/Reader.h"
#include "styles/StyleBook.h"
#include "styles/StyleDescription.h"
#include "styles/StylePool.h"
#include "ui/Edit.h"
#include "ui/Forms.h"

#include <memory>

using namespace tvx;
using namespace tvx::styletest;
using styles::StylePool;
using styles::TStyleManager;

namespace {

// The title is the part that matters: it is compared with the platform names of a book's items.
std::vector<uint8_t> DescriptionStream(const std::string& title) {
  TStyleDescription d(nullptr);
  d.SetStyleName("Description");
  d.SetTitle(title);
  return StreamOf(d);
}

// A default style as the framework ships it: a description, an image and the given roots.
std::vector<uint8_t> DefaultStyleContainer(const std::string& title,
                                           const std::vector<std::string>& roots) {
  // The image is named after the title, so "Windows 8 Desktop" gives "Windows 8 Desktopstyle.png".
  std::vector<Entry> entries{
      {"Description", DescriptionStream(title)},
      {title + "style.png",
       ImageStream(title + "style.png", {{1.0f, SolidPng(2, 2, 0xFF00FF00)}})}};
  for (const std::string& r : roots)
    entries.push_back({r, LayoutStream(r)});
  return Container(entries);
}

// Holds plain roots only, with no description or image, so an application's style has no title of
// its own.
std::vector<uint8_t> AppContainer(const std::vector<std::string>& roots) {
  std::vector<Entry> entries;
  for (const std::string& r : roots)
    entries.push_back({r, LayoutStream(r)});
  return Container(entries);
}

// A style book written with two items (empty platform, then "Windows 10 Desktop") and read
// back: what the form's definition does to it.
std::unique_ptr<TStyleBook>
ReadBook(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items,
         bool useStyleManager = false) {
  // Items are written in the order given, so a pair's position is the index that CurrentIndex
  // reports. An error while the book is read passes through to the caller.
  TStyleBook written(nullptr);
  written.SetUseStyleManager(useStyleManager);
  for (const auto& [platform, bytes] : items) {
    TStyleCollectionItem* item = written.Styles()->Add();
    item->SetPlatform(platform);
    item->SetResourcesBin(bytes);
  }
  const auto stream = StreamOf(written);
  TComponent* read = ReadComponentFromBytes(stream, nullptr);
  return std::unique_ptr<TStyleBook>(dynamic_cast<TStyleBook*>(read));
}

class StyleBookTest : public StyleFixture {};

TEST_F(StyleBookTest, ChoosesAndLoadsOnlyTheCurrentCollection) {
  const auto bytes = AppContainer({"Edit1Style1", "Edit1Style1LabelStyle1"});
  // Versions 10 and 11 both take the "Windows 10 Desktop" item at index 1. The 6.x versions have
  // no item of their own here and fall back to the empty platform at index 0.
  struct Case {
    platform::OsVersion version;
    int current;
  } cases[] = {{{10, 0}, 1}, {{11, 0}, 1}, {{6, 3}, 0}, {{6, 2}, 0}, {{6, 1}, 0}};
  for (const auto& c : cases) {
    hp->SetOsVersion(c.version);
    // The default style outlives a change of version, so without this reset a later case would be
    // judged by the style of an earlier one.
    styles::ResetDefaultStyle();
    auto book = ReadBook({{"", bytes}, {"Windows 10 Desktop", bytes}});
    ASSERT_TRUE(book);
    EXPECT_EQ(book->CurrentIndex(), c.current) << c.version.Major << "." << c.version.Minor;
    auto* current = book->Styles()->Items(c.current);
    // With two items, 1 - current is the index of the one not chosen.
    auto* other = book->Styles()->Items(1 - c.current);
    EXPECT_FALSE(current->NeedsLoading());
    EXPECT_TRUE(other->NeedsLoading()); // never parsed
    EXPECT_EQ(current->Style()->ChildrenCount(), 2);
    EXPECT_EQ(book->FindStyleResource("edit1style1"), current->Style()->Children()[0]);
    // Roots of a book are found only through it.
    EXPECT_EQ(StylePool::Instance().Find("Edit1Style1"), nullptr);
  }
}

TEST_F(StyleBookTest, TheDefaultStylesTitleDecides) {
  TestResources()["WIN8STYLE"] = DefaultStyleContainer("Windows 8 Desktop", {});
  hp->SetOsVersion({6, 3});
  const auto bytes = AppContainer({"a"});
  auto book = ReadBook({{"", bytes}, {"Windows 10 Desktop", bytes}, {"Windows 8 Desktop", bytes}});
  EXPECT_EQ(book->CurrentIndex(), 2);
  // The default style's image stays in the pool; its other roots do not.
  ASSERT_NE(styles::DefaultStyle(), nullptr);
  EXPECT_NE(dynamic_cast<TImage*>(StylePool::Instance().Find("Windows 8 Desktopstyle.png")),
            nullptr);
  EXPECT_EQ(StylePool::Instance().Find("Description"), nullptr);

  // The loaded style's own title, not the name the version would give it.
  TestResources()["WIN8STYLE"] = DefaultStyleContainer("Windows 8.1 Tablet", {});
  styles::ResetDefaultStyle();
  auto retitled =
      ReadBook({{"Windows 8 Desktop", bytes}, {"Windows 8.1 Tablet", bytes}, {"", bytes}});
  EXPECT_EQ(retitled->CurrentIndex(), 1);
}

TEST_F(StyleBookTest, PlatformNameAndStyleManager) {
  const auto bytes = AppContainer({"a"});
  // The platform name is compared without case, so "WINDOWS" at index 1 is chosen over the item
  // before it.
  hp->SetPlatformName("Windows");
  auto byName = ReadBook({{"Windows 10 Desktop", bytes}, {"WINDOWS", bytes}});
  EXPECT_EQ(byName->CurrentIndex(), 1);
  // "Linux" names neither item, and with the style manager in use the item with the empty platform
  // is current.
  hp->SetPlatformName("Linux");
  auto managed = ReadBook({{"", bytes}, {"Windows 10 Desktop", bytes}}, true);
  EXPECT_EQ(managed->CurrentIndex(), 0);
}

TEST_F(StyleBookTest, EmptyAndUnrecognisedItemsAnswerNothing) {
  TStyleBook book(nullptr);
  EXPECT_EQ(book.FindStyleResource("x"), nullptr);
  ASSERT_EQ(book.Styles()->Count(), 1); // an empty collection was added and used
  EXPECT_TRUE(book.Styles()->Items(0)->IsEmpty());

  TStyleCollectionItem* item = book.Styles()->Items(0);
  // Even without bytes an item answers with a style object, one that has no children, so callers
  // need no null check.
  item->SetResourcesBin({});
  EXPECT_TRUE(item->IsEmpty());
  EXPECT_EQ(item->Style()->ChildrenCount(), 0);
  item->SetResourcesBin({'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'y', 'l', 'e', '!', '!', '!'});
  EXPECT_FALSE(item->IsEmpty()); // bytes still to be loaded
  // The lookup triggers the load. Bytes that are not recognised as a style are dropped without an
  // exception, which leaves the item empty again.
  EXPECT_EQ(book.FindStyleResource("x"), nullptr);
  EXPECT_TRUE(item->IsEmpty());
}

TEST_F(StyleBookTest, ABrokenContainerFailsTheBooksLoadOnce) {
  auto bytes = AppContainer({"a"});
  // The damage leaves the data recognisable as a container, so loading throws instead of dropping
  // the bytes quietly as it does for unrecognised ones.
  bytes[13] = 0x02; // no list at the start of the index
  try {
    // The current collection is loaded as part of reading the book, so the error surfaces here and
    // not at a first lookup.
    ReadBook({{"", bytes}});
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Invalid property value");
  }
  TStyleBook book(nullptr);
  // A book built by hand loads on the first call to Style instead. That call throws, and the next
  // one must neither throw nor try the same bytes again.
  book.Styles()->Add()->SetResourcesBin(bytes);
  EXPECT_THROW(book.Style(), EReadError);
  EXPECT_EQ(book.Style()->ChildrenCount(), 0); // answers as an empty item afterwards
}

TEST_F(StyleBookTest, ItemsKeepTheirBytesWhenWritten) {
  const auto bytes = AppContainer({"a"});
  auto book = ReadBook({{"", bytes}, {"Windows 10 Desktop", bytes}});
  // The book was itself read from a stream, so the bytes compared below have been written and read
  // twice.
  const auto again = StreamOf(*book);
  auto copy = std::unique_ptr<TComponent>(ReadComponentFromBytes(again, nullptr));
  auto* b = dynamic_cast<TStyleBook*>(copy.get());
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Styles()->Count(), 2);
  EXPECT_EQ(b->Styles()->Items(0)->ResourcesBin(), bytes);
  EXPECT_EQ(b->Styles()->Items(1)->Platform(), "Windows 10 Desktop");
}

// The lookup chain of a control on a form.
class StyleLookupTest : public StyleFixture {
protected:
  // The base set-up runs first, before any control exists. The form owns the edit and the book, so
  // the raw pointers are valid only as long as it is.
  void SetUp() override {
    StyleFixture::SetUp();
    form = std::make_unique<TForm>(nullptr);
    edit = new TEdit(form.get());
    edit->SetParent(form.get());
    book = new TStyleBook(form.get());
    book->SetParent(form.get());
    form->SetStyleBook(book);
  }
  void TearDown() override {
    // The form goes first, taking the edit and the book with it, while what the base fixture set
    // up is still in place.
    form.reset();
    StyleFixture::TearDown();
  }
  // Clearing first leaves exactly one item, at index 0, which is where Origin looks for the book's
  // tree.
  void Fill(TStyleBook& b, const std::vector<std::string>& roots) {
    b.Styles()->Clear();
    b.Styles()->Add()->SetResourcesBin(AppContainer(roots));
  }
  TTreeObject* Find(const std::string& lookup) {
    return TStyleManager::Instance().FindStyleResource(*edit, lookup);
  }
  // Where a hit came from.
  std::string Origin(TTreeObject* hit) {
    if (!hit) return "none";
    // Climbs from the hit to its topmost parent and compares each step with the known roots. A
    // root named "inboth" in the form's book has that book's Style as parent, so it gives "book";
    // a hit under none of them must have come from the pool.
    for (TTreeObject* p = hit; p; p = p->Parent()) {
      if (p == styles::DefaultStyle()) return "default";
      if (p == book->Styles()->Items(0)->Style()) return "book";
      if (other && p == other->Styles()->Items(0)->Style()) return "other";
    }
    return "pool";
  }

  std::unique_ptr<TForm> form;
  TEdit* edit = nullptr;
  TStyleBook* book = nullptr;
  std::unique_ptr<TStyleBook> other;
};

TEST_F(StyleLookupTest, Order) {
  TestResources()["WIN10STYLE"] =
      DefaultStyleContainer("Windows 10 Desktop", {"inboth", "indefault", "editstyle"});
  Fill(*book, {"inboth", "editstyle"});
  other = std::make_unique<TStyleBook>(nullptr);
  Fill(*other, {"inother", "inboth"});
  TLayout loose(nullptr);
  loose.SetStyleName("inpool");
  StylePool::Instance().Add(loose);

  struct Case {
    const char* lookup;
    const char* origin;
    const char* styleName;
  } cases[] = {
      {"INBOTH", "book", "inboth"},          // the form's book first, names without case
      {"indefault", "default", "indefault"}, // then the default style
      {"InDefault", "default", "indefault"}, // whose roots are found without case too
      {"inpool", "pool", "inpool"},          // then the pool, by exact name
      {"inother", "other", "inother"},       // then every style book
      {"missing", "book", "editstyle"},      // then the default style names
      {"", "book", "editstyle"},
  };
  for (const auto& c : cases) {
    TTreeObject* hit = Find(c.lookup);
    EXPECT_EQ(Origin(hit), c.origin) << c.lookup;
    if (hit) {
      EXPECT_EQ(hit->StyleName(), c.styleName) << c.lookup;
    }
  }
  EXPECT_EQ(Find("INPOOL"), book->FindStyleResource("editstyle")); // the pool needs exact names

  // Without "editstyle" in the book the default style's is taken; with none anywhere, nothing.
  Fill(*book, {"inboth"});
  EXPECT_EQ(Origin(Find("missing")), "default");
  StylePool::Instance().Remove(loose);
  TestResources().clear();
  styles::ResetDefaultStyle();
  EXPECT_EQ(Find("missing"), nullptr);
}

TEST_F(StyleLookupTest, AControlOffTheFormSkipsTheBook) {
  TestResources()["WIN10STYLE"] = DefaultStyleContainer("Windows 10 Desktop", {"editstyle"});
  Fill(*book, {"editstyle"});
  TEdit alone(nullptr);
  // The same empty lookup made for the edit on the form is answered by the book. This control has
  // no form to lead there, so the default style answers although the book holds the name too.
  TTreeObject* hit = TStyleManager::Instance().FindStyleResource(alone, "");
  EXPECT_EQ(Origin(hit), "default");
}

} // namespace
