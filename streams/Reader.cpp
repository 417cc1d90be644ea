#include "streams/Reader.h"

#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "rtl/Utf.h"
#include "streams/Extended.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_set>

#if __has_include("streams/TextForm.h")
#include "streams/TextForm.h"
#define TVX_HAVE_TEXT_FORM 1
#endif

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
#ifdef TVX_HAVE_TEXT_FORM
static_assert(kMaxTextFormDepth == TReader::kMaxDepth + 1, "the text form shows what is read");
#endif

namespace {

// What the iterative skipper is in the middle of.
enum SkipFrame : uint8_t {
  kListValues,      // values up to vaNull
  kCollectionItems, // collection items up to vaNull
  kPropertyRecords, // property records up to the empty name
  kChildRecords,    // component records up to the empty class name
};

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes map to the C1 controls of the same
// value, as the system conversion does. Bytes 0xA0 to 0xFF equal their code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string AnsiToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      out += char(b);
      continue;
    }
    const char32_t cp = b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b);
    if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cursor

TReader::TReader(std::span<const uint8_t> data) : in_(data) {
  EnsureStreamingRegistered();
}

TReader::~TReader() = default;

void TReader::RejectValue() {
  SkipValue();
  throw EReadError(msg::InvalidPropertyValue);
}

// ---------------------------------------------------------------------------------------------
// Value primitives

TValueType TReader::NextValue() {
  return TValueType(PeekByte());
}

TValueType TReader::ReadValue() {
  return TValueType(*Take(1));
}

bool TReader::EndOfList() {
  return PeekByte() == vaNull;
}

int32_t TReader::ReadInteger() {
  switch (PeekByte()) {
  case vaInt8:
    Take(1);
    return ReadLE<int8_t>();
  case vaInt16:
    Take(1);
    return ReadLE<int16_t>();
  case vaInt32:
    Take(1);
    return ReadLE<int32_t>();
  default:
    RejectValue();
  }
}

int64_t TReader::ReadInt64() {
  if (PeekByte() == vaInt64) {
    Take(1);
    return ReadLE<int64_t>();
  }
  return ReadInteger();
}

double TReader::ReadDouble() {
  if (PeekByte() == vaDouble) {
    Take(1);
    return std::bit_cast<double>(ReadLE<uint64_t>());
  }
  return double(ReadInt64());
}

double TReader::ReadFloat() {
  if (PeekByte() == vaExtended) {
    Take(1);
    return ExtendedToDouble(Take(10));
  }
  return ReadDouble();
}

float TReader::ReadSingle() {
  if (PeekByte() == vaSingle) {
    Take(1);
    return std::bit_cast<float>(ReadLE<uint32_t>());
  }
  return float(ReadInt64());
}

int64_t TReader::ReadCurrency() {
  if (PeekByte() == vaCurrency) {
    Take(1);
    return ReadLE<int64_t>();
  }
  const int64_t v = ReadInt64();
  int64_t scaled = 0;
  if (__builtin_mul_overflow(v, int64_t(10000), &scaled))
    throw EReadError(msg::InvalidPropertyValue);
  return scaled;
}

double TReader::ReadDate() {
  if (PeekByte() == vaDate) {
    Take(1);
    return std::bit_cast<double>(ReadLE<uint64_t>());
  }
  return double(ReadInt64());
}

std::string TReader::ReadString() {
  switch (PeekByte()) {
  case vaString: {
    Take(1);
    const size_t n = *Take(1);
    return AnsiToUtf8(Take(n), n);
  }
  case vaLString: {
    Take(1);
    const size_t n = size_t(ReadLength());
    return AnsiToUtf8(Take(n), n);
  }
  case vaWString: {
    Take(1);
    const uint64_t n = uint64_t(ReadLength());
    const uint8_t* p = Take(2 * n); // checked before the text is allocated
    std::u16string units(size_t(n), u'\0');
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = char16_t(p[2 * i] | (unsigned(p[2 * i + 1]) << 8));
    return Utf16ToUtf8(units);
  }
  case vaUTF8String: {
    Take(1);
    const size_t n = size_t(ReadLength());
    const uint8_t* p = Take(n);
    return SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
  }
  default:
    RejectValue();
  }
}

char16_t TReader::ReadChar() {
  const std::u16string units = Utf8ToUtf16(ReadString());
  if (units.size() > 1) throw EReadError(msg::InvalidPropertyValue);
  return units.empty() ? u'\0' : units[0];
}

std::string TReader::ReadIdent() {
  switch (PeekByte()) {
  case vaIdent:
    Take(1);
    return ReadStr();
  case vaFalse:
    Take(1);
    return "False";
  case vaTrue:
    Take(1);
    return "True";
  case vaNil:
    Take(1);
    return "nil";
  case vaNull:
    Take(1);
    return "Null";
  default:
    RejectValue();
  }
}

bool TReader::ReadBoolean() {
  switch (PeekByte()) {
  case vaFalse:
    Take(1);
    return false;
  case vaTrue:
    Take(1);
    return true;
  default:
    RejectValue();
  }
}

void TReader::ReadListBegin() {
  if (PeekByte() != vaList) RejectValue();
  Take(1);
}

void TReader::ReadListEnd() {
  if (PeekByte() != vaNull) RejectValue();
  Take(1);
}

std::string_view TReader::ReadStrView() {
  const size_t n = *Take(1);
  const uint8_t* p = Take(n);
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

std::string TReader::ReadStr() {
  return std::string(ReadStrView());
}

void TReader::ReadSignature() {
  if (std::memcmp(Take(4), kStreamSignature, 4) != 0) throw EReadError(msg::InvalidStreamFormat);
}

void TReader::ReadPrefix(TFilerFlags& flags, int& childPos) {
  flags = 0;
  if (PeekByte() < kPrefixMarker) return;
  flags = TFilerFlags(*Take(1) & 0x0F);
  if (flags & ffChildPos) childPos = ReadInteger();
}

std::vector<uint8_t> TReader::ReadBinary() {
  if (PeekByte() != vaBinary) RejectValue();
  Take(1);
  const size_t n = size_t(ReadLength());
  const uint8_t* p = Take(n); // checked before the copy is allocated
  return std::vector<uint8_t>(p, p + n);
}

// ---------------------------------------------------------------------------------------------
// Skipping

void TReader::SkipValue() {
  const uint8_t tag = PeekByte();
  if (tag > kMaxValueType) throw EReadError(msg::InvalidPropertyValue);
  Take(1);
  switch (tag) {
  case vaList:
    SkipNested(kListValues);
    return;
  case vaCollection:
    SkipNested(kCollectionItems);
    return;
  case vaNull:
  case vaFalse:
  case vaTrue:
  case vaNil:
    return;
  case vaInt8:
    Take(1);
    return;
  case vaInt16:
    Take(2);
    return;
  case vaInt32:
  case vaSingle:
    Take(4);
    return;
  case vaExtended:
    Take(10);
    return;
  case vaCurrency:
  case vaDate:
  case vaInt64:
  case vaDouble:
    Take(8);
    return;
  case vaString:
  case vaIdent:
    Take(*Take(1));
    return;
  case vaBinary:
  case vaLString:
  case vaUTF8String:
    Take(uint64_t(ReadLength()));
    return;
  case vaWString:
    Take(2 * uint64_t(ReadLength()));
    return;
  case vaSet:
    for (size_t n; (n = *Take(1)) != 0;)
      Take(n);
    return;
  }
}

// Skips nested content with an explicit stack instead of recursion, so a stream nested
// arbitrarily deep cannot exhaust the call stack. Scalar values inside are passed to SkipValue,
// which returns at once for them; lists and collections push a frame here instead.
void TReader::SkipNested(uint8_t outer, uint8_t inner) {
  std::vector<uint8_t> stack{outer};
  if (inner != kNoFrame) stack.push_back(inner);
  auto skipOne = [&] {
    const uint8_t tag = PeekByte();
    if (tag == vaList || tag == vaCollection) {
      Take(1);
      stack.push_back(tag == vaList ? kListValues : kCollectionItems);
    } else {
      SkipValue();
    }
  };
  while (!stack.empty()) {
    if (PeekByte() == 0) {
      Take(1);
      stack.pop_back();
      continue;
    }
    switch (stack.back()) {
    case kListValues:
      skipOne();
      break;
    case kCollectionItems:
      if (IsIntegerTag(PeekByte())) SkipValue(); // the item's index
      if (PeekByte() != vaList) throw EReadError(msg::InvalidPropertyValue);
      Take(1);
      stack.push_back(kPropertyRecords);
      break;
    case kPropertyRecords:
      Take(*Take(1)); // the name
      skipOne();
      break;
    case kChildRecords: {
      TFilerFlags flags = 0;
      int childPos = 0;
      ReadPrefix(flags, childPos);
      Take(*Take(1)); // class name
      Take(*Take(1)); // component name
      stack.push_back(kChildRecords);
      stack.push_back(kPropertyRecords);
      break;
    }
    }
  }
}

void TReader::SkipProperty() {
  Take(*Take(1));
  SkipValue();
}

void TReader::SkipComponent(bool skipHeader) {
  if (skipHeader) {
    TFilerFlags flags = 0;
    int childPos = 0;
    ReadPrefix(flags, childPos);
    Take(*Take(1));
    Take(*Take(1));
  }
  SkipNested(kChildRecords, kPropertyRecords); // properties first, then the children
}

// ---------------------------------------------------------------------------------------------
// Reading components

namespace {

// Counts one level of nesting for as long as it lives.
class DepthGuard {
public:
  explicit DepthGuard(int& depth) : depth_(depth) {
    if (depth_ >= TReader::kMaxDepth) throw EReadError(msg::StreamTooDeep);
    ++depth_;
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  int& depth_;
};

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
  Take(1);
  while (!EndOfList())
    ReadChild(component);
  Take(1);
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

void TReader::ReadProperties(TPersistent* instance) {
  while (!EndOfList())
    ReadProperty(instance);
  Take(1);
}

void TReader::ReadProperty(TPersistent* instance) {
  const std::string_view path = ReadStrView();
  try {
    ReadPropertyPath(instance, path);
  } catch (const Exception& e) {
    auto* comp = dynamic_cast<TComponent*>(instance);
    const std::string& owner = comp && !comp->Name().empty() ? comp->Name() : instance->ClassName();
    throw EReadError(Format(msg::PropertyException, {owner, ".", path, e.Message()}), e.Clone());
  }
}

void TReader::ReadPropertyPath(TPersistent* instance, std::string_view path) {
  TPersistent* obj = instance;
  std::string_view rest = path;
  for (;;) {
    const size_t dot = rest.find('.');
    const std::string_view segment = rest.substr(0, dot);
    const TPropInfo* prop = obj->ClassType()->FindProp(segment);
    if (dot == std::string_view::npos) {
      // A published property takes precedence over a defined one of the same name.
      if (prop) {
        ReadPropValue(obj, *prop);
        return;
      }
      if (TryDefinedProperty(obj, segment)) return;
      SkipValue();
      throw EReadError(Format(msg::UnknownProperty, {segment}));
    }
    if (!prop) {
      if (TryDefinedProperty(obj, path)) return;
      SkipValue();
      throw EReadError(Format(msg::UnknownProperty, {path}));
    }
    TPersistent* next =
        prop->Kind() == TTypeKind::Class && prop->GetObj ? prop->GetObj(*obj) : nullptr;
    if (!next) {
      SkipValue();
      throw EReadError(msg::InvalidPropertyPath);
    }
    obj = next;
    rest = rest.substr(dot + 1);
  }
}

void TReader::DefineProperty(std::string_view name, ReadProc read, WriteProc write, bool hasData) {
  if (pendingFound_ || !read || pendingName_.empty() || !SameText(name, pendingName_)) return;
  pendingFound_ = true;
  pendingRead_ = std::move(read);
}

void TReader::DefineBinaryProperty(std::string_view name, BinaryReadProc read,
                                   BinaryWriteProc write, bool hasData) {
  if (pendingFound_ || !read || pendingName_.empty() || !SameText(name, pendingName_)) return;
  pendingFound_ = true;
  pendingBinary_ = std::move(read);
}

bool TReader::TryDefinedProperty(TPersistent* instance, std::string_view name) {
  pendingName_ = name;
  pendingFound_ = false;
  pendingRead_ = nullptr;
  pendingBinary_ = nullptr;
  try {
    instance->DefineProperties(*this);
  } catch (...) {
    pendingName_ = {};
    pendingFound_ = false;
    throw;
  }
  // The routine runs after DefineProperties has returned, with the lookup state cleared, so it
  // may itself read nested records through this reader.
  ReadProc read = std::move(pendingRead_);
  BinaryReadProc binary = std::move(pendingBinary_);
  const bool found = pendingFound_;
  pendingName_ = {};
  pendingFound_ = false;
  pendingRead_ = nullptr;
  pendingBinary_ = nullptr;
  if (!found) return false;
  if (read) {
    read(*this);
  } else {
    std::vector<uint8_t> bytes = ReadBinary();
    binary(std::move(bytes));
  }
  return true;
}

void TReader::ReadPropValue(TPersistent* obj, const TPropInfo& prop) {
  if (!prop.HasWriteAccess()) {
    bool subComponent = false;
    if (prop.Kind() == TTypeKind::Class && prop.GetObj) {
      auto* held = ClassCast<TComponent>(prop.GetObj(*obj));
      subComponent = held && held->IsSubComponent();
    }
    // Refused before the value is looked at: what follows cannot change this failure.
    if (!subComponent) throw EReadError(msg::ReadOnlyProperty);
  }

  const uint8_t tag = PeekByte();
  switch (prop.Kind()) {
  case TTypeKind::Integer:
    if (tag == vaIdent) {
      const TIdentToInt* map = FindIdentToInt(prop.Type);
      if (!map) RejectValue();
      const std::string ident = ReadIdent();
      int64_t value = 0;
      if (!(*map)(ident, value)) throw EReadError(msg::InvalidPropertyValue);
      prop.SetOrd(*obj, value);
    } else {
      prop.SetOrd(*obj, ReadInteger());
    }
    return;
  case TTypeKind::Char:
    prop.SetOrd(*obj, ReadChar());
    return;
  case TTypeKind::Enumeration: {
    const int ordinal = prop.Type->OrdinalOf(ReadIdent());
    if (ordinal < 0) throw EReadError(msg::InvalidPropertyValue);
    prop.SetOrd(*obj, ordinal);
    return;
  }
  case TTypeKind::Float:
    // vaExtended, vaDouble and the integers; vaSingle, vaCurrency and vaDate are refused.
    prop.SetFloat(*obj, ReadFloat());
    return;
  case TTypeKind::String:
    prop.SetStr(*obj, ReadString());
    return;
  case TTypeKind::Set:
    ReadSetValue(obj, prop);
    return;
  case TTypeKind::Int64:
    prop.SetOrd(*obj, ReadInt64());
    return;
  case TTypeKind::Class:
  case TTypeKind::Interface:
    if (tag == vaNil) {
      Take(1);
      if (prop.SetObj) prop.SetObj(*obj, nullptr);
      return;
    }
    if (tag == vaIdent) {
      Take(1);
      QueueFixup(obj, prop, ReadStrView());
      return;
    }
    if (tag == vaCollection && prop.Kind() == TTypeKind::Class && prop.GetObj) {
      if (auto* collection = ClassCast<TCollection>(prop.GetObj(*obj))) {
        ReadCollection(collection);
        return;
      }
    }
    RejectValue();
  case TTypeKind::Method: {
    // An event: nil unbinds it; an identifier names a handler method of the root's class with
    // the argument list the event takes. Any other name or value is refused.
    if (!prop.SetMethod || (tag != vaNil && tag != vaIdent)) RejectValue();
    if (tag == vaNil) {
      Take(1);
      prop.SetMethod(*obj, {});
      return;
    }
    const std::string name = ReadIdent();
    const TMethodInfo* method = root_ ? root_->ClassType()->FindMethod(name) : nullptr;
    if (!method || !prop.Signature || method->Signature != *prop.Signature)
      throw EReadError(msg::InvalidPropertyValue);
    prop.SetMethod(*obj, TMethod{root_, method});
    return;
  }
  default:
    // Variant properties are not read.
    RejectValue();
  }
}

void TReader::ReadSetValue(TPersistent* obj, const TPropInfo& prop) {
  if (PeekByte() != vaSet) RejectValue();
  Take(1);
  const TTypeInfo* element = prop.Type->ElemType;
  uint32_t bits = 0;
  bool invalid = false;
  for (;;) {
    const std::string_view name = ReadStrView();
    if (name.empty()) break;
    const int ordinal = element ? element->OrdinalOf(name) : -1;
    if (ordinal < 0)
      invalid = true; // the rest of the set is still consumed
    else if (ordinal < 32)
      bits |= uint32_t(1) << ordinal;
  }
  if (invalid) throw EReadError(msg::InvalidPropertyValue);
  prop.SetOrd(*obj, int64_t(bits));
}

void TReader::ReadCollection(TCollection* collection) {
  if (PeekByte() != vaCollection) RejectValue();
  DepthGuard depth(depth_);
  Take(1);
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
      if (IsIntegerTag(PeekByte())) ReadInteger(); // the item's index does not reorder items
      // The end marker where an item's vaList belongs: skipping from here would take it for the
      // collection's end and run on into the enclosing record.
      if (PeekByte() == vaNull) throw EReadError(msg::InvalidPropertyValue);
      if (PeekByte() != vaList) {
        // Pass over the stray value and the items after it, up to the collection's end.
        SkipValue();
        SkipNested(kCollectionItems);
        throw EReadError(msg::InvalidPropertyValue);
      }
      Take(1);
      TCollectionItem* item = collection->Add();
      while (!EndOfList())
        ReadProperty(item);
      Take(1);
    }
    Take(1);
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
#ifdef TVX_HAVE_TEXT_FORM
  return TextToBinary(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
#else
  throw EReadError(msg::InvalidStreamFormat);
#endif
}

} // namespace

TComponent* ReadComponentFromBytes(std::span<const uint8_t> data, TComponent* instance) {
  std::vector<uint8_t> converted;
  if (IsTextFormStream(data)) {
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
    if (IsTextFormStream(data)) {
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
