// The preview's file watch on Windows: a change-notification handle on each watched file's
// folder, waited on in the Win32 backend's wait. A notification says only that something in
// the folder changed: the watched files' write times and sizes tell whether one of them did.
#include "FileWatch.h"

#include "platform/win32/Win32Resources.h"
#include "platform/win32/Win32Watch.h"
#include "rtl/Resources.h"

#include <windows.h>

#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace tvx::preview {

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

} // namespace

struct TFileWatch::TImpl {
  std::function<void()> Changed;
  std::vector<HANDLE> Handles; // one per folder
  std::vector<fs::path> Folders;
  std::map<fs::path, TStamp> Files;

  void Close() {
    platform::win32::SetWatch({}, nullptr);
    for (HANDLE h : Handles)
      FindCloseChangeNotification(h);
    Handles.clear();
    Folders.clear();
  }

  void Arm() {
    std::vector<void*> handles(Handles.begin(), Handles.end());
    platform::win32::SetWatch(std::move(handles), [this](size_t i) { Fired(i); });
  }

  // handles[i] was signalled: re-armed, and `Changed` runs when a file of its folder changed.
  void Fired(size_t i) {
    if (i >= Handles.size()) return;
    if (!FindNextChangeNotification(Handles[i])) {
      // The folder is gone: its handle would stay signalled, so it leaves the wait.
      FindCloseChangeNotification(Handles[i]);
      Handles.erase(Handles.begin() + static_cast<std::ptrdiff_t>(i));
      Folders.erase(Folders.begin() + static_cast<std::ptrdiff_t>(i));
      Arm();
      Changed();
      return;
    }
    bool hit = false;
    for (auto& [file, stamp] : Files) {
      if (file.parent_path() != Folders[i]) continue;
      TStamp now = StampOf(file);
      if (now != stamp) {
        stamp = now;
        hit = true;
      }
    }
    if (hit) Changed();
  }
};

TFileWatch::TFileWatch(std::function<void()> changed) : Impl(std::make_unique<TImpl>()) {
  Impl->Changed = std::move(changed);
}

TFileWatch::~TFileWatch() {
  Impl->Close();
}

// A folder already watched keeps its handle, and a file already watched its stamp from the last
// notification: a save between that notification and this call (while the text was read) then
// still shows as a signalled handle and a changed stamp.
void TFileWatch::Watch(const std::vector<fs::path>& files) {
  std::map<fs::path, TStamp> stamps;
  std::set<fs::path> dirs;
  for (const fs::path& f : files) {
    auto known = Impl->Files.find(f);
    stamps[f] = known != Impl->Files.end() ? known->second : StampOf(f);
    dirs.insert(f.parent_path());
  }
  Impl->Files = std::move(stamps);
  std::vector<HANDLE> handles;
  std::vector<fs::path> folders;
  for (size_t i = 0; i < Impl->Handles.size(); ++i) {
    if (dirs.erase(Impl->Folders[i])) {
      handles.push_back(Impl->Handles[i]);
      folders.push_back(Impl->Folders[i]);
    } else {
      FindCloseChangeNotification(Impl->Handles[i]);
    }
  }
  for (const fs::path& d : dirs) {
    if (handles.size() == platform::win32::kMaxWatchHandles) break;
    HANDLE h = FindFirstChangeNotificationW(
        d.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME);
    if (h == INVALID_HANDLE_VALUE) continue;
    handles.push_back(h);
    folders.push_back(d);
  }
  Impl->Handles = std::move(handles);
  Impl->Folders = std::move(folders);
  Impl->Arm();
}

std::span<const uint8_t> FindProgramResource(int type, std::string_view name) {
  return platform::win32::FindModuleResource(type, name);
}

} // namespace tvx::preview
