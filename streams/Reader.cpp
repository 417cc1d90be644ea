#include "streams/Reader.h"

#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "streams/ReaderNesting.h"
#include "streams/TextForm.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tvx {

// Nesting limit. The reader recurses once per child component (ReadChild -> ReadComponentBody
// -> ReadChild) and once per collection inside a collection item (ReadCollection ->
// ReadProperty -> ReadPropertyPath -> ReadPropValue -> ReadCollection); everything else, skipping
// included, is iterative, and both kinds of nesting count against the same limit.
// Measured with StreamReaderTest "NestingAtTheLimitReadsAndOneMoreFails" (it prints the figures):
// a Release build (GCC 12, x86-64) uses about 250 bytes of stack per component level and about
// 330 bytes per collection level. The 32-bit build's frames are smaller still (-fstack-usage with
// i686-w64-mingw32-g++ -O2: ReadChild 176 bytes against 192, the collection chain 544 against
// 672 before inlining). At the limit of 256 levels that is at most 256 * 330 B = about 83 KiB,
// under a tenth of the 1 MiB main stack of the 32-bit Windows build, leaving room for the callers
// above the read (form construction inside the event loop) and for property setters and Loaded
// handlers below it. (Unoptimised builds use about 3.5 times as much, sanitised ones about 5 times:
// still well within the 8 MiB stacks they run on.)
static_assert(TReader::kMaxDepth == 256);
static_assert(kMaxTextFormDepth == TReader::kMaxDepth + 1, "the text form shows what is read");

using namespace reader;

// ---------------------------------------------------------------------------------------------
// Construction

TReader::TReader(std::span<const uint8_t> data) : in_(data) {
  EnsureStreamingRegistered();
}

TReader::~TReader() = default;

// ---------------------------------------------------------------------------------------------
// Reading components

namespace {

TComponent* CreateComponent(TClass cls, TComponent* owner) {
  std::unique_ptr<TPersistent> obj(cls->Create(owner));
  // Both callers pass only classes IsCreatableComponentClass accepts (components), so an object
  // of exactly that class needs no search of the class chain.
  auto* comp = obj && obj->ClassType() == cls ? static_cast<TComponent*>(obj.get())
                                              : ClassCast<TComponent>(obj.get());
  if (!comp) throw EClassNotFound(Format(msg::ClassNotFound, {cls->Name}));
  obj.release();
  return comp;
}

bool IsCreatableComponentClass(TClass cls) {
  return cls && cls->Create && cls->InheritsFrom(TComponent::StaticClass());
}

} // namespace

void TReader::LoadedList::Add(TComponent* component, bool made) {
  if (!made && !Order.empty() && !Indexed) {
    Members.insert(Order.begin(), Order.end());
    Indexed = true;
  }
  if (Indexed && !Members.insert(component).second) return;
  Order.push_back(component);
}

bool TReader::LoadedList::Contains(TComponent* component) {
  if (!Indexed) {
    Members.insert(Order.begin(), Order.end());
    Indexed = true;
  }
  return Members.count(component) != 0;
}

void TReader::LoadedList::Clear() {
  Order.clear();
  Members.clear();
  Indexed = false;
}

void TReader::AddLoaded(TComponent* component, bool made) {
  loaded_->Add(component, made);
}

TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  TFilerFlags flags = 0;
  int childPos = 0;
  ReadPrefix(flags, childPos); // ignored for the root
  const std::string className = ReadStr();

  std::unique_ptr<TComponent> created;
  if (!root) {
    TClass cls = FindClass(className);
    if (!IsCreatableComponentClass(cls))
      throw EClassNotFound(Format(msg::ClassNotFound, {className}));
    created.reset(CreateComponent(cls, nullptr));
    root = created.get();
  }
  try {
    ReadRootBody(root, created != nullptr);
    DeliverLoaded();
  } catch (...) {
    Abandon(root, created != nullptr);
    throw; // `created` destroys a root made here
  }
  created.release();
  return root;
}

void TReader::ReadRootBody(TComponent* root, bool created) {
  root_ = root;
  root->SetState(csLoading | csReading);
  root->SetName(ReadStr());
  AddLoaded(root, false);
  ReadComponentBody(root);
  root->ClearState(csReading);
  ResolveFixups();
}

void TReader::Abandon(TComponent* root, bool created) {
  fixups_.clear();
  fixupsInside_.Clear();
  openCollections_.clear();
  pendingName_ = {};
  pendingFound_ = false;
  pendingRead_ = nullptr;
  pendingBinary_ = nullptr;
  if (!created && root) {
    // The given instance survives the failed read: take the reading marks off it and off the
    // components this read made or touched (all of them are owned by it).
    root->ClearState(csLoading | csReading);
    for (int i = 0; i < root->ComponentCount(); ++i) {
      TComponent* c = root->Components(i);
      if (loaded_->Contains(c) || (c->ComponentState() & csReading))
        c->ClearState(csLoading | csReading);
    }
  }
  loaded_->Clear();
  root_ = nullptr;
}

void TReader::ReadComponentBody(TComponent* component) {
  while (!EndOfList())
    ReadProperty(component);
  in_.Take(1);
  while (!EndOfList())
    ReadChild(component);
  in_.Take(1);
}

TClass TReader::FindComponentClass(std::string_view name) const {
  TClass found = nullptr;
  for (TClass c = root_->ClassType(); c && !found; c = c->Parent)
    for (const TFieldInfo& f : c->Fields)
      if (f.ClassType && SameText(f.ClassType->Name, name)) {
        found = f.ClassType;
        break;
      }
  if (!found) found = FindClass(name);
  return IsCreatableComponentClass(found) ? found : nullptr;
}

void TReader::ReadChild(TComponent* parent) {
  DepthGuard depth(depth_);
  TFilerFlags flags = 0;
  int childPos = 0;
  ReadPrefix(flags, childPos);
  const std::string_view className = ReadStrView();
  const std::string name = ReadStr();

  TComponent* child = nullptr;
  const bool made = !(flags & ffInherited);
  if (flags & ffInherited) {
    child = root_->FindComponent(name);
    if (!child) {
      SkipComponent(false);
      throw EReadError(Format(msg::AncestorNotFound, {name}));
    }
    child->SetState(csLoading | csReading);
  } else {
    if (flags & ffInline) { // inline frames are not supported
      SkipComponent(false);
      throw EReadError(msg::InvalidPropertyValue);
    }
    // Siblings are mostly of one class: the class of the record before is tried first.
    TClass cls = nullptr;
    if (lastChildClass_ && className == lastChildClass_->first) {
      cls = lastChildClass_->second;
    } else if (auto known = childClasses_.find(className); known != childClasses_.end()) {
      cls = known->second;
      lastChildClass_ = &*known;
    } else {
      cls = FindComponentClass(className);
      if (cls) lastChildClass_ = &*childClasses_.emplace(className, cls).first;
    }
    if (!cls) {
      SkipComponent(false);
      throw EClassNotFound(Format(msg::ClassNotFound, {className}));
    }
    std::unique_ptr<TComponent> made;
    try {
      made.reset(CreateComponent(cls, root_));
      made->SetState(csLoading | csReading);
      made->SetParentComponent(parent);
      made->SetName(name);
    } catch (...) {
      // The rest of the record is passed over before the failure goes on; when the record is
      // broken as well, that failure is met first and is the one reported.
      made.reset();
      SkipComponent(false);
      throw;
    }
    child = made.release();
  }

  ReadComponentBody(child);
  if (flags & ffChildPos) parent->SetChildOrder(child, childPos);
  child->ClearState(csReading);
  AddLoaded(child, made);
}

void TReader::DeliverLoaded() {
  std::vector<TComponent*> loaded = std::move(loaded_->Order);
  loaded_->Clear();
  root_ = nullptr;
  for (size_t i = 0; i < loaded.size(); ++i) {
    try {
      loaded[i]->Loaded();
    } catch (...) {
      // The read fails; no component of it stays marked as loading, whether it has had its
      // Loaded or not. The caller then cleans up as for any failed read.
      for (size_t j = i; j < loaded.size(); ++j)
        loaded[j]->ClearState(csLoading | csReading);
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

// Converts the text form of a stream to the binary form (streams/TextForm.h).
std::vector<uint8_t> ConvertTextForm(std::span<const uint8_t> data) {
  return TextToBinary(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace

TComponent* ReadComponentFromBytes(std::span<const uint8_t> data, TComponent* instance) {
  std::vector<uint8_t> converted;
  if (StreamFormOf(data) == StreamForm::Text) {
    converted = ConvertTextForm(data);
    data = converted;
  }
  TReader reader(data);
  return reader.ReadRootComponent(instance);
}

void InitInheritedComponent(TComponent* instance, TClass stopClass) {
  std::vector<TClass> chain;
  for (TClass c = instance->ClassType(); c && c != stopClass; c = c->Parent)
    chain.push_back(c);
  std::reverse(chain.begin(), chain.end());

  std::vector<std::vector<uint8_t>> converted;
  std::vector<std::span<const uint8_t>> streams;
  for (TClass c : chain) {
    std::span<const uint8_t> data = FindResourceData(RT_RCDATA_ID, c->Name);
    if (!data.data()) continue;
    if (StreamFormOf(data) == StreamForm::Text) {
      converted.push_back(ConvertTextForm(data));
      data = converted.back();
    }
    streams.push_back(data);
  }
  if (streams.empty()) throw EResNotFound(Format(msg::ResNotFound, {instance->ClassName()}));

  // One read operation over every stream: the loaded list is shared and Loaded is delivered
  // once, after the last stream.
  TReader::LoadedList loaded;
  try {
    for (std::span<const uint8_t> data : streams) {
      TReader reader(data);
      reader.loaded_ = &loaded;
      reader.ReadSignature();
      TFilerFlags flags = 0;
      int childPos = 0;
      reader.ReadPrefix(flags, childPos);
      reader.ReadStr(); // class name: the instance is given
      reader.ReadRootBody(instance, false);
    }
    TReader last(std::span<const uint8_t>{});
    last.loaded_ = &loaded;
    last.DeliverLoaded();
  } catch (...) {
    TReader cleanup(std::span<const uint8_t>{});
    cleanup.loaded_ = &loaded;
    cleanup.Abandon(instance, false);
    throw;
  }
}

} // namespace tvx