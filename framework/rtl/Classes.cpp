/*
 * Implements the ownership tree of components and the owned item lists of collections. An owner
 * holds its components in insertion order, with an index from upper-cased name to component beside
 * the list. Inserting, removing and renaming keep the list, the index and the owner's published
 * field of that name in step. Destroying a component tells its linked partners first, then frees
 * what it owns, then leaves its owner. Collections own their items and report changes through
 * Changed and Update, which BeginUpdate and EndUpdate bracket.
 */
#include "Classes.h"

#include "SysUtils.h"

#include <algorithm>
#include <iterator>

namespace tvx {

// The root of the class chain, so it sets no parent. The table is built on the first call, which
// lets other static initialisers ask for it in any order.
TClass TPersistent::StaticClass() {
  static const TClassInfo info = [] {
    TClassInfo i;
    i.Name = "TPersistent";
    return i;
  }();
  return &info;
}

// The base class can copy nothing: a call that gets this far ends in EConvertError.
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
  // This runs before the constructors of derived classes, so the owner's Insert notification sees
  // a component whose derived part does not exist yet.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Set before anything is freed: the owned components check this flag in NotifyFree and then skip
  // notifying an owner that is itself going.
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
    // The link is cut on both sides before the call, so the other component keeps no pointer to
    // this one and will not notify it later.
    auto& back = other->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, TOperation::Remove);
  }
  if (owner_ && !(owner_->state_ & csDestroying)) owner_->Notification(this, TOperation::Remove);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // The component removes itself from our list in its destructor.
    delete c;
  }
}

// The first component under a name holds the entry; later ones are only counted. With Edit1 and
// then EDIT1 inserted, the key EDIT1 leads to the first and the count is 1.
void TComponent::IndexName(TComponent* component) {
  if (component->name_.empty()) return;
  if (!names_.try_emplace(UpperCase(component->name_), component).second) ++nameClashes_;
}

void TComponent::UnindexName(TComponent* component) {
  if (component->name_.empty()) return;
  const std::string key = UpperCase(component->name_);
  auto it = names_.find(key);
  // A component that lost the clash does not hold the entry and must leave the holder's in place.
  if (it == names_.end() || it->second != component) return;
  names_.erase(it);
  // Without clashes no other component can be waiting for the name, so the scan of the whole list
  // is saved.
  if (nameClashes_ == 0) return;
  // Another component inserted under the same name takes over the entry (the first in order).
  for (TComponent* c : components_)
    if (c != component && SameText(c->name_, key)) {
      names_.emplace(key, c);
      break;
    }
}

void TComponent::InsertComponent(TComponent* component) {
  // A component has one owner at a time. Inserting it again into the same owner moves it to the
  // end of the list.
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  IndexName(component);
  if (!component->name_.empty()) BindField(component->name_, component);
  Notification(component, TOperation::Insert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Searched from the back: components are freed most recent first, so this is the common case.
  auto it = std::find(components_.rbegin(), components_.rend(), component);
  if (it == components_.rend()) return;
  if (!component->name_.empty()) BindField(component->name_, nullptr);
  // A reverse iterator's base() lies one element further on, hence the step: for the last of three
  // components, next(it).base() is index 2, the component itself.
  components_.erase(std::next(it).base());
  UnindexName(component);
  component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = names_.find(UpperCase(name));
  return it == names_.end() ? nullptr : it->second;
}

// Searches from the object's own class up through its parents, ignoring case. The first match is
// set and ends the search; a name without a field is no error.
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
  if (owner_) {
    if (!name.empty()) {
      // One look-up both checks the name and takes it: a name held by another component is
      // refused; a change of case only keeps the entry this component already has.
      auto [it, inserted] = owner_->names_.try_emplace(UpperCase(name), this);
      // Thrown before anything has changed, so the old name, its entry and its field stay as they
      // were.
      if (!inserted && it->second != this)
        throw EComponentError(Format(msg::DuplicateName, {name}));
      if (inserted) owner_->UnindexName(this); // the old name's entry
    } else {
      owner_->UnindexName(this);
    }
    // Must come before name_ changes, since the old name finds the field to clear.
    if (!name_.empty()) owner_->BindField(name_, nullptr);
  }
  name_ = name;
  if (owner_ && !name_.empty()) owner_->BindField(name_, this);
}

void TComponent::Loaded() {
  state_ &= ~csLoading;
}

void TComponent::Notification(TComponent* component, TOperation operation) {}

// The link is mutual, so whichever of the two is destroyed first tells the other. Repeated calls
// add nothing.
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

// The collection keeps ownership of the returned item. The change is reported once the item is in
// the list.
TCollectionItem* TCollection::Add() {
  items_.push_back(factory_(*this));
  Changed(nullptr);
  return items_.back().get();
}

// The index must be that of an existing item, from 0 to the item count less one.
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
  // Only the outermost call updates: a count of 2 drops to 1 silently, then to 0 with one Update.
  // A surplus call does nothing.
  if (updateCount_ > 0 && --updateCount_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent& source) {
  auto* src = dynamic_cast<const TCollection*>(&source);
  // The item classes must be identical, not merely related. AssignError throws, so src is valid
  // below.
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
