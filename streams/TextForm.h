// The text form of component streams: a readable, line-oriented notation that says everything
// the binary form says, value tags included, so that binary -> text -> binary gives the same
// bytes for every stream our writer produces. The grammar is described in docs/text-form.md.
//
//   object TForm1 Form1
//     Caption = "Form1"
//     Position.X = 160.0
//     object TEdit Edit1
//       TabOrder = 0
//     end
//   end
#pragma once

#include "rtl/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// A fault in the text form. The message names the line and column where it was found.
TVX_EXCEPTION_CLASS(EParserError, Exception)

// Supplies the bytes of a binary value written as file("name"). It raises an exception (of any
// framework class) when the file cannot be had.
using TTextFileLoader = std::function<std::vector<uint8_t>(std::string_view name)>;

// Limits that keep a hostile text from exhausting the stack or the memory.
inline constexpr size_t kMaxTextFormSize = size_t{256} << 20; // bytes of text accepted
inline constexpr size_t kMaxTextFormOutput = size_t{1} << 30; // bytes of stream produced
// Nested objects, lists and collections, the root included: the root and the 256 levels below
// it that the reader takes, so that every stream the reader takes can be shown as text.
inline constexpr int kMaxTextFormDepth = 257;

// Converts the text form to a binary component stream ("TPF0" and the root record). File
// references are resolved by `loadFile`; without one they are refused. Faults in the text raise
// EParserError ("Line 3, column 9: ..."); a failure of the loader becomes one too, naming the
// line of the reference.
std::vector<uint8_t> TextToBinary(std::string_view text, const TTextFileLoader& loadFile = {});

// Converts a binary component stream to the text form. Binary values are written inline, in
// hexadecimal. Bytes after the root record are not examined (a trailing comment counts them).
// A broken stream raises EReadError with the reader's messages ("Invalid stream format",
// "Stream read error", "Invalid property value", "Stream nested too deeply").
std::string BinaryToText(std::span<const uint8_t> bytes);

// A loader that looks each name up first relative to `baseDir`, then in each of `searchDirs`.
// Names are relative paths (absolute ones are refused); a file larger than `maxSize` bytes is
// refused. Failures raise EParserError.
TTextFileLoader MakeDirectoryLoader(std::filesystem::path baseDir,
                                    std::vector<std::filesystem::path> searchDirs = {},
                                    size_t maxSize = size_t{256} << 20);

} // namespace tvx
