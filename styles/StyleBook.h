// TStyleBook: the styles a form carries. Its Styles collection holds style collections, each
// tagged by a Platform string and keeping its style container as bytes until it is first
// needed. One collection is current; every lookup through the book searches only that one.
#pragma once

#include "ui/Forms.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

class TStyleCollectionItem : public TCollectionItem {
  TVX_DECLARE_CLASS(TStyleCollectionItem)
public:
  explicit TStyleCollectionItem(TCollection* collection);
  ~TStyleCollectionItem() override;

  const std::string& Platform() const { return platform_; }
  void SetPlatform(const std::string& v);

  // The kept container bytes ("ResourcesBin"). Setting them drops a loaded style; the bytes
  // are parsed on the next request for the style.
  const std::vector<uint8_t>& ResourcesBin() const { return bytes_; }
  void SetResourcesBin(std::vector<uint8_t> bytes);

  // The item's style object, loaded from the kept bytes on first request. Never null: bytes
  // that are empty or no container give a style object without children. A broken container
  // raises the loader's exception once; the item then answers as an empty one.
  TTreeObject* Style();
  // True while the kept bytes have not been parsed yet.
  bool NeedsLoading() const { return needsLoading_; }
  // No children in the style and no bytes still to be loaded.
  bool IsEmpty() const;

  void Assign(const TPersistent& source) override;
  void DefineProperties(TFiler& filer) override;

private:
  std::string platform_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<TTreeObject> style_;
  bool needsLoading_ = false;
};

class TStyleCollection : public TCollection {
  TVX_DECLARE_CLASS(TStyleCollection)
public:
  explicit TStyleCollection(TPersistent* owner);
  TStyleCollectionItem* Items(int index) const {
    return static_cast<TStyleCollectionItem*>(TCollection::Items(index));
  }
  TStyleCollectionItem* Add() { return static_cast<TStyleCollectionItem*>(TCollection::Add()); }

protected:
  // A change of an item's bytes or platform changes the owning book's styles.
  void Update(TCollectionItem* item) override;
};

const TTypeInfo& StyleCollectionType();

class TStyleBook : public TStyleBookBase {
  TVX_DECLARE_CLASS(TStyleBook)
public:
  explicit TStyleBook(TComponent* owner);
  ~TStyleBook() override;

  // Published state.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v) { fileName_ = v; }
  TStyleCollection* Styles() const { return styles_.get(); }
  void SetStyles(TStyleCollection* value);
  bool UseStyleManager() const { return useStyleManager_; }
  void SetUseStyleManager(bool v) { useStyleManager_ = v; }

  // Chooses the current collection (adding an empty one when there is none) and returns it.
  // Choosing may load the framework's default style (to learn its title).
  TStyleCollectionItem* ChooseCurrent();
  int CurrentIndex() const { return current_; }
  // The current collection's style object (chosen again, loaded on first use).
  TTreeObject* Style();
  // The root of the current collection whose StyleName equals `name` (case-insensitive).
  TTreeObject* FindStyleResource(std::string_view name);

  // Chooses the current collection and loads it.
  void Loaded() override;

  // Every style book alive, in creation order.
  static const std::vector<TStyleBook*>& All();

private:
  std::string fileName_;
  std::unique_ptr<TStyleCollection> styles_;
  bool useStyleManager_ = false;
  int current_ = 0;
};

} // namespace tvx
