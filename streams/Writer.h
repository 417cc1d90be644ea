// TWriter: writes components as a binary component stream into a byte vector. Used by the
// resource tool and by tests; the program itself only reads streams.
#pragma once

#include "rtl/Components.h"
#include "rtl/TypeInfo.h"
#include "streams/Colors.h"
#include "streams/ValueType.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

class TWriter : public TFiler {
public:
  // Appends to `out`, which must outlive the writer.
  explicit TWriter(std::vector<uint8_t>& out);
  ~TWriter() override;

  size_t Position() const { return out_.size(); }
  void Write(const void* buffer, size_t count);

  // --- Value primitives: each writes one value with its tag ---
  void WriteValue(TValueType tag);    // the tag alone
  void WriteInteger(int32_t value);   // smallest of vaInt8, vaInt16, vaInt32
  void WriteInt64(int64_t value);     // vaInt64 only outside the 32-bit range
  void WriteFloat(double value);      // vaExtended
  void WriteSingle(float value);      // vaSingle
  void WriteDouble(double value);     // vaDouble
  void WriteCurrency(int64_t scaled); // vaCurrency: the value times 10000
  void WriteDate(double value);       // vaDate
  // UTF-8 text with the tag chosen by size: vaUTF8String, vaString or vaLString when the UTF-8
  // form takes fewer than two bytes per UTF-16 code unit (by whether a byte is 0x80 or above,
  // then by length), else vaWString. The empty text is vaWString with count 0.
  void WriteString(std::string_view utf8);
  void WriteWideString(std::string_view utf8); // vaWString (UTF-16LE)
  void WriteUTF8String(std::string_view utf8); // vaUTF8String
  // vaIdent, except "False", "True", "nil" and "Null", which take vaFalse, vaTrue, vaNil, vaNull.
  void WriteIdent(std::string_view ident);
  void WriteBoolean(bool value);
  void WriteSet(std::span<const std::string> names); // vaSet, the names, an empty name
  void WriteBinary(std::span<const uint8_t> bytes);  // vaBinary, 4-byte length, bytes
  void WriteListBegin();                             // vaList
  void WriteListEnd();                               // vaNull
  // vaCollection; per item vaList, its properties, vaNull (no index); then vaNull.
  void WriteCollection(const TCollection& collection);
  // Short string without tag: length byte and at most 255 bytes (longer text is cut at the
  // last whole UTF-8 character that fits).
  void WriteStr(std::string_view s);
  void WriteSignature();
  // The prefix byte (0xF0 | flags) when a flag is set, and the child position with ffChildPos.
  void WritePrefix(TFilerFlags flags, int childPos = 0);

  // --- Components ---
  // Signature, then the root's record with its children.
  void WriteRootComponent(TComponent* root);
  // One component record: header, properties, end marker, children, end marker.
  void WriteComponent(TComponent* component);
  // The stored published properties of `instance` in declaration order, ancestors first, then
  // its defined properties; nested objects as "Path.Prop" records. No end marker.
  void WriteProperties(const TPersistent* instance);

  TComponent* Root() const { return root_; }

  // TFiler: records of defined properties, written while WriteProperties runs.
  void DefineProperty(std::string_view name, ReadProc read, WriteProc write, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, BinaryReadProc read, BinaryWriteProc write,
                            bool hasData) override;

private:
  template <class T> void WriteLE(T value);
  void WritePropertiesAt(const TPersistent* instance, const std::string& path);
  void WriteProperty(const TPersistent* instance, const TPropInfo& prop, const std::string& path);
  std::string ReferenceName(const TComponent* component) const;

  std::vector<uint8_t>& out_;
  TComponent* root_ = nullptr;
  std::string path_; // path prefix of the object whose defined properties are being written
};

// Writes `root` (signature and record) into a new byte vector.
std::vector<uint8_t> WriteComponentToBytes(TComponent* root);

} // namespace tvx
