// The preview's file watch on Linux: one inotify descriptor, polled in the SDL backend's wait.
#include "FileWatch.h"

#include "platform/sdl/SdlWatch.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"

#include <map>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tvx::preview {

struct TFileWatch::TImpl {
  std::function<void()> Changed;
  int Fd = -1;
  std::map<int, fs::path> Dirs; // watch descriptor -> folder
  std::set<fs::path> Files;     // the files whose saves count

  // Reads what the descriptor holds; true when a watched file was among the names.
  bool Drain() {
    bool hit = false;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t n = read(Fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        auto dir = Dirs.find(e->wd);
        if (dir == Dirs.end() || e->len == 0) continue;
        if (Files.count(dir->second / e->name)) hit = true;
      }
    }
    return hit;
  }
};

TFileWatch::TFileWatch(std::function<void()> changed) : Impl(std::make_unique<TImpl>()) {
  Impl->Changed = std::move(changed);
  Impl->Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Impl->Fd < 0) throw Exception("inotify is not available");
  TImpl* impl = Impl.get();
  platform::sdl::SetWatch(Impl->Fd, [impl] {
    if (impl->Drain()) impl->Changed();
  });
}

TFileWatch::~TFileWatch() {
  platform::sdl::SetWatch(-1, nullptr);
  close(Impl->Fd);
}

// Watches the folders of `files` for files written in place (closed after writing) and for
// files renamed or created over them: an editor's save either way. A folder already watched
// keeps its watch, so that a save while the text was read is still in the queue.
void TFileWatch::Watch(const std::vector<fs::path>& files) {
  std::set<fs::path> dirs;
  Impl->Files.clear();
  for (const fs::path& f : files) {
    Impl->Files.insert(f);
    dirs.insert(f.parent_path());
  }
  for (auto it = Impl->Dirs.begin(); it != Impl->Dirs.end();) {
    if (dirs.count(it->second)) {
      ++it;
    } else {
      inotify_rm_watch(Impl->Fd, it->first);
      it = Impl->Dirs.erase(it);
    }
  }
  for (const fs::path& d : dirs) {
    // A folder watched already gives its own descriptor back.
    int wd = inotify_add_watch(Impl->Fd, d.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    if (wd >= 0) Impl->Dirs[wd] = d;
  }
}

std::span<const uint8_t> FindProgramResource(int type, std::string_view name) {
  return FindEmbeddedResource(type, name);
}

} // namespace tvx::preview
