// Follows saves of a set of files from inside the window system backend's wait: no thread, no
// timer, no wake-up while nothing changes. On Linux one inotify descriptor in the SDL backend's
// poll() (FileWatchInotify.cpp); on Windows one change-notification handle per folder in the
// Win32 backend's MsgWaitForMultipleObjectsEx (FileWatchWin32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tvx::preview {

class TFileWatch {
public:
  // Hooks the watch into the backend's wait (the application is initialised). `changed` runs
  // from the wait when a watched file was saved: written in place, or a new file created or
  // renamed over it.
  explicit TFileWatch(std::function<void()> changed);
  ~TFileWatch();
  TFileWatch(const TFileWatch&) = delete;
  TFileWatch& operator=(const TFileWatch&) = delete;

  // Replaces the watched set.
  void Watch(const std::vector<std::filesystem::path>& files);

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// The program's own resources (the default styles): the generated table on Linux, the
// executable's resource section on Windows.
std::span<const uint8_t> FindProgramResource(int type, std::string_view name);

} // namespace tvx::preview
