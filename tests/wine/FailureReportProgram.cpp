// The program with failures that no box can show, for the failure-report test: the same
// four-step main program and form as Tolvanex.exe. TVX_FAILURES names what fails, and the
// steps are recorded to the file named in TVX_SHUTDOWN_RECORD (one line each, flushed at once,
// as tvx_session_end records them):
//
//   box      a timer raises a failure while the thread refuses to make dialog windows (a CBT
//            hook), so the "Error" box cannot be shown: the failure and the box's own failure
//            are reported; a later timer records "loop goes on" and the program runs on
//   session  a timer raises a failure and the "Error" box shows it ("box"); while it is up the
//            session ends: the main form's close query fails and so does a unit's
//            finalisation, both are reported, and the forms are still destroyed, the units
//            finalised and the process ends with exit code 0
//
// Steps recorded: running, box, loop goes on, session end, close query, destroyed Form1,
// finalised, exit N.
#include "ShutdownRecord.h"
#include "forms/Unit1.h"
#include "platform/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Finalization.h"
#include "ui/Application.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

using namespace tvx;
using namespace tvx::winetest;

std::string failures;

// Refuses every dialog window of this thread, as a system out of window resources would: the
// message box cannot be made.
LRESULT CALLBACK RefuseDialogs(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    wchar_t cls[16] = {};
    GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 16);
    if (std::wcscmp(cls, L"#32770") == 0) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The main form, whose close query fails once the session ends.
class TFailingForm1 : public TForm1 {
  TVX_DECLARE_CLASS(TFailingForm1)
public:
  using TForm1::TForm1;
  bool sessionEnding = false;
  bool CloseQuery() override {
    Record("close query");
    if (sessionEnding) throw EComponentError("The close query failed");
    return TForm1::CloseQuery();
  }
};

TVX_BEGIN_CLASS(TFailingForm1, TForm1);
TVX_END_CLASS;

TFailingForm1* form = nullptr;
TWatcher* watcher = nullptr;
// Never freed: they may still run when the process ends inside the session's end.
TTimer* raiseTimer = new TTimer;
TTimer* afterTimer = new TTimer;
HHOOK refuse = nullptr;

} // namespace

TVX_PROGRAM {
  using namespace tvx;
  OpenRecord();
  if (const char* f = std::getenv("TVX_FAILURES")) failures = f;
  AddFinalization([] {
    Record("finalised");
    if (failures == "session") throw Exception("The finalisation failed");
  });
  std::atexit([] { Record("exit " + std::to_string(ExitCode)); });

  Application->Initialize();
  auto& platform = platform::GetPlatform();
  auto frameworkSessionEnd = platform.OnSessionEnd;
  platform.OnSessionEnd = [frameworkSessionEnd] {
    Record("session end");
    if (form) form->sessionEnding = true;
    frameworkSessionEnd();
  };
  Application->CreateForm(form);
  watcher = new TWatcher(nullptr);
  Application->BeginRun();
  form->FreeNotification(watcher);

  if (failures == "box")
    refuse = SetWindowsHookExW(WH_CBT, RefuseDialogs, nullptr, GetCurrentThreadId());
  raiseTimer->OnTimer = [] {
    raiseTimer->Stop();
    Record("box");
    afterTimer->Start(200);
    throw EConvertError(failures == "box" ? "The failure no box could show"
                                          : "The failure the box shows");
  };
  afterTimer->OnTimer = [] {
    afterTimer->Stop();
    if (refuse) UnhookWindowsHookEx(refuse);
    refuse = nullptr;
    Record("loop goes on");
  };
  raiseTimer->Start(300);
  Record("running");
  while (!Application->Terminated())
    Application->HandleMessage();
  Halt();
}
