// TReader, the collections: a collection value read into its items, and the references
// (fixups) queued while reading, dropped with the items of a collection read again and resolved
// after the root's body.
#include "streams/Reader.h"

#include "streams/ReaderNesting.h"

namespace tvx {

using namespace reader;

void TReader::ReadCollection(TCollection* collection) {
  if (in_.PeekU8() != vaCollection) RejectValue();
  DepthGuard depth(depth_);
  in_.Take(1);
  collection->BeginUpdate();
  bool opened = false;
  try {
    if (!EndOfList()) {
      DropFixupsInside(collection);
      collection->Clear();
    }
    openCollections_.emplace_back(collection, fixups_.size());
    opened = true;
    while (!EndOfList()) {
      if (IsIntegerTag(in_.PeekU8())) ReadInteger(); // the item's index does not reorder items
      // The end marker where an item's vaList belongs: skipping from here would take it for the
      // collection's end and run on into the enclosing record.
      if (in_.PeekU8() == vaNull) throw EReadError(msg::InvalidPropertyValue);
      if (in_.PeekU8() != vaList) {
        // Pass over the stray value and the items after it, up to the collection's end.
        SkipValue();
        SkipNested(kCollectionItems);
        throw EReadError(msg::InvalidPropertyValue);
      }
      in_.Take(1);
      TCollectionItem* item = collection->Add();
      while (!EndOfList())
        ReadProperty(item);
      in_.Take(1);
    }
    in_.Take(1);
    const size_t first = openCollections_.back().second;
    openCollections_.pop_back();
    opened = false;
    if (fixups_.size() > first) fixupsInside_.Record(collection, {first, fixups_.size()});
  } catch (...) {
    if (opened) openCollections_.pop_back();
    try {
      collection->EndUpdate();
    } catch (...) {
      // The read failure is the one to report.
    }
    throw;
  }
  collection->EndUpdate();
}

void TReader::QueueFixup(TPersistent* instance, const TPropInfo& prop, std::string_view path) {
  fixups_.push_back(Fixup{instance, &prop, path});
}

void TReader::DropFixupsInside(const TCollection* collection) {
  if (collection->Count() == 0) return;
  auto drop = [this](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
      fixups_[i].Dropped = true;
  };
  // Read again from inside its own items (a path that leads back to it): the items read so far
  // go, and the references queued in them with them.
  for (auto& [open, first] : openCollections_)
    if (open == collection) {
      drop(first, fixups_.size());
      first = fixups_.size();
    }
  const FixupRange range = fixupsInside_.Take(collection);
  drop(range.First, range.End);
}

void TReader::CollectionFixups::Record(const TCollection* collection, FixupRange range) {
  if (Indexed) {
    auto [at, fresh] = Index.try_emplace(collection, Ranges.size());
    if (!fresh) {
      Ranges[at->second].second = range;
      return;
    }
  }
  Ranges.emplace_back(collection, range);
}

TReader::FixupRange TReader::CollectionFixups::Take(const TCollection* collection) {
  if (!Indexed) {
    // Later entries of the same collection replace earlier ones: the last read's range counts.
    Index.reserve(Ranges.size());
    for (size_t i = 0; i < Ranges.size(); ++i)
      Index[Ranges[i].first] = i;
    Indexed = true;
  }
  auto it = Index.find(collection);
  if (it == Index.end()) return {};
  FixupRange& range = Ranges[it->second].second;
  const FixupRange taken = range;
  range = {}; // Ranges keeps the slot; Index no longer leads to it
  Index.erase(it);
  return taken;
}

void TReader::CollectionFixups::Clear() {
  Ranges.clear();
  Index.clear();
  Indexed = false;
}

void TReader::ResolveFixups() {
  std::deque<Fixup> fixups = std::move(fixups_);
  fixups_.clear();
  fixupsInside_.Clear();
  for (const Fixup& f : fixups) {
    if (f.Dropped) continue;
    // The first name is sought among the root's components, each further one among the
    // components owned by the previous match.
    TComponent* target = root_;
    std::string_view rest = f.Path;
    for (;;) {
      const size_t dot = rest.find('.');
      target = target->FindComponent(rest.substr(0, dot));
      if (!target || dot == std::string_view::npos) break;
      rest = rest.substr(dot + 1);
    }
    if (f.Prop->SetObj) f.Prop->SetObj(*f.Instance, target);
  }
}

} // namespace tvx
