// Opening the tool's inputs and replacing its outputs without being led astray by what lies at
// a path: a FIFO nobody writes, a device, a folder, or a link planted where the output goes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace tvx::restool {

// An input opened for reading: a regular file or a pipe that has a writer. Anything else is
// refused when it is opened, without waiting: a folder, a device, a socket, a FIFO that nobody
// has opened for writing. The constructor throws EFOpenError with the reason.
class TInputFile {
public:
  explicit TInputFile(const std::filesystem::path& path);
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  // Up to `size` bytes; 0 at the end. EFOpenError "Cannot read file" on a failure.
  size_t Read(void* buffer, size_t size);

private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  char pending_ = 0; // the byte that told a pipe's writer was there
  bool hasPending_ = false;
#endif
};

// Writes `bytes` to a new file created exclusively (never an existing file or link) in the
// target's folder under a name of its own, then renames it over the target: the target is
// replaced whole or not at all, and a link at the target is replaced, never written through.
// EFCreateError on a failure, the temporary file removed.
void ReplaceFileContents(const std::filesystem::path& target, std::span<const uint8_t> bytes);

} // namespace tvx::restool
