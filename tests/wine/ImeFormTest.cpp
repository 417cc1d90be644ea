// The program's own form (TFORM1 with its field Edit1) and the input method, in-process: keys
// reach the window as window messages, through the backend's window procedure and the
// framework's event loop, as typed keys do, and the window's input context is read back through
// Imm32 as an input method reads it.
//
// Checked: no input context and no system caret while no field has the focus; once the field
// has it and the caret moves (typing, Home, End), the composition window's point, the candidate
// window's excluded rectangle and the hidden system caret stand at the field's caret at the
// window's scale; a composition changes nothing of the field's text, and its result reaches the
// field once, even when an input method sends it again as WM_IME_CHAR and WM_CHAR; a press in
// the field drops a composition, in the input method too; text input switched off and on.
// One PASS/FAIL line a check; exit code 1 when any failed.
#include "UiaTestUtil.h"
#include "forms/Unit1.h"
#include "platform/Platform.h"
#include "ui/Application.h"

#include <cmath>
#include <cstdio>

using namespace tvx::uiatest;

// Of the input method kit (not in the SDK's imm.h): sends the messages an input method has
// queued for the context. Wine's input method queues those of ImmSetCompositionStringW.
extern "C" BOOL WINAPI ImmGenerateMessage(HIMC context);

namespace {

using namespace tvx;
using namespace tvx::platform;

std::string Str(const RECT& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%ld, %ld, %ld, %ld)", r.left, r.top, r.right, r.bottom);
  return buf;
}

HWND CaretWindow() {
  GUITHREADINFO info{sizeof info};
  return GetGUIThreadInfo(GetCurrentThreadId(), &info) ? info.hwndCaret : nullptr;
}

// The field's caret in device pixels of the client area: the field's caret rectangle moved
// into the form, times the scale.
RECT ExpectedCaret(float scale) {
  TRectF c = Form1->Edit1->CaretRect();
  TPointF at = Form1->Edit1->LocalToAbsolute({c.Left, c.Top});
  auto px = [&](float v) { return static_cast<LONG>(std::lround(v * scale)); };
  RECT r{px(at.X), px(at.Y), px(at.X + c.Width()), px(at.Y + c.Height())};
  r.right = std::max(r.right, r.left + 1);
  return r;
}

// The composition window, the candidate window and the system caret at the field's caret.
// Returns the caret's left edge (device pixels).
LONG CheckPlaces(HWND hwnd, float scale, const std::string& when) {
  RECT want = ExpectedCaret(scale);
  HIMC context = ImmGetContext(hwnd);
  COMPOSITIONFORM composition{};
  CANDIDATEFORM candidate{};
  bool gotComposition = context && ImmGetCompositionWindow(context, &composition);
  bool gotCandidate = context && ImmGetCandidateWindow(context, 0, &candidate);
  if (context) ImmReleaseContext(hwnd, context);
  POINT caret{-1, -1};
  bool gotCaret = GetCaretPos(&caret) && CaretWindow() == hwnd;
  auto within1 = [](LONG a, LONG b) { return std::abs(a - b) <= 1; };
  char detail[160];
  std::snprintf(detail, sizeof detail, "point (%ld, %ld), style %#lx; expected %s",
                composition.ptCurrentPos.x, composition.ptCurrentPos.y, composition.dwStyle,
                Str(want).c_str());
  Check(when + ": composition window's point at the caret's top (ImmGetCompositionWindow)",
        gotComposition && composition.dwStyle == CFS_POINT &&
            within1(composition.ptCurrentPos.x, want.left) &&
            within1(composition.ptCurrentPos.y, want.top),
        detail);
  const RECT& a = candidate.rcArea;
  Check(when + ": candidate window excludes the caret's rectangle, placed below it "
               "(ImmGetCandidateWindow)",
        gotCandidate && candidate.dwStyle == CFS_EXCLUDE && within1(a.left, want.left) &&
            within1(a.top, want.top) && within1(a.bottom, want.bottom) && a.right > a.left &&
            candidate.ptCurrentPos.x == a.left && candidate.ptCurrentPos.y == a.bottom,
        "area " + Str(a) + ", expected " + Str(want));
  std::snprintf(detail, sizeof detail, "(%ld, %ld), owner %s; expected (%ld, %ld)", caret.x,
                caret.y, CaretWindow() == hwnd ? "the form" : "another window", want.left,
                want.top);
  Check(when + ": the system caret at the caret (GetCaretPos)",
        gotCaret && within1(caret.x, want.left) && within1(caret.y, want.top), detail);
  std::printf("INFO  %s: caret at (%ld, %ld), %ld px high\n", when.c_str(), want.left, want.top,
              want.bottom - want.top);
  return composition.ptCurrentPos.x;
}

void SetComposition(HWND hwnd, const std::wstring& text) {
  HIMC context = ImmGetContext(hwnd);
  if (!context) return;
  ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<wchar_t*>(text.c_str()),
                           static_cast<DWORD>(text.size() * sizeof(wchar_t)), nullptr, 0);
  ImmGenerateMessage(context);
  ImmReleaseContext(hwnd, context);
  Pump();
}

void Complete(HWND hwnd) {
  HIMC context = ImmGetContext(hwnd);
  if (!context) return;
  ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  ImmReleaseContext(hwnd, context);
  Pump();
}

void Run() {
  auto& window = static_cast<Win32Window&>(*Form1->Handle());
  HWND hwnd = window.Handle();
  float scale = window.Scale();
  std::printf("INFO  scale %.2f\n", scale);
  TCustomEdit& edit = *Form1->Edit1;

  HIMC context = ImmGetContext(hwnd);
  if (context) ImmReleaseContext(hwnd, context);
  Check("no field focused: the window has no input context (keys compose nothing)", !context);
  Check("no field focused: no system caret", CaretWindow() != hwnd);

  PostKey(hwnd, VK_TAB);
  context = ImmGetContext(hwnd);
  if (context) ImmReleaseContext(hwnd, context);
  Check("field focused (Tab): the window has its input context", context != nullptr);
  if (!context) return;

  PostText(hwnd, L"hello");
  PostKey(hwnd, VK_HOME);
  LONG home = CheckPlaces(hwnd, scale, "after \"hello\" and Home");
  PostKey(hwnd, VK_END);
  LONG end = CheckPlaces(hwnd, scale, "after End");
  Check("End moved the places right by the text's width", end - home > 10 * scale,
        std::to_string(home) + " -> " + std::to_string(end));

  // A composition: the field's text stays as it is until the result arrives, once.
  const std::wstring composed = L"\u65e5\u672c\u8a9e"; // three ideographs
  SetComposition(hwnd, composed);
  Check("composing: the field shows the composition, its text unchanged",
        edit.CompositionText() == "\u65e5\u672c\u8a9e" && edit.Text() == "hello",
        "composition \"" + edit.CompositionText() + "\", text \"" + edit.Text() + "\"");
  Complete(hwnd);
  const std::string once = "hello\u65e5\u672c\u8a9e";
  Check("the result string reaches the field once", edit.Text() == once, edit.Text());
  // What an input method that also sends its result character by character sends after it.
  for (wchar_t c : composed)
    PostMessageW(hwnd, WM_IME_CHAR, c, 1);
  for (wchar_t c : composed)
    PostMessageW(hwnd, WM_CHAR, c, 1);
  Pump();
  Check("its copies through WM_IME_CHAR and WM_CHAR are dropped", edit.Text() == once, edit.Text());
  PostKey(hwnd, VK_RIGHT); // (at the end: moves nothing)
  PostText(hwnd, L"\u65e5");
  Check("the same character typed after a key arrives", edit.Text() == once + "\u65e5",
        edit.Text());

  // A press in the field ends a composition as a focus change does: the field drops it, and
  // the input method is told to drop it too, so nothing of it arrives later.
  SetComposition(hwnd, L"\u304b\u306a");
  const std::string before = edit.Text();
  Check("composing again: the field shows it", edit.CompositionText() == "\u304b\u306a",
        edit.CompositionText());
  // (The field's own press handling, as the form calls it for a press in the field.)
  edit.MouseDown(MouseButton::Left, 0, {20, 20}, 1);
  edit.MouseUp(MouseButton::Left, 0, {20, 20});
  Pump();
  Complete(hwnd);
  HIMC after = ImmGetContext(hwnd);
  LONG left = after ? ImmGetCompositionStringW(after, GCS_COMPSTR, nullptr, 0) : -1;
  if (after) ImmReleaseContext(hwnd, after);
  Check("a press in the field drops the composition, in the input method too",
        !edit.Composing() && edit.Text() == before && left == 0,
        edit.Text() + ", " + std::to_string(left) + " bytes left");

  // Text input off: no context, no caret; on again: both back at the caret.
  window.SetTextInputEnabled(false);
  context = ImmGetContext(hwnd);
  if (context) ImmReleaseContext(hwnd, context);
  Check("text input off: no input context and no system caret", !context && CaretWindow() != hwnd);
  window.SetTextInputEnabled(true);
  CheckPlaces(hwnd, scale, "text input on again");
}

} // namespace

TVX_PROGRAM {
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->BeginRun();
  Pump();
  Run();
  std::printf("%d check(s) failed\n", failures);
  std::fflush(stdout);
  ExitCode = failures ? 1 : 0;
  Halt();
}
