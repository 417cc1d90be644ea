// The pieces of tolvanex-res that do not need the program's classes: reading inputs of any
// form, compiling text, building and showing style containers.
#pragma once

#include "rtl/Exceptions.h"
#include "streams/StreamForm.h"
#include "streams/TextForm.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tvx::restool {

TVX_EXCEPTION_CLASS(EFOpenError, EStreamError)
TVX_EXCEPTION_CLASS(EFCreateError, EStreamError)

// Largest input file the tool reads.
inline constexpr size_t kMaxInputSize = size_t{256} << 20;

// The whole file; EFOpenError when it cannot be opened or read or is too large, and at once
// when it is no regular file or pipe with a writer (TInputFile).
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Writes the file through a new temporary file next to it, renamed over it, so that a failure
// leaves no partial output and a link in the way is never written through
// (ReplaceFileContents).
void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// A component stream in binary form from a binary or text input; a binary input is checked to be
// one complete stream. File references in text are looked up relative to `baseDir`, then in
// `includeDirs`.
std::vector<uint8_t> StreamFromInput(std::span<const uint8_t> bytes,
                                     const std::filesystem::path& baseDir,
                                     const std::vector<std::filesystem::path>& includeDirs);

// The value of the root's "StyleName" property record, read without creating objects.
// EReadError when the root has none.
std::string StyleNameOf(std::span<const uint8_t> stream);

// An indexed container ("FMX_STYLE 2.5") of the bodies, in the order given, each named by its
// root's StyleName.
std::vector<uint8_t> BuildContainer(const std::vector<std::vector<uint8_t>>& bodies);

// Any input shown as text: a stream as its text form; a container as its signature and its
// entries in index order, each with its index name and its root as text.
std::string Dump(std::span<const uint8_t> bytes, const TTextFileLoader& loader);

} // namespace tvx::restool
