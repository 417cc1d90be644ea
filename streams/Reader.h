// TReader: reads a binary component stream. It offers the value primitives that read one value
// each (used by the read routines of defined properties), skipping by length, and reading a whole
// root record into live components: property paths, conversions, child components, references
// resolved after the root's body, and the Loaded notification at the end of the read operation.
#pragma once

#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "rtl/TypeInfo.h"
#include "streams/ByteCursor.h"
#include "streams/Colors.h"
#include "streams/StreamForm.h"
#include "streams/ValueType.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tvx {

class TReader : public TFiler {
public:
  // The bytes must outlive the reader.
  explicit TReader(std::span<const uint8_t> data);
  ~TReader() override;

  // --- Cursor ---
  size_t Position() const { return in_.Position(); }
  size_t Size() const { return in_.Size(); }
  // Copies `count` bytes; a read past the end raises EReadError "Stream read error".
  void Read(void* buffer, size_t count) { in_.Read(buffer, count); }

  // --- Value primitives: each reads one value. A tag the primitive does not accept raises
  // EReadError "Invalid property value" after the value has been skipped (when its length is
  // known). ---
  int32_t ReadInteger();    // vaInt8, vaInt16, vaInt32
  int64_t ReadInt64();      // vaInt64 or what ReadInteger accepts
  double ReadFloat();       // vaExtended or what ReadDouble accepts
  double ReadDouble();      // vaDouble or what ReadInt64 accepts
  float ReadSingle();       // vaSingle or what ReadInt64 accepts
  int64_t ReadCurrency();   // vaCurrency (value times 10000), or ReadInt64 times 10000
  double ReadDate();        // vaDate or what ReadInt64 accepts
  std::string ReadString(); // vaString, vaLString, vaWString, vaUTF8String; as UTF-8
  char16_t ReadChar();      // as ReadString; more than one UTF-16 code unit is refused
  std::string ReadIdent();  // vaIdent, vaFalse, vaTrue, vaNil, vaNull
  bool ReadBoolean();       // vaFalse, vaTrue
  void ReadListBegin();     // vaList
  void ReadListEnd();       // vaNull
  bool EndOfList();         // next byte is 0 (not consumed)
  TValueType NextValue();   // next tag (not consumed)
  TValueType ReadValue();   // next tag (consumed)
  std::string ReadStr();    // short string: length byte, bytes (no tag)
  // The same, as a view into the stream's bytes: valid as long as they are. Class names,
  // property paths and identifiers are only compared, so they are not copied.
  std::string_view ReadStrView();
  void ReadSignature(); // "TPF0", else EReadError "Invalid stream format"
  // Reads a record prefix if present (next byte 0xF0 or larger): flags, and the child position
  // when ffChildPos is set. Without a prefix flags is 0 and childPos is left as it is.
  void ReadPrefix(TFilerFlags& flags, int& childPos);
  // The bytes of a vaBinary value (tag included), exactly its length.
  std::vector<uint8_t> ReadBinary();

  // --- Skipping (by lengths, iterative: nesting depth does not use the call stack) ---
  void SkipValue();
  void SkipProperty();                 // a property record: name and value
  void SkipComponent(bool skipHeader); // a component record; without header: from its properties

  // --- Reading components ---
  // Reads the stream (signature and root record) into `root`, or, when root is null, into a new
  // instance of the registered class named in the stream. References are resolved and Loaded is
  // delivered before it returns. On failure a root created here is destroyed.
  TComponent* ReadRootComponent(TComponent* root);
  // Reads property records until the end marker into `instance` (a component or collection
  // item), with the usual path resolution and error wrapping.
  void ReadProperties(TPersistent* instance);
  // Reads one property record into `instance`.
  void ReadProperty(TPersistent* instance);
  // Reads a vaCollection value into `collection` (items replace existing ones unless empty).
  void ReadCollection(TCollection* collection);

  // The root of the current read operation (null outside ReadRootComponent).
  TComponent* Root() const { return root_; }

  // TFiler: called from a class's DefineProperties while a property name is being resolved.
  void DefineProperty(std::string_view name, ReadProc read, WriteProc write, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, BinaryReadProc read, BinaryWriteProc write,
                            bool hasData) override;

  // Deepest nesting of components inside components and of collections inside collection items
  // that a stream may have (see Reader.cpp for how it was chosen).
  static constexpr int kMaxDepth = 256;

private:
  friend void InitInheritedComponent(TComponent* instance, TClass stopClass);

  // Components that receive Loaded at the end of the read operation, in order, without repeats.
  // Only a component that existed before (the root, an inherited one) can come a second time, so
  // the set of members is built when the first of those comes after others; a read that only
  // makes new components never builds it.
  struct LoadedList {
    std::vector<TComponent*> Order;
    std::unordered_set<TComponent*> Members;
    bool Indexed = false; // Members holds every component of Order
    void Add(TComponent* component, bool made);
    bool Contains(TComponent* component);
    void Clear();
  };

  struct Fixup {
    TPersistent* Instance;
    const TPropInfo* Prop;
    std::string_view Path; // in the stream's bytes, which outlive the read
    bool Dropped = false;  // queued inside a collection item that has been replaced since
  };

  [[noreturn]] void RejectValue();
  bool IsIntegerTag(uint8_t tag) const { return tag == vaInt8 || tag == vaInt16 || tag == vaInt32; }
  static constexpr uint8_t kNoFrame = 0xFF;
  void SkipNested(uint8_t outer, uint8_t inner = kNoFrame);

  void ReadRootBody(TComponent* root, bool created);
  void Abandon(TComponent* root, bool created);
  void ReadComponentBody(TComponent* component);
  void ReadChild(TComponent* parent);
  TClass FindComponentClass(std::string_view name) const;
  void ReadPropertyPath(TPersistent* instance, std::string_view path);
  bool TryDefinedProperty(TPersistent* instance, std::string_view name);
  void ReadPropValue(TPersistent* instance, const TPropInfo& prop);
  void ReadSetValue(TPersistent* instance, const TPropInfo& prop);
  void ReadEventValue(TPersistent* instance, const TPropInfo& prop);
  void QueueFixup(TPersistent* instance, const TPropInfo& prop, std::string_view path);
  void DropFixupsInside(const TCollection* collection);
  void ResolveFixups();
  void DeliverLoaded();
  // `made`: the component was created by this reader, so it cannot be in the list yet.
  void AddLoaded(TComponent* component, bool made);

  // Every byte is read through the cursor, whose one bounds check raises EReadError "Stream
  // read error".
  ByteCursor in_;

  TComponent* root_ = nullptr;
  LoadedList ownLoaded_;
  LoadedList* loaded_ = &ownLoaded_;
  // A deque: it grows in small blocks, without moving what it holds or asking the system for one
  // ever larger block, so a stream with millions of references costs the same per reference.
  std::deque<Fixup> fixups_;
  // The references queued while a collection's items were read lie together in fixups_, nested
  // collections' among them. For each collection that has any, the range its last read queued,
  // so that reading the collection again drops them without looking at the others; and for the
  // collections being read now, where their range begins.
  struct FixupRange {
    size_t First = 0;
    size_t End = 0;
  };
  // The ranges in the order their collections ended. Most streams read no collection twice, so
  // the index by collection is built only at the first look-up (a collection that already has
  // items is read again) and kept from then on; until then a range costs one entry of a list.
  struct CollectionFixups {
    std::vector<std::pair<const TCollection*, FixupRange>> Ranges;
    std::unordered_map<const TCollection*, size_t> Index; // into Ranges, once Indexed
    bool Indexed = false;
    void Record(const TCollection* collection, FixupRange range);
    // The range the collection's last read queued, taken out; none is {0, 0}.
    FixupRange Take(const TCollection* collection);
    void Clear();
  };
  CollectionFixups fixupsInside_;
  std::vector<std::pair<const TCollection*, size_t>> openCollections_;
  // Classes of child records found so far, by the name as stored: a stream names the same few
  // classes again and again. Only found classes are kept; registering never takes one away.
  struct NameKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, TClass, NameKeyHash, std::equal_to<>> childClasses_;
  const std::pair<const std::string, TClass>* lastChildClass_ = nullptr; // an entry of it
  int depth_ = 0;

  // Defined-property lookup in progress.
  std::string_view pendingName_;
  bool pendingFound_ = false;
  ReadProc pendingRead_;
  BinaryReadProc pendingBinary_;
};

// Reads a component stream (binary or text form) into `instance`, or into a new instance of the
// class named in the stream when instance is null. Returns the root.
TComponent* ReadComponentFromBytes(std::span<const uint8_t> data, TComponent* instance);

// Reads into `instance` the RCDATA resources named like each class of its ancestry strictly
// below `stopClass` down to its own class, base classes first, as one read operation (Loaded
// once at the end). None found: EResNotFound "Resource %s not found" with the class name.
void InitInheritedComponent(TComponent* instance, TClass stopClass);

} // namespace tvx
