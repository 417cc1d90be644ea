// Colour identifiers of component streams: the named-colour table and the "x" + hex form, and
// their registration as the identifier mapping of the colour type.
#pragma once

#include "rtl/Types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tvx {

struct TColorName {
  const char* Name; // "claAliceblue" ... "claNull"
  TAlphaColor Value;
};

// The 148 named colours: the 147 SVG 1.1 colour keywords in alphabetical order, each as "cla"
// followed by the keyword with a capital first letter (opaque), then "claNull" (0).
std::span<const TColorName> ColorNames();

// Colour of an identifier: "x" + hexadecimal digits (low 32 bits; not hexadecimal: EConvertError
// "'$<rest>' is not a valid integer value"), else a table name ignoring case, else the short
// form without the "a" after the first two letters (identifiers longer than 3 characters).
// Returns nothing when no form matches.
std::optional<TAlphaColor> IdentToAlphaColor(std::string_view ident);

// Like IdentToAlphaColor, but an identifier that matches no form raises EReadError
// "Invalid property value".
TAlphaColor StringToAlphaColor(std::string_view ident);

// The identifier a writer stores: the first table name with that value, else "x" followed by
// exactly eight upper-case hexadecimal digits.
std::string AlphaColorToIdent(TAlphaColor color);

// Registers what streaming needs in the runtime registries: the two conversions above as the
// identifier mapping of types::AlphaColor. Idempotent; the constructors of TReader and TWriter
// call it, so it is in place whenever a stream is read or written (a static initialiser in a
// static library would be dropped by the linker when nothing else refers to its object file).
void EnsureStreamingRegistered();

} // namespace tvx
