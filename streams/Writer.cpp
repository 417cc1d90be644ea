/*
 * Turns a component tree into a tagged little-endian byte stream, appended to the caller's vector.
 * WriteComponent recurses through the children; for each component WriteProperty either skips a
 * property or writes its name and one tagged value, and the object's DefineProperties then adds
 * records through the same writer. Two fields carry context: root_ decides how references are
 * named and which handlers are kept, path_ prefixes the names of defined properties. Lists carry
 * no counts, so the end markers must stand in their exact places.
 */
#include "streams/Writer.h"

#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "rtl/Utf.h"
#include "streams/Extended.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tvx {

namespace {

// Length of the longest prefix of at most `limit` bytes that ends on a character boundary.
size_t CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s.size();
  size_t n = limit;
  // s[n] is the first byte to be dropped. While it is a continuation byte the cut would split a
  // character, so it moves back: with a two-byte character at 254 and limit 255, n ends at 254.
  while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
    --n;
  return n;
}

int32_t CheckedLength(size_t n) {
  if (n > size_t(std::numeric_limits<int32_t>::max()))
    throw EFilerError("Value too large for a component stream");
  return int32_t(n);
}

} // namespace

TWriter::TWriter(std::vector<uint8_t>& out) : out_(out) {
  EnsureStreamingRegistered();
}

TWriter::~TWriter() = default;

// buffer must not point into out_, since a vector cannot insert a range of its own elements.
void TWriter::Write(const void* buffer, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  out_.insert(out_.end(), p, p + count);
}

template <class T> void TWriter::WriteLE(T value) {
  using U = std::make_unsigned_t<T>;
  // Shifting an unsigned copy gives the same bytes on each host: int16_t -2 becomes 0xFFFE and
  // goes out as FE FF.
  U v = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out_.push_back(uint8_t(v & 0xFF));
    v = U(uint64_t(v) >> 8);
  }
}

void TWriter::WriteValue(TValueType tag) {
  out_.push_back(tag);
}

// The tag tells a reader the width: 127 takes vaInt8 and one byte, 128 takes vaInt16 and the bytes
// 80 00.
void TWriter::WriteInteger(int32_t value) {
  if (value >= -128 && value <= 127) {
    WriteValue(vaInt8);
    WriteLE<int8_t>(int8_t(value));
  } else if (value >= -32768 && value <= 32767) {
    WriteValue(vaInt16);
    WriteLE<int16_t>(int16_t(value));
  } else {
    WriteValue(vaInt32);
    WriteLE<int32_t>(value);
  }
}

void TWriter::WriteInt64(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    WriteInteger(int32_t(value));
    return;
  }
  WriteValue(vaInt64);
  WriteLE<int64_t>(value);
}

void TWriter::WriteFloat(double value) {
  WriteValue(vaExtended);
  const TExtendedBytes bytes = DoubleToExtended(value);
  Write(bytes.data(), bytes.size());
}

void TWriter::WriteSingle(float value) {
  WriteValue(vaSingle);
  WriteLE<uint32_t>(std::bit_cast<uint32_t>(value));
}

void TWriter::WriteDouble(double value) {
  WriteValue(vaDouble);
  WriteLE<uint64_t>(std::bit_cast<uint64_t>(value));
}

void TWriter::WriteCurrency(int64_t scaled) {
  WriteValue(vaCurrency);
  WriteLE<int64_t>(scaled);
}

void TWriter::WriteDate(double value) {
  WriteValue(vaDate);
  WriteLE<uint64_t>(std::bit_cast<uint64_t>(value));
}

void TWriter::WriteString(std::string_view utf8) {
  // Sanitized first, as the size comparison and the ASCII test must see the text that is really
  // written. "abc" has 3 bytes against 6 and gets vaString, "aé" 3 against 4 and gets
  // vaUTF8String, "é" 2 against 2 and goes out as vaWString.
  const std::string text = SanitizeUtf8(utf8);
  const size_t units = Utf16Length(text);
  if (text.size() < 2 * units) {
    // vaString and vaLString hold Windows-1252 text, which agrees with UTF-8 only below 0x80.
    bool ascii = true;
    for (char c : text)
      if (uint8_t(c) >= 0x80) {
        ascii = false;
        break;
      }
    if (!ascii) {
      WriteUTF8String(text);
    } else if (text.size() <= 255) {
      WriteValue(vaString);
      out_.push_back(uint8_t(text.size()));
      Write(text.data(), text.size());
    } else {
      WriteValue(vaLString);
      WriteLE<int32_t>(CheckedLength(text.size()));
      Write(text.data(), text.size());
    }
    return;
  }
  WriteWideString(text);
}

void TWriter::WriteWideString(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  WriteValue(vaWString);
  WriteLE<int32_t>(CheckedLength(units.size()));
  for (char16_t u : units)
    WriteLE<uint16_t>(uint16_t(u));
}

void TWriter::WriteUTF8String(std::string_view utf8) {
  WriteValue(vaUTF8String);
  WriteLE<int32_t>(CheckedLength(utf8.size()));
  Write(utf8.data(), utf8.size());
}

void TWriter::WriteIdent(std::string_view ident) {
  if (SameText(ident, "False")) {
    WriteValue(vaFalse);
  } else if (SameText(ident, "True")) {
    WriteValue(vaTrue);
  } else if (SameText(ident, "nil")) {
    WriteValue(vaNil);
  } else if (SameText(ident, "Null")) {
    WriteValue(vaNull);
  } else {
    WriteValue(vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteBoolean(bool value) {
  WriteValue(value ? vaTrue : vaFalse);
}

// An empty name would end the set early, so it is left out; the closing one is written last.
void TWriter::WriteSet(std::span<const std::string> names) {
  WriteValue(vaSet);
  for (const std::string& n : names)
    if (!n.empty()) WriteStr(n);
  WriteStr("");
}

void TWriter::WriteBinary(std::span<const uint8_t> bytes) {
  WriteValue(vaBinary);
  WriteLE<int32_t>(CheckedLength(bytes.size()));
  Write(bytes.data(), bytes.size());
}

void TWriter::WriteListBegin() {
  WriteValue(vaList);
}

void TWriter::WriteListEnd() {
  WriteValue(vaNull);
}

void TWriter::WriteCollection(const TCollection& collection) {
  WriteValue(vaCollection);
  for (int i = 0; i < collection.Count(); ++i) {
    // Each item is closed by its own vaNull, and one more ends the collection, so an empty
    // collection is just its tag and that marker.
    WriteListBegin();
    WriteProperties(collection.Items(i));
    WriteListEnd();
  }
  WriteListEnd();
}

void TWriter::WriteStr(std::string_view s) {
  const size_t n = CutUtf8(s, 255);
  out_.push_back(uint8_t(n));
  Write(s.data(), n);
}

void TWriter::WriteSignature() {
  Write(kStreamSignature, sizeof kStreamSignature);
}

void TWriter::WritePrefix(TFilerFlags flags, int childPos) {
  // Keeps the flags inside the low four bits, so the marker stays intact. ffChildPos with position
  // 3 gives F2 02 03.
  flags &= 0x0F;
  if (!flags) return;
  out_.push_back(uint8_t(kPrefixMarker | flags));
  if (flags & ffChildPos) WriteInteger(childPos);
}

void TWriter::WriteRootComponent(TComponent* root) {
  root_ = root;
  WriteSignature();
  WriteComponent(root);
  root_ = nullptr;
}

void TWriter::WriteComponent(TComponent* component) {
  TComponent* savedRoot = root_;
  if (!root_) root_ = component;
  // A record starts with the class name's length byte: 0 would end the list of children and
  // 0xF0 or more would be taken for a prefix, so neither can be written.
  const std::string& className = component->ClassName();
  if (className.empty()) throw EWriteError("Cannot write a component whose class name is empty");
  if (className.size() >= kPrefixMarker)
    throw EWriteError(Format("Cannot write the class name %s: it is longer than 239 bytes",
                             {className.substr(0, 32) + "..."}));
  component->SetState(csWriting);
  try {
    // The order is fixed: class name, name, properties, vaNull, children, vaNull. A component that
    // writes no properties and no children therefore ends in two zero bytes.
    WriteStr(className);
    WriteStr(component->Name());
    WriteProperties(component);
    WriteListEnd();
    component->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
    WriteListEnd();
  } catch (...) {
    component->ClearState(csWriting);
    root_ = savedRoot;
    throw;
  }
  component->ClearState(csWriting);
  root_ = savedRoot;
}

void TWriter::WriteProperties(const TPersistent* instance) {
  WritePropertiesAt(instance, "");
}

void TWriter::WritePropertiesAt(const TPersistent* instance, const std::string& path) {
  for (const TPropInfo* prop : instance->ClassType()->AllProps())
    WriteProperty(instance, *prop, path);
  // DefineProperties takes a non-const filer target; it only reports names and routines.
  const std::string saved = path_;
  // A write routine may itself write a collection, whose items come through here with an empty
  // path, so the outer prefix has to be restored for the records that follow.
  path_ = path;
  try {
    const_cast<TPersistent*>(instance)->DefineProperties(*this);
  } catch (...) {
    path_ = saved;
    throw;
  }
  path_ = saved;
}

std::string TWriter::ReferenceName(const TComponent* component) const {
  // The names from the root's own component down to the referenced one, joined by full stops:
  // the reader resolves such a path through the owned components.
  std::string name = component->Name();
  // Edit1 owned by Frame1 owned by the root gives Frame1.Edit1. An unnamed owner leaves no usable
  // path, and one without an owner of its own means the chain does not pass through root_; the
  // bare name is used then.
  for (const TComponent* o = component->Owner(); o && o != root_; o = o->Owner()) {
    if (o->Name().empty() || !o->Owner()) return component->Name();
    name = o->Name() + "." + name;
  }
  return name;
}

void TWriter::WriteProperty(const TPersistent* instance, const TPropInfo& prop,
                            const std::string& path) {
  // A name commits the stream to a value, so each reason to skip the property is checked before
  // its name is written.
  if (!prop.IsStored(*instance)) return;
  const std::string name = path + prop.Name;
  const TTypeInfo& type = *prop.Type;
  switch (type.Kind) {
  case TTypeKind::Integer:
  case TTypeKind::Char:
  case TTypeKind::Enumeration:
  case TTypeKind::Set:
  case TTypeKind::Int64: {
    if (!prop.GetOrd || !prop.SetOrd) return;
    const int64_t value = prop.GetOrd(*instance);
    if (prop.HasDefault && value == prop.Default) return;
    WriteStr(name);
    if (type.Kind == TTypeKind::Integer) {
      std::string ident;
      const TIntToIdent* map = FindIntToIdent(&type);
      if (map && (*map)(value, ident))
        WriteIdent(ident);
      else
        WriteInteger(int32_t(value));
    } else if (type.Kind == TTypeKind::Int64) {
      WriteInt64(value);
    } else if (type.Kind == TTypeKind::Char) {
      const std::u16string unit(1, char16_t(value));
      WriteString(Utf16ToUtf8(unit));
    } else if (type.Kind == TTypeKind::Enumeration) {
      WriteIdent(type.NameOf(value));
    } else {
      std::vector<std::string> names;
      // Bit n stands for element n, so 5 yields the names of elements 0 and 2. Without an element
      // type the names are empty and WriteSet drops them.
      for (int bit = 0; bit < 32; ++bit)
        if (uint64_t(value) & (uint64_t(1) << bit))
          names.push_back(type.ElemType ? type.ElemType->NameOf(bit) : std::string());
      WriteSet(names);
    }
    return;
  }
  case TTypeKind::Float: {
    if (!prop.GetFloat || !prop.SetFloat) return;
    const double value = prop.GetFloat(*instance);
    // For floats the flag alone counts: Default is not consulted, and only zero is left out.
    if (prop.HasDefault && value == 0) return;
    WriteStr(name);
    WriteFloat(value);
    return;
  }
  case TTypeKind::String: {
    if (!prop.GetStr || !prop.SetStr) return;
    const std::string value = prop.GetStr(*instance);
    if (value.empty()) return;
    WriteStr(name);
    WriteString(value);
    return;
  }
  case TTypeKind::Class:
  case TTypeKind::Interface: {
    if (!prop.GetObj) return;
    const TPersistent* value = prop.GetObj(*instance);
    if (!value) return;
    const auto* component = dynamic_cast<const TComponent*>(value);
    // A subcomponent does not count as a reference and goes on to the cases below, where its own
    // properties can be written.
    if (component && !component->IsSubComponent()) {
      // A reference: only meaningful when it can be assigned back.
      if (!prop.SetObj || component->Name().empty()) return;
      WriteStr(name);
      WriteIdent(ReferenceName(component));
      return;
    }
    if (type.Kind == TTypeKind::Interface) return;
    if (const auto* collection = dynamic_cast<const TCollection*>(value)) {
      // Read back only through a writable property; an empty value would change nothing.
      if (!prop.SetObj || collection->Count() == 0) return;
      WriteStr(name);
      WriteCollection(*collection);
      return;
    }
    // No setter is needed: the nested object's properties appear as records of their own, such as
    // Font.Size, with the path growing at each level.
    WritePropertiesAt(value, name + ".");
    return;
  }
  case TTypeKind::Method: {
    // A bound handler is stored by its method's name, when the method is the root's: only then
    // can a reader of this stream bind it again (a copy of a part of a form, such as a control
    // cloned on its own, leaves its form's handlers out).
    if (!prop.GetMethod || !prop.SetMethod) return;
    const TMethod m = prop.GetMethod(*instance);
    if (!m || m.Data != root_) return;
    WriteStr(name);
    WriteIdent(m.Info->Name);
    return;
  }
  default:
    return; // variant properties are not stored
  }
}

void TWriter::DefineProperty(std::string_view name, ReadProc read, WriteProc write, bool hasData) {
  if (!hasData || !write) return;
  WriteStr(path_ + std::string(name));
  // The routine has to put out exactly one value, since the name just written announces it.
  write(*this);
}

void TWriter::DefineBinaryProperty(std::string_view name, BinaryReadProc read,
                                   BinaryWriteProc write, bool hasData) {
  if (!hasData || !write) return;
  // Collected in a buffer first, because the length stands in front of the bytes.
  std::vector<uint8_t> bytes;
  write(bytes);
  WriteStr(path_ + std::string(name));
  WriteBinary(bytes);
}

std::vector<uint8_t> WriteComponentToBytes(TComponent* root) {
  std::vector<uint8_t> out;
  TWriter writer(out);
  writer.WriteRootComponent(root);
  return out;
}

} // namespace tvx
