// The program's own form (TFORM1 with its empty field Edit1) at start-up, in-process: its first
// frame is drawn without any text layout opening a font; the field's caret, when the field
// takes the focus, is the font's all the same, and so is the caret after the first typed key.
//
// Without an argument the focus comes right after the first frame, before the event loop has
// waited once. With "prepared" the loop first waits once (a timer's turn), which opens the fonts
// of the layouts made so far. The caller compares the caret rectangles of both runs (the INFO
// line): the same with the fonts opened at the focus as with them opened after the first frame.
// One PASS/FAIL line a check; exit code 1 when any failed.
#include "UiaTestUtil.h"
#include "forms/Unit1.h"
#include "platform/win32/DWriteText.h"
#include "ui/Application.h"

#include <cstdio>
#include <cstring>

using namespace tvx::uiatest;

namespace {

using namespace tvx;

std::string Str(const TRectF& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f", r.Left, r.Top, r.Width(), r.Height());
  return buf;
}

void Run(bool prepared) {
  auto& window = static_cast<Win32Window&>(*Form1->Handle());
  HWND hwnd = window.Handle();
  TCustomEdit& edit = *Form1->Edit1;

  RECT pending{};
  Check("the first frame is drawn (the window is shown and has nothing left to paint)",
        IsWindowVisible(hwnd) && !GetUpdateRect(hwnd, &pending, FALSE));
  Check("the first frame opened no font (no text layout made its DirectWrite layout)",
        RealizedTextLayoutCount() == 0, std::to_string(RealizedTextLayoutCount()) + " made theirs");

  if (prepared) {
    // The loop's first wait after that frame: a timer's turn ends it.
    bool fired = false;
    TTimer timer;
    timer.OnTimer = [&] {
      fired = true;
      timer.Stop();
    };
    timer.Start(50);
    for (int i = 0; i < 100 && !fired; ++i)
      Application->HandleMessage();
    Check("the loop's first wait opened the field's font", fired && RealizedTextLayoutCount() > 0,
          std::to_string(RealizedTextLayoutCount()) + " layouts made theirs");
  }

  PostKey(hwnd, VK_TAB);
  Check("Tab focuses the field and shows its caret", edit.IsFocused() && edit.CaretShown());
  const TRectF caret = edit.CaretRect();
  Check("the focused field's caret has the font's line height", caret.Height() > 10, Str(caret));
  PostText(hwnd, L"m");
  const TRectF typed = edit.CaretRect();
  Check("the first typed key moves the caret", edit.Text() == "m" && typed.Left > caret.Left,
        Str(typed));
  std::printf("INFO  caret %s typed %s\n", Str(caret).c_str(), Str(typed).c_str());
}

} // namespace

TVX_PROGRAM {
  const bool prepared = __argc > 1 && std::strcmp(__argv[1], "prepared") == 0;
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->BeginRun();
  Pump();
  Run(prepared);
  std::printf("%d check(s) failed\n", failures);
  std::fflush(stdout);
  ExitCode = failures ? 1 : 0;
  Halt();
}
