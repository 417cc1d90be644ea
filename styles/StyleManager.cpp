/*
 * Answers a control's request for a style by walking several sources in turn. InitializeStyles has
 * to run first: it registers the classes and installs the manager, which receives the lookups as
 * well as the reports of named and destroyed style objects and passes those reports to the pool.
 * The default style is one shared object loaded on first request, and both the title and the
 * lookup go through it.
 */
#include "styles/StyleManager.h"

#include "platform/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Finalization.h"
#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "styles/ActiveStyleObject.h"
#include "styles/StyleBook.h"
#include "styles/StyleChoice.h"
#include "styles/StyleContainer.h"
#include "styles/StyleDescription.h"
#include "styles/StylePool.h"
#include "ui/Forms.h"
#include "ui/Image.h"

#include <memory>

namespace tvx::styles {

namespace {

// The flag is kept apart from the pointer so that a failed attempt is remembered too: tried with a
// null style means no new attempt until ResetDefaultStyle.
struct DefaultStyleState {
  std::unique_ptr<TTreeObject> style;
  bool tried = false;
};

// The state itself is never freed, so it stays usable during static destruction; ResetDefaultStyle
// releases only the style in it.
DefaultStyleState& Default() {
  static DefaultStyleState* state = new DefaultStyleState;
  return *state;
}

platform::OsVersion RunningVersion() {
  return platform::GetPlatform().GetOsVersion();
}

} // namespace

void InitializeStyles() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterClasses({TStyleBook::StaticClass(), TStyleContainer::StaticClass(),
                     TStyleDescription::StaticClass(), TActiveStyleObject::StaticClass(),
                     TImage::StaticClass()});
    // Inside the guard, so that repeated calls add the finalization once; the resolver below is
    // set again on each call.
    AddFinalization(&FinalizeStyles);
  }
  SetStyleResolver(&TStyleManager::Instance());
}

void FinalizeStyles() {
  ResetDefaultStyle();
}

TTreeObject* DefaultStyle() {
  DefaultStyleState& state = Default();
  if (state.tried) return state.style.get();
  // Set before loading, so that a request made during the load gets null instead of starting a
  // second load.
  state.tried = true;
  const platform::OsVersion v = RunningVersion();
  const std::string name = DefaultStyleResourceName(v.Major, v.Minor);
  const std::span<const uint8_t> bytes = FindResourceData(RT_RCDATA_ID, name);
  if (bytes.empty()) return nullptr;
  state.style = LoadStyleContainer(bytes);
  if (!state.style) return nullptr;
  const auto exts = PlatformImageExtensions();
  for (TTreeObject* root : state.style->Children())
    if (!HasImageExtension(root->StyleName(), exts)) StylePool::Instance().Remove(*root);
  return state.style.get();
}

std::string RunningDefaultStyleTitle() {
  // The first description found decides, even when its Title is empty; the version's title is used
  // only when no root is a description.
  if (TTreeObject* style = DefaultStyle())
    for (TTreeObject* root : style->Children())
      if (auto* d = dynamic_cast<TStyleDescription*>(root)) return d->Title();
  const platform::OsVersion v = RunningVersion();
  return DefaultStyleTitle(v.Major, v.Minor);
}

void ResetDefaultStyle() {
  DefaultStyleState& state = Default();
  state.style.reset();
  state.tried = false;
}

TTreeObject* FindStyleRoot(TTreeObject* style, std::string_view name) {
  if (!style) return nullptr;
  for (TTreeObject* root : style->Children())
    if (SameText(root->StyleName(), name)) return root;
  return nullptr;
}

TStyleManager& TStyleManager::Instance() {
  static TStyleManager* manager = new TStyleManager;
  return *manager;
}

TTreeObject* TStyleManager::FindStyleResource(TStyledControl& control, const std::string& lookup) {
  TCommonCustomForm* form = control.Root();
  // Null for a control without a form or a form without such a book; both searches of the form's
  // book are then skipped and the rest of the chain still runs.
  auto* book = form ? dynamic_cast<TStyleBook*>(form->StyleBook()) : nullptr;
  if (!lookup.empty()) {
    if (book)
      if (TTreeObject* hit = book->FindStyleResource(lookup)) return hit;
    if (TTreeObject* hit = FindStyleRoot(DefaultStyle(), lookup)) return hit;
    if (TTreeObject* hit = StylePool::Instance().Find(lookup)) return hit;
    // Copy: looking a book up may load its collection, which creates and frees objects.
    const std::vector<TStyleBook*> books = TStyleBook::All();
    for (TStyleBook* b : books)
      if (TTreeObject* hit = b->FindStyleResource(lookup)) return hit;
  }
  const std::vector<std::string> names = control.DefaultStyleLookupNames();
  // All names are tried in the book before the default style is asked, so a parent class's name
  // found in the book beats the class's own name in the default style.
  if (book)
    for (const std::string& name : names)
      if (TTreeObject* hit = book->FindStyleResource(name)) return hit;
  TTreeObject* style = DefaultStyle();
  for (const std::string& name : names)
    if (TTreeObject* hit = FindStyleRoot(style, name)) return hit;
  return nullptr;
}

void TStyleManager::StyleNameAssigned(TTreeObject& object) {
  StylePool::Instance().Add(object);
}

void TStyleManager::StyleObjectDestroyed(TTreeObject& object) {
  StylePool::Instance().Remove(object);
}

} // namespace tvx::styles
