// The file watch of the Win32 backend: a change-notification handle on each watched file's
// folder, waited on in the backend's wait. A notification says only that something in the
// folder changed: the watched files' write times and sizes tell whether one of them did.
#include "Win32Platform.h"

#include "rtl/Exceptions.h"

#include <map>
#include <set>

namespace fs = std::filesystem;

namespace tvx::platform::win32 {

namespace {

struct TStamp {
  bool Exists = false;
  uint64_t WriteTime = 0;
  uint64_t Size = 0;
  bool operator==(const TStamp&) const = default;
};

TStamp StampOf(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &d)) return {};
  TStamp s;
  s.Exists = true;
  s.WriteTime =
      (uint64_t{d.ftLastWriteTime.dwHighDateTime} << 32) | d.ftLastWriteTime.dwLowDateTime;
  s.Size = (uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow;
  return s;
}

class Win32FileWatch : public FileWatch {
public:
  Win32FileWatch(Win32Platform& platform, std::function<void()> changed)
      : platform_(platform), changed_(std::move(changed)) {
    platform_.fileWatchLive = true;
  }
  ~Win32FileWatch() override {
    platform_.SetWatch({}, nullptr);
    for (HANDLE h : handles_)
      FindCloseChangeNotification(h);
    platform_.fileWatchLive = false;
  }
  Win32FileWatch(const Win32FileWatch&) = delete;
  Win32FileWatch& operator=(const Win32FileWatch&) = delete;

  // A folder already watched keeps its handle, and a file already watched its stamp from the
  // last notification: a save between that notification and this call (while the text was
  // read) then still shows as a signalled handle and a changed stamp.
  void SetFiles(const std::vector<fs::path>& files) override {
    std::map<fs::path, TStamp> stamps;
    std::set<fs::path> dirs;
    for (const fs::path& f : files) {
      auto known = files_.find(f);
      stamps[f] = known != files_.end() ? known->second : StampOf(f);
      dirs.insert(f.parent_path());
    }
    files_ = std::move(stamps);
    std::vector<HANDLE> handles;
    std::vector<fs::path> folders;
    for (size_t i = 0; i < handles_.size(); ++i) {
      if (dirs.erase(folders_[i])) {
        handles.push_back(handles_[i]);
        folders.push_back(folders_[i]);
      } else {
        FindCloseChangeNotification(handles_[i]);
      }
    }
    for (const fs::path& d : dirs) {
      if (handles.size() == kMaxWatchHandles) break;
      HANDLE h = FindFirstChangeNotificationW(
          d.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME);
      if (h == INVALID_HANDLE_VALUE) continue;
      handles.push_back(h);
      folders.push_back(d);
    }
    handles_ = std::move(handles);
    folders_ = std::move(folders);
    Arm();
  }

private:
  void Arm() {
    platform_.SetWatch(handles_, [this](size_t i) { Fired(i); });
  }

  // handles_[i] was signalled: re-armed, and `changed_` runs when a file of its folder changed.
  void Fired(size_t i) {
    if (i >= handles_.size()) return;
    if (!FindNextChangeNotification(handles_[i])) {
      // The folder is gone: its handle would stay signalled, so it leaves the wait.
      FindCloseChangeNotification(handles_[i]);
      handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(i));
      folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(i));
      Arm();
      changed_();
      return;
    }
    bool hit = false;
    for (auto& [file, stamp] : files_) {
      if (file.parent_path() != folders_[i]) continue;
      TStamp now = StampOf(file);
      if (now != stamp) {
        stamp = now;
        hit = true;
      }
    }
    if (hit) changed_();
  }

  Win32Platform& platform_;
  std::function<void()> changed_;
  std::vector<HANDLE> handles_; // one per folder
  std::vector<fs::path> folders_;
  std::map<fs::path, TStamp> files_;
};

} // namespace

std::unique_ptr<FileWatch> Win32Platform::WatchFiles(std::function<void()> changed) {
  if (fileWatchLive) throw Exception("A file watch is already active");
  return std::make_unique<Win32FileWatch>(*this, std::move(changed));
}

} // namespace tvx::platform::win32
