// Persistent objects, components with ownership and names, collections, and the filer interface
// through which classes declare their extra (defined) stored properties.
#pragma once

#include "TypeInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tvx {

class TReader;
class TWriter;

// What a class offers to a reader or writer besides its published properties.
class TFiler {
public:
  using ReadProc = std::function<void(TReader&)>;
  using WriteProc = std::function<void(TWriter&)>;
  using BinaryReadProc = std::function<void(std::vector<uint8_t>&&)>;
  using BinaryWriteProc = std::function<void(std::vector<uint8_t>&)>;

  virtual ~TFiler() = default;
  // A stored name whose value is one value of the stream, read and written by the routines.
  virtual void DefineProperty(std::string_view name, ReadProc read, WriteProc write,
                              bool hasData) = 0;
  // A stored name whose value is a vaBinary block: the reader hands over exactly its bytes.
  virtual void DefineBinaryProperty(std::string_view name, BinaryReadProc read,
                                    BinaryWriteProc write, bool hasData) = 0;
};

class TPersistent {
public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType()->Name; }
  bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }

  // Copies the state of another object; raises EConvertError when the classes do not match.
  virtual void Assign(const TPersistent& source);
  virtual void DefineProperties(TFiler& filer) {}
  // The object that owns this one in the persistence tree (nested objects, collection items).
  virtual TPersistent* GetOwner() const { return nullptr; }

protected:
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// The hash of a component name in its owner's name index: equal for names equal but for case.
// The last eight bits of a trailing number stay in order (Edit1, Edit2, ... hash to neighbours);
// the rest is mixed with a key drawn once per process.
size_t ComponentNameHash(std::string_view name);

// `p` as a `T` when its class is T or descends from it, else nullptr. Every class is
// registered under its C++ base (TVX_BEGIN_CLASS checks this), so the registry's chain of
// classes answers what a dynamic_cast finds by searching the C++ hierarchy, in a few pointer
// steps; the reader asks it of every component it makes.
template <class T> T* ClassCast(TPersistent* p) {
  // A class that does not declare its own class information would be answered for its base.
  static_assert(std::is_same_v<typename T::DeclaredClass, T>, "ClassCast needs a declared class");
  return p && p->InheritsFrom(T::StaticClass()) ? static_cast<T*>(p) : nullptr;
}

template <class T> T* PropertyObjectCast(TPersistent* p) {
  if constexpr (requires { typename T::DeclaredClass; })
    if constexpr (std::is_same_v<typename T::DeclaredClass, T>) return ClassCast<T>(p);
  return p ? dynamic_cast<T*>(p) : nullptr;
}

enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csInline = 1u << 5,
  csFreeNotification = 1u << 6,
};

enum class TOperation { Insert, Remove };

class TComponent : public TPersistent {
  TVX_DECLARE_CLASS(TComponent)
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  TPersistent* GetOwner() const override { return owner_; }
  const std::string& Name() const { return name_; }
  // Renames the component. A non-empty name must be a valid identifier and unique among the
  // owner's components (case-insensitive); the owner's published field of that name is bound
  // to this component (and the field of the old name unbound).
  virtual void SetName(const std::string& name);

  int ComponentCount() const { return owned_ ? static_cast<int>(owned_->Components.size()) : 0; }
  TComponent* Components(int index) const { return owned_->Components[static_cast<size_t>(index)]; }
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Destroys every owned component, the most recently inserted first.
  void DestroyComponents();

  uint32_t ComponentState() const { return state_; }
  bool IsLoading() const { return state_ & csLoading; }
  bool IsDestroying() const { return state_ & csDestroying; }
  void SetState(uint32_t flags) { state_ |= flags; }
  void ClearState(uint32_t flags) { state_ &= ~flags; }

  // Called once when the read operation that created or filled the component has ended.
  virtual void Loaded();
  // Told when a component this one watches (or owns) is inserted or about to be destroyed.
  virtual void Notification(TComponent* component, TOperation operation);
  // Asks to be notified when `component` is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // A sub-component is owned by its holder and set through a read-only property.
  bool IsSubComponent() const { return subComponent_; }
  void SetSubComponent(bool value) { subComponent_ = value; }

  // Parent in the visual or logical tree, set by the reader for child records.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* parent) {}
  // Moves `child` to position `order` among this component's children (ffChildPos).
  virtual void SetChildOrder(TComponent* child, int order) {}
  // The components whose records a writer emits inside this one's, in order.
  virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const;

protected:
  // For destructors of derived classes that free owned components before this class's own
  // destructor runs: the name index is dropped at once instead of entry by entry, and from here
  // on FindComponent looks through the list.
  void DropNameIndex();

private:
  void BindField(const std::string& name, TComponent* value);
  void NotifyFree();
  // The name index: owned components by name (case-insensitive), so that naming a component
  // and finding one by name do not scan the list.
  void IndexName(TComponent* component);
  void UnindexName(TComponent* component);

  // The index holds the components themselves and hashes and compares their names, so an entry
  // is one pointer and a look-up by name copies nothing.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return ComponentNameHash(name); }
    size_t operator()(const TComponent* c) const { return (*this)(c->name_); }
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(const TComponent* a, const TComponent* b) const;
    bool operator()(std::string_view a, const TComponent* b) const;
    bool operator()(const TComponent* a, std::string_view b) const { return (*this)(b, a); }
  };

  // What a component has as an owner. Most components own nothing, so it is made when the
  // first component is inserted: a component without it is smaller and quicker to make and free.
  struct Owned {
    std::vector<TComponent*> Components;
    // For each name the first component in list order that has it. Two owned components share
    // a name only when one was inserted under a name already taken (renaming refuses that);
    // the count of such insertions tells when removing an indexed name must look for another
    // holder. While the owned components are being destroyed the index is dropped at once (the
    // components go anyway) and FindComponent looks through the list instead.
    // The index's entries come from a pool of the owner's own, so they lie together instead of
    // between the components: growing the index and dropping it walk compact memory, not the
    // whole of an owner's components.
    std::pmr::unsynchronized_pool_resource Pool;
    std::pmr::unordered_set<TComponent*, NameHash, NameEqual> Names{&Pool};
    size_t NameClashes = 0;
    bool Unindexed = false;
  };

  TComponent* owner_ = nullptr;
  std::string name_;
  std::unique_ptr<Owned> owned_;
  std::vector<TComponent*> freeNotifies_;
  uint32_t state_ = 0;
  bool subComponent_ = false;
};

class TCollection;

class TCollectionItem : public TPersistent {
  TVX_DECLARE_CLASS(TCollectionItem)
public:
  explicit TCollectionItem(TCollection* collection) : collection_(collection) {}
  TCollection* Collection() const { return collection_; }
  TPersistent* GetOwner() const override;
  int Index() const;

protected:
  void Changed();

private:
  TCollection* collection_;
};

class TCollection : public TPersistent {
  TVX_DECLARE_CLASS(TCollection)
public:
  using ItemFactory = std::function<std::unique_ptr<TCollectionItem>(TCollection&)>;
  TCollection(TPersistent* owner, TClass itemClass, ItemFactory factory);
  ~TCollection() override;

  TClass ItemClass() const { return itemClass_; }
  TPersistent* GetOwner() const override { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
  int IndexOf(const TCollectionItem* item) const;
  TCollectionItem* Add();
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Copies the items of another collection of the same item class.
  void Assign(const TPersistent& source) override;

protected:
  // Called when an item or the whole collection (item == nullptr) changed, outside updates.
  virtual void Update(TCollectionItem* item) {}
  friend class TCollectionItem;
  void Changed(TCollectionItem* item) {
    if (updateCount_ == 0) Update(item);
  }

private:
  TPersistent* owner_;
  TClass itemClass_;
  ItemFactory factory_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int updateCount_ = 0;
};

// Type descriptions for class-typed properties of the runtime classes.
const TTypeInfo& ComponentType();
const TTypeInfo& CollectionType();

} // namespace tvx
