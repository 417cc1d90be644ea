// The threads of the UI Automation bridge. The framework runs on one thread (the windows'
// thread, a single-threaded apartment); every provider method runs its body there.
//
// The providers do not ask UI Automation for COM's threading (a core that honours it anyway
// marshals to the window's thread), and a core that calls from its own threads, as Wine's does,
// is served here: the call is sent to the windows' thread through a message-only window, and
// that thread runs it the next time it takes messages (also while it waits in a SendMessage of
// its own, so a core that calls back while the thread waits on it does not deadlock).
#include "UiaInternal.h"

namespace tvx::platform::win32 {

namespace {

// The thread that runs the framework and the message-only window on it that runs calls
// arriving on other threads. Set on the windows' thread, read on any.
std::atomic<DWORD> uiThread{0};
std::atomic<HWND> callWindow{nullptr};
constexpr UINT kWmRunCall = WM_APP + 0x5A;

LRESULT CALLBACK CallWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWmRunCall) {
    auto* call = reinterpret_cast<CrossThreadCall*>(lParam);
    return call->run(call->body);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

void MakeCallWindow() {
  if (callWindow) return;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = CallWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TvxAutomationCalls";
  RegisterClassExW(&wc);
  uiThread = GetCurrentThreadId();
  callWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
}

void EndCallWindow() {
  if (HWND window = callWindow.exchange(nullptr)) DestroyWindow(window);
}

bool OnWindowsThread() {
  return !uiThread || GetCurrentThreadId() == uiThread;
}

HRESULT SendToWindowsThread(CrossThreadCall& call) {
  HWND target = callWindow;
  if (!target) return uia::kElementNotAvailable;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(target, kWmRunCall, 0, reinterpret_cast<LPARAM>(&call), SMTO_NORMAL,
                           30000, &result))
    return uia::kElementNotAvailable;
  return static_cast<HRESULT>(result);
}

// Wine's core serves each client from a thread of its own in the multithreaded apartment,
// started at the first request and ended when the client has let go of every element. Without
// another holder, the apartment then ends inside the call that released the last element, on
// COM's own call thread, and on Wine that thread waits for its own call to finish while holding
// the lock that the next request's thread needs: the program stops answering for good. Held
// here, the apartment never ends inside a call. It is not given back: the calls it protects may
// come until the process is gone. Before Windows 8 the function does not exist, and nothing is
// held.
void KeepMultithreadedApartment() {
  using IncrementFn = HRESULT(WINAPI*)(void** cookie);
  HMODULE ole = GetModuleHandleW(L"ole32.dll"); // linked: the windows' thread uses COM
  if (!ole) return;
  auto increment = reinterpret_cast<IncrementFn>(
      reinterpret_cast<void*>(GetProcAddress(ole, "CoIncrementMTAUsage")));
  static void* cookie = nullptr;
  if (increment && !cookie) increment(&cookie);
}

} // namespace tvx::platform::win32
