// Waitable handles in the Win32 backend's wait: waited on in the same MsgWaitForMultipleObjectsEx
// as the message queue, so that a program can follow, say, change-notification handles without
// a thread or a timer. When handles[i] is signalled, `ready(i)` is called from the wait, between
// events, and the wait ends without an event; the function resets the handle (a change
// notification with FindNextChangeNotification). An empty list removes the watch. At most
// kMaxWatchHandles handles are waited on; the rest are ignored.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tvx::platform::win32 {

inline constexpr size_t kMaxWatchHandles = 63; // MAXIMUM_WAIT_OBJECTS less the message queue

void SetWatch(std::vector<void*> handles, std::function<void(size_t)> ready);

} // namespace tvx::platform::win32
