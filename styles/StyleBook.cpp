/*
 * Holds styles as binary containers, one per collection item, and turns an item into a tree when
 * it is first asked for. A lookup in TStyleBook runs from ChooseCurrent to the item's Style and
 * then over the roots of that tree. New bytes or a new platform name travel the other way, through
 * Changed and the collection's Update to the book's StylesChanged. Each book also enters itself in
 * a process-wide list for as long as it lives.
 */
#include "styles/StyleBook.h"

#include "platform/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "styles/StyleChoice.h"
#include "styles/StyleContainer.h"
#include "styles/StyleManager.h"
#include "styles/StylePool.h"

#include <algorithm>

namespace tvx {

// ---------------------------------------------------------------------------------------------
// TStyleCollectionItem

// clang-format off
TVX_BEGIN_CLASS(TStyleCollectionItem, TCollectionItem)
  .NoFactory()
  .Str("Platform", &TStyleCollectionItem::Platform, &TStyleCollectionItem::SetPlatform);
TVX_END_CLASS;
// clang-format on

TStyleCollectionItem::TStyleCollectionItem(TCollection* collection) : TCollectionItem(collection) {}

TStyleCollectionItem::~TStyleCollectionItem() = default;

void TStyleCollectionItem::SetPlatform(const std::string& v) {
  if (v == platform_) return;
  platform_ = v;
  Changed();
}

// Frees the old tree at once, so pointers obtained from Style are invalid after this call. The new
// bytes are not parsed until Style is next called.
void TStyleCollectionItem::SetResourcesBin(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  style_.reset();
  needsLoading_ = true;
  Changed();
}

// The item keeps ownership of the returned tree. The result is never null: empty bytes give an
// empty TStyleContainer.
TTreeObject* TStyleCollectionItem::Style() {
  if (style_ && !needsLoading_) return style_.get();
  // Cleared before the load, so a container that fails is not parsed again on each later call.
  needsLoading_ = false;
  style_.reset();
  std::unique_ptr<TTreeObject> loaded;
  try {
    if (!bytes_.empty()) loaded = styles::LoadStyleContainer(bytes_);
  } catch (...) {
    // A broken container fails this request; afterwards the item answers as an empty one.
    style_ = std::make_unique<TStyleContainer>(nullptr);
    throw;
  }
  style_ = loaded ? std::move(loaded) : std::make_unique<TStyleContainer>(nullptr);
  // The roots are found only through the style book from now on; images stay in the pool.
  const auto exts = styles::PlatformImageExtensions();
  // Image roots have to stay in the pool because TActiveStyleObject::ResolveSource looks there and
  // does not ask style books.
  for (TTreeObject* root : style_->Children())
    if (!styles::HasImageExtension(root->StyleName(), exts))
      styles::StylePool::Instance().Remove(*root);
  return style_.get();
}

// Answers without loading anything. While a load is pending, any bytes at all count as content;
// afterwards the number of roots decides, so a container that failed to load is reported as empty.
bool TStyleCollectionItem::IsEmpty() const {
  if (needsLoading_) return bytes_.empty();
  return !style_ || style_->ChildrenCount() == 0;
}

void TStyleCollectionItem::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TStyleCollectionItem*>(&source);
  if (!s) AssignError(&source);
  // Written directly, because SetResourcesBin reports one change for both values. The tree is not
  // copied; this item builds its own from the bytes.
  platform_ = s->platform_;
  SetResourcesBin(s->bytes_);
}

void TStyleCollectionItem::DefineProperties(TFiler& filer) {
  TCollectionItem::DefineProperties(filer);
  // Reading goes through SetResourcesBin, which marks the load as pending. Writing returns the
  // stored bytes unchanged, so edits made to the loaded tree are not saved.
  filer.DefineBinaryProperty(
      "ResourcesBin", [this](std::vector<uint8_t>&& bytes) { SetResourcesBin(std::move(bytes)); },
      [this](std::vector<uint8_t>& out) { out = bytes_; }, !bytes_.empty());
}

// ---------------------------------------------------------------------------------------------
// TStyleCollection

// clang-format off
TVX_BEGIN_CLASS(TStyleCollection, TCollection)
  .NoFactory();
TVX_END_CLASS;
// clang-format on

TStyleCollection::TStyleCollection(TPersistent* owner)
    : TCollection(owner, TStyleCollectionItem::StaticClass(),
                  [](TCollection& c) { return std::make_unique<TStyleCollectionItem>(&c); }) {}

void TStyleCollection::Update(TCollectionItem* item) {
  // Only an item's own change counts: adding the empty item that choosing may need happens
  // inside a lookup, where freeing the copies being applied would pull the ground away.
  if (!item) return;
  if (auto* book = dynamic_cast<TStyleBookBase*>(GetOwner())) book->StylesChanged();
}

const TTypeInfo& StyleCollectionType() {
  return TVX_CLASS_TYPE(TStyleCollection);
}

// ---------------------------------------------------------------------------------------------
// TStyleBook

namespace {
std::vector<TStyleBook*>& Books() {
  // Allocated on the heap and not deleted, so a book destroyed during program exit can still take
  // itself off the list.
  static std::vector<TStyleBook*>* books = new std::vector<TStyleBook*>;
  return *books;
}
} // namespace

// clang-format off
TVX_BEGIN_CLASS(TStyleBook, TStyleBookBase)
  .Str("FileName", &TStyleBook::FileName, &TStyleBook::SetFileName)
  .Obj("Styles", &TStyleBook::Styles, &TStyleBook::SetStyles, StyleCollectionType())
  .Bool("UseStyleManager", &TStyleBook::UseStyleManager, &TStyleBook::SetUseStyleManager,
      false);
TVX_END_CLASS;
// clang-format on

TStyleBook::TStyleBook(TComponent* owner)
    : TStyleBookBase(owner), styles_(std::make_unique<TStyleCollection>(this)) {
  Books().push_back(this);
}

TStyleBook::~TStyleBook() {
  auto& books = Books();
  books.erase(std::remove(books.begin(), books.end(), this), books.end());
}

void TStyleBook::SetStyles(TStyleCollection* value) {
  if (value) styles_->Assign(*value);
}

TStyleCollectionItem* TStyleBook::ChooseCurrent() {
  // Guarantees at least one entry to choose from, so that the index used below can refer to an
  // item.
  if (styles_->Count() == 0) styles_->Add();
  std::vector<std::string> platforms;
  for (int i = 0; i < styles_->Count(); ++i)
    platforms.push_back(styles_->Items(i)->Platform());
  auto& p = platform::GetPlatform();
  // The choice is made anew on each lookup, with the previous index as an input, so a changed
  // platform name takes effect without a reset. The default style title is passed as a function
  // and is computed only if the choice calls for it.
  current_ = styles::ChooseCollection(
      platforms, p.PlatformName(), useStyleManager_,
      [] { return styles::RunningDefaultStyleTitle(); }, current_);
  return styles_->Items(current_);
}

TTreeObject* TStyleBook::Style() {
  return ChooseCurrent()->Style();
}

// Searches only the direct children of the tree; the first match in child order wins, and null
// means there is none.
TTreeObject* TStyleBook::FindStyleResource(std::string_view name) {
  TTreeObject* style = Style();
  for (TTreeObject* root : style->Children())
    if (SameText(root->StyleName(), name)) return root;
  return nullptr;
}

void TStyleBook::Loaded() {
  TStyleBookBase::Loaded();
  // Loads the chosen style as soon as reading has ended, so a broken container throws here and not
  // at some later lookup.
  Style();
}

// This is the live list in order of construction. Creating or destroying a book while iterating
// over it invalidates the iterators.
const std::vector<TStyleBook*>& TStyleBook::All() {
  return Books();
}

} // namespace tvx
