#include "styles/StyleManager.h"

#include "platform/Platform.h"
#include "rtl/Resources.h"
#include "rtl/SysUtils.h"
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

struct DefaultStyleState {
  std::unique_ptr<TFmxObject> style;
  bool tried = false;
};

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
    AddFinalization(&FinalizeStyles);
  }
  SetStyleResolver(&TStyleManager::Instance());
}

void FinalizeStyles() {
  ResetDefaultStyle();
}

TFmxObject* DefaultStyle() {
  DefaultStyleState& state = Default();
  if (state.tried) return state.style.get();
  state.tried = true;
  const platform::OsVersion v = RunningVersion();
  const std::string name = DefaultStyleResourceName(v.Major, v.Minor);
  const std::span<const uint8_t> bytes = FindResourceData(RT_RCDATA_ID, name);
  if (bytes.empty()) return nullptr;
  state.style = LoadStyleContainer(bytes);
  if (!state.style) return nullptr;
  const auto exts = PlatformImageExtensions();
  for (TFmxObject* root : state.style->Children())
    if (!HasImageExtension(root->StyleName(), exts)) StylePool::Instance().Remove(*root);
  return state.style.get();
}

std::string RunningDefaultStyleTitle() {
  if (TFmxObject* style = DefaultStyle())
    for (TFmxObject* root : style->Children())
      if (auto* d = dynamic_cast<TStyleDescription*>(root)) return d->Title();
  const platform::OsVersion v = RunningVersion();
  return DefaultStyleTitle(v.Major, v.Minor);
}

void ResetDefaultStyle() {
  DefaultStyleState& state = Default();
  state.style.reset();
  state.tried = false;
}

TFmxObject* FindStyleRoot(TFmxObject* style, std::string_view name) {
  if (!style) return nullptr;
  for (TFmxObject* root : style->Children())
    if (SameText(root->StyleName(), name)) return root;
  return nullptr;
}

TStyleManager& TStyleManager::Instance() {
  static TStyleManager* manager = new TStyleManager;
  return *manager;
}

TFmxObject* TStyleManager::FindStyleResource(TStyledControl& control, const std::string& lookup) {
  TCommonCustomForm* form = control.Root();
  auto* book = form ? dynamic_cast<TStyleBook*>(form->StyleBook()) : nullptr;
  if (!lookup.empty()) {
    if (book)
      if (TFmxObject* hit = book->FindStyleResource(lookup)) return hit;
    if (TFmxObject* hit = FindStyleRoot(DefaultStyle(), lookup)) return hit;
    if (TFmxObject* hit = StylePool::Instance().Find(lookup)) return hit;
    // Copy: looking a book up may load its collection, which creates and frees objects.
    const std::vector<TStyleBook*> books = TStyleBook::All();
    for (TStyleBook* b : books)
      if (TFmxObject* hit = b->FindStyleResource(lookup)) return hit;
  }
  const std::vector<std::string> names = control.DefaultStyleLookupNames();
  if (book)
    for (const std::string& name : names)
      if (TFmxObject* hit = book->FindStyleResource(name)) return hit;
  TFmxObject* style = DefaultStyle();
  for (const std::string& name : names)
    if (TFmxObject* hit = FindStyleRoot(style, name)) return hit;
  return nullptr;
}

void TStyleManager::StyleNameAssigned(TFmxObject& object) {
  StylePool::Instance().Add(object);
}

void TStyleManager::StyleObjectDestroyed(TFmxObject& object) {
  StylePool::Instance().Remove(object);
}

} // namespace tvx::styles
