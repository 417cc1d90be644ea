// The program with its shut-down steps recorded: the same four-step main program and the same
// form as Tolvanex.exe, plus a record of what happens when the session ends. The test names the
// record's file in TVX_SHUTDOWN_RECORD; each step is one line, written and flushed at once, so
// the record shows how far the process got before the system ended it.
//
//   session end      WM_ENDSESSION reached the framework
//   close query      the main form was closed as a close request would close it
//   destroyed Form1  the forms were destroyed (most recent first)
//   finalised        the units were finalised (this program's own unit is the last one
//                    initialised, so the first one finalised)
//   exit 0           the process ends with this exit code
#include "ShutdownRecord.h"
#include "forms/Unit1.h"
#include "platform/Platform.h"
#include "rtl/Finalization.h"
#include "ui/Application.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace tvx;
using namespace tvx::winetest;

// The main form with its close query recorded; it reads the same TFORM1 as TForm1.
class TRecordedForm1 : public TForm1 {
  TVX_DECLARE_CLASS(TRecordedForm1)
public:
  using TForm1::TForm1;
  bool CloseQuery() override {
    Record("close query");
    return TForm1::CloseQuery();
  }
};

TVX_BEGIN_CLASS(TRecordedForm1, TForm1);
TVX_END_CLASS;

TWatcher* watcher = nullptr;
TRecordedForm1* recordedForm = nullptr;

} // namespace

TVX_PROGRAM {
  using namespace tvx;
  OpenRecord();
  AddFinalization([] { Record("finalised"); });
  std::atexit([] { Record("exit " + std::to_string(ExitCode)); });

  Application->Initialize();
  // Wrap the framework's session end so the record shows that it ran inside the message.
  auto& platform = platform::GetPlatform();
  auto frameworkSessionEnd = platform.OnSessionEnd;
  platform.OnSessionEnd = [frameworkSessionEnd] {
    Record("session end");
    frameworkSessionEnd();
  };
  Application->CreateForm(recordedForm);
  watcher = new TWatcher(nullptr);
  Application->BeginRun();
  recordedForm->FreeNotification(watcher);
  Record("running");
  while (!Application->Terminated())
    Application->HandleMessage();
  Halt();
}
