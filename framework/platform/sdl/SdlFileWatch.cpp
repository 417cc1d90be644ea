// The file watch of the SDL backend: one inotify descriptor on the watched files' folders,
// polled in the backend's own wait beside the X connection.
#include "SdlPlatform.h"

#include "rtl/Exceptions.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <set>

namespace fs = std::filesystem;

namespace tvx::platform::sdl {

namespace {

class SdlFileWatch : public FileWatch {
public:
  SdlFileWatch(SdlPlatform& platform, std::function<void()> changed)
      : platform_(platform), changed_(std::move(changed)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw Exception("inotify is not available");
    platform_.SetWatch(fd_, [this] {
      if (Drain()) changed_();
    });
  }
  ~SdlFileWatch() override {
    platform_.SetWatch(-1, nullptr);
    close(fd_);
  }
  SdlFileWatch(const SdlFileWatch&) = delete;
  SdlFileWatch& operator=(const SdlFileWatch&) = delete;

  // Watches the folders of `files` for files written in place (closed after writing) and for
  // files renamed or created over them: an editor's save either way. A folder already watched
  // keeps its watch, so that a save while the text was read is still in the queue.
  void SetFiles(const std::vector<fs::path>& files) override {
    std::set<fs::path> dirs;
    files_.clear();
    for (const fs::path& f : files) {
      files_.insert(f);
      dirs.insert(f.parent_path());
    }
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (dirs.count(it->second)) {
        ++it;
      } else {
        inotify_rm_watch(fd_, it->first);
        it = dirs_.erase(it);
      }
    }
    for (const fs::path& d : dirs) {
      // A folder watched already gives its own descriptor back.
      int wd = inotify_add_watch(fd_, d.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
      if (wd >= 0) dirs_[wd] = d;
    }
  }

private:
  // Reads what the descriptor holds; true when a watched file was among the names.
  bool Drain() {
    bool hit = false;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        auto dir = dirs_.find(e->wd);
        if (dir == dirs_.end() || e->len == 0) continue;
        if (files_.count(dir->second / e->name)) hit = true;
      }
    }
    return hit;
  }

  SdlPlatform& platform_;
  std::function<void()> changed_;
  int fd_ = -1;
  std::map<int, fs::path> dirs_; // watch descriptor -> folder
  std::set<fs::path> files_;     // the files whose saves count
};

} // namespace

std::unique_ptr<FileWatch> SdlPlatform::WatchFiles(std::function<void()> changed) {
  if (HasWatch()) throw Exception("A file watch is already active");
  return std::make_unique<SdlFileWatch>(*this, std::move(changed));
}

} // namespace tvx::platform::sdl
