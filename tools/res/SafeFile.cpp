#include "SafeFile.h"

#include "ResTool.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tvx::restool {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const fs::path& path, const char* reason) {
  throw EFOpenError(Format("Cannot open file \"%s\": %s", {path.string(), reason}));
}

[[noreturn]] void CannotOpen(const fs::path& path) {
  throw EFOpenError(Format("Cannot open file \"%s\"", {path.string()}));
}

[[noreturn]] void CannotRead(const fs::path& path) {
  throw EFOpenError(Format("Cannot read file \"%s\"", {path.string()}));
}

[[noreturn]] void CannotCreate(const fs::path& path) {
  throw EFCreateError(Format("Cannot create file \"%s\"", {path.string()}));
}

[[noreturn]] void CannotWrite(const fs::path& path) {
  throw EFCreateError(Format("Cannot write file \"%s\"", {path.string()}));
}

// The folder a new file beside `target` goes into.
fs::path FolderOf(const fs::path& target) {
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

} // namespace

#ifdef _WIN32

TInputFile::TInputFile(const fs::path& path) : path_(path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    Refuse(path, "it is a folder");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) CannotOpen(path);
  handle_ = h;
  DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    handle_ = nullptr;
    Refuse(path, "it is a folder");
  }
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    CloseHandle(h);
    handle_ = nullptr;
    Refuse(path, "it is a device, not a file");
  }
}

TInputFile::~TInputFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

size_t TInputFile::Read(void* buffer, size_t size) {
  DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0; // the writer closed its end
    CannotRead(path_);
  }
  return got;
}

void ReplaceFileContents(const fs::path& target, std::span<const uint8_t> bytes) {
  const fs::path folder = FolderOf(target);
  const std::wstring base = (folder / target.filename()).wstring();
  // A name of our own, created only if nothing (file or link) has it yet.
  static unsigned counter = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t suffix[40];
    swprintf(suffix, 40, L".%08lx%04x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
             (GetTickCount() + counter++) & 0xFFFF);
    temp = base + suffix;
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      CannotCreate(target);
  }
  if (h == INVALID_HANDLE_VALUE) CannotCreate(target);
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD n =
        static_cast<DWORD>(bytes.size() - done > 0x40000000 ? 0x40000000 : bytes.size() - done);
    DWORD written = 0;
    ok = WriteFile(h, bytes.data() + done, n, &written, nullptr) && written == n;
    done += written;
  }
  ok = FlushFileBuffers(h) && ok;
  ok = CloseHandle(h) && ok;
  if (!ok) {
    DeleteFileW(temp.c_str());
    CannotWrite(target);
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    CannotCreate(target);
  }
}

#else

TInputFile::TInputFile(const fs::path& path) : path_(path) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer, and a device
  // could wait for its line. What was opened is then looked at, not what the path named
  // before (it may have been replaced in between).
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) CannotOpen(path);
  fd_ = fd;
  struct stat st {};
  const char* refusal = nullptr;
  if (fstat(fd, &st) != 0)
    refusal = "its kind cannot be told";
  else if (S_ISDIR(st.st_mode))
    refusal = "it is a folder";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    refusal = "it is a device, not a file";
  else if (S_ISFIFO(st.st_mode)) {
    // A pipe is read only while it has a writer: with no data yet a read reports EAGAIN when
    // a writer holds the other end, and the end of the file when none does (a FIFO nobody has
    // opened for writing, which would otherwise be waited for without end).
    ssize_t n = read(fd, &pending_, 1);
    if (n == 1)
      hasPending_ = true;
    else if (n == 0)
      refusal = "it is a pipe that nobody writes";
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
      refusal = "it cannot be read";
  } else if (!S_ISREG(st.st_mode)) {
    refusal = "it is not a regular file or a pipe";
  }
  // The rest is read as usual: a pipe with a writer is waited for as long as it takes.
  if (!refusal && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = "it cannot be read";
  if (refusal) {
    close(fd);
    fd_ = -1;
    Refuse(path, refusal);
  }
}

TInputFile::~TInputFile() {
  if (fd_ >= 0) close(fd_);
}

size_t TInputFile::Read(void* buffer, size_t size) {
  if (size == 0) return 0;
  if (hasPending_) {
    *static_cast<char*>(buffer) = pending_;
    hasPending_ = false;
    return 1;
  }
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) CannotRead(path_);
  }
}

void ReplaceFileContents(const fs::path& target, std::span<const uint8_t> bytes) {
  // mkstemp creates the file with O_CREAT | O_EXCL: it fails on any name that exists, a link
  // included, and tries another.
  std::string temp = (FolderOf(target) / target.filename()).string() + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) CannotCreate(target);
  // mkstemp makes the file private (0600); the output gets the mode a new file gets.
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temp.c_str());
    CannotWrite(target);
  }
  // rename replaces the name: a link at the target is replaced, its destination untouched.
  if (rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    CannotCreate(target);
  }
}

#endif

} // namespace tvx::restool
