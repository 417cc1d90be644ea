// One more descriptor in the SDL backend's wait: polled for reading in the same poll() as the X
// connection, so that a program can follow, say, an inotify descriptor without a thread or a
// timer. `ready` is called inside the wait when it is readable; -1 removes the watch.
#pragma once

#include <functional>

namespace tvx::platform::sdl {

void SetWatch(int fd, std::function<void()> ready);

} // namespace tvx::platform::sdl
