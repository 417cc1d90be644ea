// Under Wine only: the interfaces of the automation core's objects stay registered for good,
// because ending a registration can freeze the program's COM (docs/wine-uia-freeze.md has the
// backtrace). This is the one place in the program that starts a thread.
//
// Why a thread: the objects that keep the registrations must be marshalled in the
// multithreaded apartment, the apartment held open until the process ends (UiaThreading.cpp),
// so that they are never released: objects marshalled in an apartment go when it ends. Code
// acts in an apartment only from a thread that has joined it, and a thread's apartment is
// fixed once it has joined one: the windows' thread is a single-threaded apartment and cannot
// enter the multithreaded one. No COM call runs code there on another thread's behalf, so a
// thread of its own is the only way.
//
// The thread runs once per process, under Wine only, when a client first asks a window for
// UI Automation (the core is loaded then). It joins the multithreaded apartment, marshals one
// static object per interface, leaves the apartment (which stays: its use is held) and ends.
// It touches nothing of the framework, no window and no state of the windows' thread: only
// that static object, which has no state, and COM. The windows' thread waits for it, for at
// most five seconds; it needs nothing from the windows' thread, so the wait cannot deadlock.
#include "UiaInternal.h"

namespace tvx::platform::win32 {

namespace {

// Wine's RPC runtime can leave the program's COM stuck for good at the moment a client lets go
// of the last object of one interface. Ending that interface's registration
// (RpcServerUnregisterIf, waiting for its calls to complete) marks it deleted and then makes the
// event it waits on; the thread finishing the interface's last call (its reply already sent, so
// the client has moved on to the release) counts the call down without a lock, and when it does
// so between those two steps it sees no event, frees the registration and signals nothing. The
// releasing thread then waits forever, holding COM's registration lock, and every later client
// call waits behind it. Wine's automation core serves a client through two interfaces of its own
// (the node and the provider behind it); a client reading a fresh start releases the last object
// of each right after calling it, which hit this about once in a few hundred starts.
//
// The registration of an interface ends only when its last object is released. So, under Wine,
// one object of each of those interfaces is marshalled here once, table-strong, in the
// multithreaded apartment (held open for good), and never released: the registrations never
// end, and the race cannot happen. Nobody is given the marshalled data, so the object is never
// called. On Windows the interfaces do not exist and nothing is done.
class RegistrationPin final : public IUnknown {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != kWineUiaProvider && iid != kWineUiaNode) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  // A static object: the counts do not matter.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The interfaces of Wine's automation core that cross to a client (its node and provider).
  static constexpr GUID kWineUiaProvider = {
      0x57865755, 0x6c05, 0x4522, {0x98, 0xdf, 0x4c, 0xa6, 0x58, 0xb7, 0x68, 0xef}};
  static constexpr GUID kWineUiaNode = {
      0xbccb6799, 0xd831, 0x4057, {0xbd, 0x50, 0x64, 0x25, 0x82, 0x3f, 0xf1, 0xa3}};
};

bool RunningOnWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

DWORD WINAPI PinRegistrations(void*) {
  static RegistrationPin pin;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  for (const GUID& iid : {RegistrationPin::kWineUiaNode, RegistrationPin::kWineUiaProvider}) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) continue;
    // The stream (and the marshalled object in it) is kept: releasing the data would end the
    // registration again.
    if (FAILED(CoMarshalInterface(stream, iid, &pin, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG)))
      stream->Release();
  }
  CoUninitialize(); // the apartment stays: its use is held
  return 0;
}

} // namespace

// Runs PinRegistrations once, on a thread of its own (the windows' thread is a single-threaded
// apartment), and waits a bounded time for it: it needs nothing from the windows' thread.
void KeepInterfacesRegistered() {
  static bool done = false;
  if (done || !RunningOnWine()) return;
  done = true;
  if (HANDLE thread = CreateThread(nullptr, 0, PinRegistrations, nullptr, 0, nullptr)) {
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
  }
}

} // namespace tvx::platform::win32
