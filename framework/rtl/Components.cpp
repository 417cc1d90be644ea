#include "Components.h"

#include "Exceptions.h"
#include "Names.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>

namespace tvx {

TClass TPersistent::StaticClass() {
  static const TClassInfo info = [] {
    TClassInfo i;
    i.Name = "TPersistent";
    return i;
  }();
  return &info;
}

void TPersistent::Assign(const TPersistent& source) {
  AssignError(&source);
}

void TPersistent::AssignError(const TPersistent* source) const {
  std::string from = source ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

TVX_BEGIN_CLASS(TComponent, TPersistent);
TVX_END_CLASS;

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  NotifyFree();
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::NotifyFree() {
  // Everyone who asked to be told, and the owner, learns that this component goes.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& back = other->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, TOperation::Remove);
  }
  if (owner_ && !(owner_->state_ & csDestroying)) owner_->Notification(this, TOperation::Remove);
}

void TComponent::DropNameIndex() {
  if (!owned_) return;
  owned_->Names.clear();
  owned_->NameClashes = 0;
  owned_->Unindexed = true;
}

void TComponent::DestroyComponents() {
  if (!owned_) return;
  // Taking each component out of the index one by one would cost a hash look-up per component
  // for an index that ends up empty; it is dropped whole instead, for the time the loop runs.
  DropNameIndex();
  std::vector<TComponent*>& list = owned_->Components;
  while (!list.empty()) {
    TComponent* c = list.back();
    // The component removes itself from our list in its destructor.
    delete c;
  }
  owned_->Unindexed = false;
}

namespace {

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

namespace {

// A value of this process's own, drawn at the first use. Names that fall into one bucket of the
// index cannot then be made ahead of time: a stream of them would make each look-up walk them
// all.
uint64_t NameHashKey() {
  static const uint64_t key = [] {
    uint64_t k = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device source;
      k ^= (uint64_t(source()) << 32) ^ source();
    } catch (...) {
      // No source of randomness: the clock alone.
    }
    return k;
  }();
  return key;
}

// The finaliser of MurmurHash3: each bit of the input changes about half the bits of the output.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

} // namespace

size_t ComponentNameHash(std::string_view name) {
  // Names are mostly a stem and a number (Edit1, Edit2, ... Layout250). The hash keeps the last
  // eight bits of the number in order: the names of a numbered run fall into neighbouring
  // buckets, 256 at a time, and never collide with each other, so an owner of a great many of
  // them fills its index in order instead of at random places in memory. Everything else (the
  // stem without case, the length of the number so that N01 and N1 differ, the rest of the
  // number) is mixed with this process's key, so numbers a bucket count apart do not meet in
  // one bucket. At most 18 digits count as the number; any before them go with the stem.
  size_t digits = 0;
  while (digits < name.size() && digits < 18 && name[name.size() - 1 - digits] >= '0' &&
         name[name.size() - 1 - digits] <= '9')
    ++digits;
  const std::string_view stem = name.substr(0, name.size() - digits);
  uint64_t h = NameHashKey(); // FNV-1a from the key, over the upper-cased stem
  for (char c : stem) {
    h ^= static_cast<unsigned char>(UpperAscii(c));
    h *= 1099511628211ull;
  }
  h ^= digits;
  h *= 1099511628211ull;
  uint64_t number = 0;
  for (char c : name.substr(stem.size()))
    number = number * 10 + uint64_t(c - '0');
  // Distinct high parts stay distinct through the multiplication (by an odd number) and the
  // mix (a bijection), and where they land depends on the key through h.
  h = Mix(h ^ ((number >> 8) * 0x9E3779B97F4A7C15ull));
  return static_cast<size_t>(h + (number & 0xFF));
}

bool TComponent::NameEqual::operator()(const TComponent* a, const TComponent* b) const {
  return a == b || SameText(a->name_, b->name_);
}

bool TComponent::NameEqual::operator()(std::string_view a, const TComponent* b) const {
  return SameText(a, b->name_);
}

void TComponent::IndexName(TComponent* component) {
  if (component->name_.empty() || owned_->Unindexed) return;
  if (!owned_->Names.insert(component).second) ++owned_->NameClashes;
}

void TComponent::UnindexName(TComponent* component) {
  if (component->name_.empty() || !owned_ || owned_->Unindexed) return;
  auto& names = owned_->Names;
  auto it = names.find(std::string_view(component->name_));
  if (it == names.end() || *it != component) return;
  names.erase(it);
  if (owned_->NameClashes == 0) return;
  // Another component inserted under the same name takes over the entry (the first in order).
  for (TComponent* c : owned_->Components)
    if (c != component && SameText(c->name_, component->name_)) {
      names.insert(c);
      --owned_->NameClashes;
      break;
    }
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_) component->owner_->RemoveComponent(component);
  if (!owned_) owned_ = std::make_unique<Owned>();
  owned_->Components.push_back(component);
  component->owner_ = this;
  IndexName(component);
  if (!component->name_.empty()) BindField(component->name_, component);
  Notification(component, TOperation::Insert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!owned_) return;
  std::vector<TComponent*>& list = owned_->Components;
  // Searched from the back: components are freed most recent first, so this is the common case.
  auto it = std::find(list.rbegin(), list.rend(), component);
  if (it == list.rend()) return;
  if (!component->name_.empty()) BindField(component->name_, nullptr);
  list.erase(std::next(it).base());
  UnindexName(component);
  component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty() || !owned_) return nullptr;
  if (owned_->Unindexed) {
    for (TComponent* c : owned_->Components)
      if (SameText(c->name_, name)) return c;
    return nullptr;
  }
  auto it = owned_->Names.find(name);
  return it == owned_->Names.end() ? nullptr : *it;
}

void TComponent::BindField(const std::string& name, TComponent* value) {
  for (TClass cls = ClassType(); cls; cls = cls->Parent)
    for (const TFieldInfo& f : cls->Fields)
      if (SameText(f.Name, name)) {
        f.Set(*this, value);
        return;
      }
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError(Format(msg::InvalidName, {name}));
  if (!owner_) {
    name_ = name;
    return;
  }
  if (name_.empty() && !owner_->owned_->Unindexed) {
    // The first name (as the reader gives each component): one look-up of the index both
    // checks the name and takes it.
    name_ = name;
    if (!owner_->owned_->Names.insert(this).second) {
      name_.clear();
      throw EComponentError(Format(msg::DuplicateName, {name}));
    }
    owner_->BindField(name_, this);
    return;
  }
  // A name held by another component is refused; a change of case keeps the entry this
  // component already has (the index compares names without case).
  bool reindex = true;
  if (!name.empty()) {
    TComponent* holder = owner_->FindComponent(name);
    if (holder && holder != this) throw EComponentError(Format(msg::DuplicateName, {name}));
    reindex = holder == nullptr;
  }
  if (reindex) owner_->UnindexName(this); // under the old name, before it changes
  if (!name_.empty()) owner_->BindField(name_, nullptr);
  name_ = name;
  if (reindex) owner_->IndexName(this);
  if (!name_.empty()) owner_->BindField(name_, this);
}

void TComponent::Loaded() {
  state_ &= ~csLoading;
}

void TComponent::Notification(TComponent* component, TOperation operation) {}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  auto drop = [](std::vector<TComponent*>& v, TComponent* c) {
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
  };
  drop(freeNotifies_, component);
  drop(component->freeNotifies_, this);
}

void TComponent::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
}

TVX_BEGIN_CLASS(TCollectionItem, TPersistent).NoFactory();
TVX_END_CLASS;

TPersistent* TCollectionItem::GetOwner() const {
  return collection_;
}

int TCollectionItem::Index() const {
  return collection_ ? collection_->IndexOf(this) : -1;
}

void TCollectionItem::Changed() {
  if (collection_) collection_->Changed(this);
}

TVX_BEGIN_CLASS(TCollection, TPersistent).NoFactory();
TVX_END_CLASS;

TCollection::TCollection(TPersistent* owner, TClass itemClass, ItemFactory factory)
    : owner_(owner), itemClass_(itemClass), factory_(std::move(factory)) {}

TCollection::~TCollection() = default;

int TCollection::IndexOf(const TCollectionItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

TCollectionItem* TCollection::Add() {
  items_.push_back(factory_(*this));
  Changed(nullptr);
  return items_.back().get();
}

void TCollection::Delete(int index) {
  items_.erase(items_.begin() + index);
  Changed(nullptr);
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty())
    items_.pop_back();
  EndUpdate();
}

void TCollection::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent& source) {
  auto* src = dynamic_cast<const TCollection*>(&source);
  if (!src || src->itemClass_ != itemClass_) AssignError(&source);
  BeginUpdate();
  items_.clear();
  for (const auto& item : src->items_)
    Add()->Assign(*item);
  EndUpdate();
}

const TTypeInfo& ComponentType() {
  return TVX_CLASS_TYPE(TComponent);
}
const TTypeInfo& CollectionType() {
  return TVX_CLASS_TYPE(TCollection);
}

} // namespace tvx
