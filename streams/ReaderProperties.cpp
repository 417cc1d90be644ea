// TReader, the properties: property records and their paths, the properties a class defines
// for itself, and a published property's value by its kind (events bound to the root's methods
// among them).
#include "streams/Reader.h"

#include "rtl/Names.h"

#include <string>
#include <vector>

namespace tvx {

void TReader::ReadProperties(TPersistent* instance) {
  while (!EndOfList())
    ReadProperty(instance);
  in_.Take(1);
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

  const uint8_t tag = in_.PeekU8();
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
      in_.Take(1);
      if (prop.SetObj) prop.SetObj(*obj, nullptr);
      return;
    }
    if (tag == vaIdent) {
      in_.Take(1);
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
  case TTypeKind::Method:
    ReadEventValue(obj, prop);
    return;
  default:
    // Variant properties are not read.
    RejectValue();
  }
}

void TReader::ReadSetValue(TPersistent* obj, const TPropInfo& prop) {
  if (in_.PeekU8() != vaSet) RejectValue();
  in_.Take(1);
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

// An event: nil unbinds it; an identifier names a handler method of the root's class with the
// argument list the event takes. Any other name or value is refused.
void TReader::ReadEventValue(TPersistent* obj, const TPropInfo& prop) {
  const uint8_t tag = in_.PeekU8();
  if (!prop.SetMethod || (tag != vaNil && tag != vaIdent)) RejectValue();
  if (tag == vaNil) {
    in_.Take(1);
    prop.SetMethod(*obj, {});
    return;
  }
  const std::string name = ReadIdent();
  const TMethodInfo* method = root_ ? root_->ClassType()->FindMethod(name) : nullptr;
  if (!method || !prop.Signature || method->Signature != *prop.Signature)
    throw EReadError(msg::InvalidPropertyValue);
  prop.SetMethod(*obj, TMethod{root_, method});
}

} // namespace tvx
