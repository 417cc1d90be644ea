// A small program on the Win32 backend alone, run under Wine by run_wine_tests.py.
//
//   tvx_win32_demo selftest   checks the backend's services without showing a window (the
//                             Direct2D canvas's rounded and open rectangles drawn offscreen
//                             among them); prints one "ok"/"FAIL" line per check, exit code 1
//                             when any failed
//   tvx_win32_demo window     the window "Form1" at logical (690, 390) with a 502 x 306 client
//                             area: a grey rectangle with a black frame, a line of text and the
//                             application icon; Tab marks the rectangle focused (blue frame),
//                             typed text is echoed on stdout, F2 shows an owned error box,
//                             a right press opens a popup menu (the choice is printed),
//                             closing the window ends the program with exit code 0
//   tvx_win32_demo hung-owner   (for selftest) owns the clipboard with a text it would render
//                             only when asked, and then never answers anything
//   tvx_win32_demo read-clipboard N   (for selftest) exit code 0 when the clipboard holds a
//                             text of N units that begins with '<' and ends with '>'
#include "platform/ClipboardTransfer.h"
#include "platform/Platform.h"
#include "platform/win32/Direct2DCanvas.h"
#include "platform/win32/Win32Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <io.h>
#include <memory>
#include <string>

#include "../backend/RectShapeCases.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

int failures = 0;

void Check(const char* name, bool ok, const std::string& detail = {}) {
  std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", name, ok || detail.empty() ? "" : ": ",
              ok ? "" : detail.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

const wchar_t* const kHungOwnerReady = L"tvx-demo-hung-owner-ready";

// Starts this program again with the arguments; its process (nullptr handles on failure).
PROCESS_INFORMATION StartSelf(const std::wstring& args) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(path) + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return {};
  return pi;
}

int HungOwner() {
  HWND w =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!w || !OpenClipboard(w)) return 2;
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, nullptr); // delayed rendering: WM_RENDERFORMAT when asked
  CloseClipboard();
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, kHungOwnerReady)) SetEvent(ready);
  Sleep(60000); // no message is ever taken: the owner answers nothing
  return 0;
}

int ReadClipboard(size_t expected) {
  if (!OpenClipboard(nullptr)) return 2;
  int code = 3;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* t = static_cast<const wchar_t*>(GlobalLock(h))) {
      size_t n = wcsnlen(t, GlobalSize(h) / sizeof(wchar_t));
      code = n == expected && n >= 2 && t[0] == L'<' && t[n - 1] == L'>' ? 0 : 4;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return code;
}

// The clipboard's rows: a 20 MB copy read by another program, and an owner that never answers.
void ClipboardFaults(Platform& p) {
  {
    std::string big(size_t{20} << 20, 'y');
    big.front() = '<';
    big.back() = '>';
    p.SetClipboardText(big);
    PROCESS_INFORMATION pi = StartSelf(L"read-clipboard " + std::to_wstring(big.size()));
    DWORD code = 99;
    if (pi.hProcess && WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
      GetExitCodeProcess(pi.hProcess, &code);
    Check("20 MB copy read back by another program", code == 0, "exit " + std::to_string(code));
    if (pi.hProcess) {
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kHungOwnerReady);
  PROCESS_INFORMATION pi = StartSelf(L"hung-owner");
  bool started = pi.hProcess && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
  Check("hung owner: started", started);
  if (started) {
    HWND owner = GetClipboardOwner();
    const uint64_t t0 = p.NowMs();
    uint32_t id = p.RequestClipboard(nullptr, ClipboardKind::Clipboard, ClipboardQuery::Text);
    const uint64_t returned = p.NowMs() - t0;
    bool answered = false, available = true;
    int turns = 0; // loop turns that ended without an event while the owner was silent
    Event e;
    while (!answered && p.NowMs() - t0 < 15000) {
      if (!p.WaitEvent(e, 200)) {
        ++turns;
        continue;
      }
      if (e.type == Event::Type::ClipboardAnswer && e.request == id) {
        answered = true;
        available = e.available;
      }
    }
    const uint64_t took = p.NowMs() - t0;
    Check("hung owner: the request returns at once", returned < 200,
          std::to_string(returned) + " ms");
    Check("hung owner: answered with no text within the bound",
          answered && !available && took <= ClipboardTransfers::kPatienceMs + 1000,
          std::to_string(took) + " ms");
    Check("hung owner: the loop went on meanwhile", turns >= 5, std::to_string(turns));
    Check("hung owner: the clipboard is still the owner's",
          GetClipboardOwner() == owner && IsClipboardFormatAvailable(CF_UNICODETEXT));
  }
  if (pi.hProcess) {
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(ready);
}

// The PNG image of the application icon (ICON resource 6), straight from the resource section.
std::span<const uint8_t> IconPng() {
  HMODULE m = GetModuleHandleW(nullptr);
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(3));
  if (!r) return {};
  HGLOBAL h = LoadResource(m, r);
  return {static_cast<const uint8_t*>(LockResource(h)), SizeofResource(m, r)};
}

void PutClipboardRaw(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* p = static_cast<wchar_t*>(GlobalLock(mem));
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
}

// The table of rounded and open rectangles drawn by the Direct2D canvas into a WIC bitmap, and
// its pixels probed as the Cairo canvas's are on Linux.
void ShapeChecks() {
  using win32::ComPtr;
  auto& platform = static_cast<win32::Win32Platform&>(GetPlatform());
  ID2D1Factory* d2d = platform.D2DFactory();
  IWICImagingFactory* wic = platform.WicFactory();
  Check("shapes: Direct2D and WIC factories", d2d && wic);
  if (!d2d || !wic) return;
  const UINT w = 60, h = 50;
  for (const shapecases::Case& c : shapecases::Cases()) {
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> rt;
    ComPtr<ID2D1SolidColorBrush> brush;
    D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(wic->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                 &bitmap)) ||
        FAILED(d2d->CreateWicBitmapRenderTarget(bitmap.Get(), &props, &rt)) ||
        FAILED(rt->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), &brush))) {
      Check(("shapes: render target for " + c.Name).c_str(), false);
      continue;
    }
    win32::BitmapCache cache;
    rt->BeginDraw();
    {
      win32::D2DCanvas canvas(rt.Get(), brush.Get(), cache, 1, 1.0f);
      canvas.Clear(shapecases::kBackground);
      shapecases::DrawCase(canvas, c);
    }
    HRESULT drawn = rt->EndDraw();
    WICRect all{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
    ComPtr<IWICBitmapLock> lock;
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    if (FAILED(drawn) || FAILED(bitmap->Lock(&all, WICBitmapLockRead, &lock)) ||
        FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&size, &data)) || !data) {
      Check(("shapes: drawn and read back: " + c.Name).c_str(), false);
      continue;
    }
    std::string wrong;
    for (const shapecases::Probe& p : c.Probes) {
      uint32_t pixel;
      std::memcpy(&pixel, data + p.Y * stride + p.X * 4, 4);
      if (!shapecases::Matches(p.What, pixel)) {
        char line[96];
        std::snprintf(line, sizeof line, " (%d, %d) should be %s, is %08x;", p.X, p.Y,
                      shapecases::NameOf(p.What), pixel);
        wrong += line;
      }
    }
    Check(("shapes: " + c.Name).c_str(), wrong.empty(), wrong);
  }
}

// The backend's codes in the platform's terms: virtual keys (and the letter rows' scan codes
// where a layout gives such a key no letter), and the start-up show commands.
void CheckKeysAndShowCommands() {
  const struct {
    WPARAM vk;
    Key key;
  } keys[] = {{'A', Key::A},
              {'Z', Key::Z},
              {'0', Key::D0},
              {'9', Key::D9},
              {VK_F1, Key::F1},
              {VK_F10, Key::F10},
              {VK_F12, Key::F12},
              {VK_BACK, Key::Backspace},
              {VK_TAB, Key::Tab},
              {VK_RETURN, Key::Enter},
              {VK_ESCAPE, Key::Escape},
              {VK_SPACE, Key::Space},
              {VK_PRIOR, Key::PageUp},
              {VK_NEXT, Key::PageDown},
              {VK_END, Key::End},
              {VK_HOME, Key::Home},
              {VK_LEFT, Key::Left},
              {VK_UP, Key::Up},
              {VK_RIGHT, Key::Right},
              {VK_DOWN, Key::Down},
              {VK_INSERT, Key::Insert},
              {VK_DELETE, Key::Delete},
              {VK_SHIFT, Key::Shift},
              {VK_CONTROL, Key::Control},
              {VK_MENU, Key::Alt},
              {VK_APPS, Key::Apps},
              {VK_F13, Key::Unknown},
              {VK_NUMPAD0, Key::Unknown},
              {VK_LWIN, Key::Unknown},
              {VK_OEM_1, Key::Unknown},
              {0, Key::Unknown}};
  std::string wrong;
  for (const auto& c : keys)
    if (win32::KeyOfVirtualKey(c.vk) != c.key)
      wrong += std::to_string(c.vk) + " gives " +
               std::string(KeyName(win32::KeyOfVirtualKey(c.vk))) + "; ";
  Check("keys: virtual keys", wrong.empty(), wrong);

  // lParam: the scan code in bits 16..23, the extended-key flag in bit 24.
  const LPARAM extended = 1 << 24;
  const struct {
    WPARAM vk;
    LPARAM lParam;
    Key key;
  } shortcuts[] = {
      {VK_OEM_1, 0x10 << 16, Key::Q},                    // a punctuation key on the place of Q
      {0, 0x1E << 16, Key::A},                           // no virtual key on the place of A
      {VK_OEM_102, 0x2C << 16, Key::Z},                  // the last row
      {'A', 0x10 << 16, Key::A},                         // a letter keeps its own
      {VK_OEM_1, (0x10 << 16) | extended, Key::Unknown}, // an extended key is no letter key
      {VK_OEM_1, 0x27 << 16, Key::Unknown},              // the place after L holds no letter
      {VK_LEFT, 0x4B << 16, Key::Left},
  };
  wrong.clear();
  for (const auto& c : shortcuts)
    if (win32::ShortcutKey(c.vk, c.lParam) != c.key)
      wrong += std::to_string(c.vk) + "/" + std::to_string(c.lParam) + " gives " +
               std::string(KeyName(win32::ShortcutKey(c.vk, c.lParam))) + "; ";
  Check("keys: letter rows by scan code", wrong.empty(), wrong);

  const struct {
    int command;
    WindowState state;
  } commands[] = {
      {SW_HIDE, WindowState::Normal},
      {SW_SHOWNORMAL, WindowState::Normal},
      {SW_SHOWMINIMIZED, WindowState::Normal},
      {SW_SHOWMAXIMIZED, WindowState::Maximized},
      {SW_MINIMIZE, WindowState::Normal},
      {SW_SHOWMINNOACTIVE, WindowState::Minimized},
      {SW_SHOWDEFAULT, WindowState::Normal},
      {SW_FORCEMINIMIZE, WindowState::Normal},
      {-1, WindowState::Normal},
      {0x7FFF, WindowState::Normal},
  };
  wrong.clear();
  for (const auto& c : commands)
    if (win32::WindowStateOfShowCommand(c.command) != c.state)
      wrong += std::to_string(c.command) + " gives " +
               std::to_string(static_cast<int>(win32::WindowStateOfShowCommand(c.command))) + "; ";
  Check("show commands: the start-up window state", wrong.empty(), wrong);
}

int SelfTest() {
  Platform& p = GetPlatform();
  p.Initialize();
  CheckKeysAndShowCommands();

  Check("platform name", p.PlatformName() == "Windows", p.PlatformName());
  OsVersion v = p.GetOsVersion();
  Check("os version at least 6.0", v.Major >= 6,
        std::to_string(v.Major) + "." + std::to_string(v.Minor));
  std::printf("info os-version %d.%d\n", v.Major, v.Minor);
  FontDesc f = p.DefaultFont();
  Check("default font", !f.Family.empty() && f.Size == 12, f.Family);
  std::printf("info default-font %s\n", f.Family.c_str());
  Check("module file name", p.ModuleFileName() == "tvx_win32_demo.exe", p.ModuleFileName());
  Check("module offset", p.ModuleOffset(reinterpret_cast<const void*>(&SelfTest)) < 0x1000000);
  Check("display scale", p.DisplayScale() >= 1.0f, std::to_string(p.DisplayScale()));

  // Resources: names compared without regard to case; the framework's finder is installed.
  Check("resource by other case", !FindResourceData(14, "mainicon").empty());
  Check("resource finder installed", !FindResourceData(14, "MainIcon").empty());
  Check("missing resource",
        FindResourceData(10, "NOSUCHRESOURCE").empty() && FindResourceData(10, "TFORM1").empty());

  // The file watch: one at a time, and a save of the watched file runs its function from the
  // wait.
  {
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(ec) / "tvx-demo-watch";
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / "watched.txt";
    std::ofstream(file) << "first";
    int calls = 0;
    std::unique_ptr<FileWatch> watch = p.WatchFiles([&] { ++calls; });
    watch->SetFiles({file});
    std::string second = "started";
    try {
      p.WatchFiles([] {});
    } catch (const Exception& ex) {
      second = ex.Message();
    }
    Check("one file watch at a time", second == "A file watch is already active", second);
    std::ofstream(file) << "the second save, longer";
    Event e;
    for (const uint64_t until = p.NowMs() + 5000; calls == 0 && p.NowMs() < until;)
      p.WaitEvent(e, 100);
    Check("file watch reports a save", calls == 1, std::to_string(calls));
    watch.reset();
    std::filesystem::remove_all(folder, ec);
  }

  // Images.
  auto png = IconPng();
  std::unique_ptr<Bitmap> icon = p.DecodeImage(png);
  Check("decode PNG", icon && icon->Width == 256 && icon->Height == 256);
  if (icon) {
    uint32_t corner = icon->At(0, 0), middle = icon->At(128, 40);
    Check("decoded corner transparent", corner == 0, std::to_string(corner));
    Check("decoded tile opaque", (middle >> 24) == 0xFF, std::to_string(middle));
  }
  std::vector<uint8_t> broken(png.begin(), png.begin() + std::min<size_t>(png.size(), 60));
  Check("decode truncated PNG", !p.DecodeImage(broken));
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Check("decode junk", !p.DecodeImage(junk));

  // Text layout: positions in code points, a surrogate pair is one character.
  auto layout = p.CreateTextLayout();
  layout->SetFont(f);
  layout->SetText("Hello");
  float w = layout->Width();
  Check("text width", w > 10 && w < 100, std::to_string(w));
  Check("text height", layout->Height() > 10 && layout->Height() < 30,
        std::to_string(layout->Height()));
  Check("caret at start", layout->CaretX(0) == 0);
  Check("caret at end", std::fabs(layout->CaretX(5) - w) < 0.5f, std::to_string(layout->CaretX(5)));
  Check("hit test before and after", layout->HitTest(-20) == 0 && layout->HitTest(w + 20) == 5);
  Check("hit test nearest boundary", layout->HitTest(layout->CaretX(2) + 0.5f) == 2);
  layout->SetText("a\xF0\x9F\x98\x80"
                  "b"); // a, U+1F600, b
  float c1 = layout->CaretX(1), c2 = layout->CaretX(2), c3 = layout->CaretX(3);
  Check("caret across a surrogate pair", 0 < c1 && c1 < c2 && c2 < c3, std::to_string(c2));
  Check("hit test across a surrogate pair",
        layout->HitTest(c3 + 5) == 3 && layout->HitTest((c2 + c3) / 2 + 0.1f) >= 2);

  // Clipboard: round trip, characters outside the BMP, CR LF kept.
  const std::string text = "one \xF0\x9F\x98\x80\r\ntwo";
  p.SetClipboardText(text);
  Check("clipboard has text", p.HasClipboardText());
  auto back = p.GetClipboardText();
  Check("clipboard round trip", back && *back == text, back ? *back : "(none)");
  PutClipboardRaw(std::wstring(win32::Win32Platform::kMaxClipboardUnits + 1, L'x'));
  try {
    auto huge = p.GetClipboardText();
    Check("huge clipboard refused", false, "got " + std::to_string(huge ? huge->size() : 0));
  } catch (const EOutOfResources& e) {
    Check("huge clipboard refused", std::string(e.Message()) == "Clipboard text too large",
          e.Message());
  }
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  Check("empty clipboard", !p.HasClipboardText() && !p.GetClipboardText());
  // An empty text is on the clipboard in its format but offers nothing to paste.
  p.SetClipboardText("");
  Check("empty text is no text for Paste", !p.HasClipboardText() && !p.GetClipboardText());
  ClipboardFaults(p);

  // Frames: the window's styles for each border and set of buttons; the client size is kept.
  {
    auto window = p.CreateWindow();
    auto* w = static_cast<win32::Win32Window*>(window.get());
    window->SetBounds({100, 100}, {300, 200});
    const TSizeF sizeableOuter = window->OuterSizeFor({300, 200});
    struct FrameCase {
      const char* name;
      WindowFrame frame;
      DWORD has, hasNot, exHas, exHasNot;
    };
    const DWORD buttons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    const FrameCase cases[] = {
        {"sizeable",
         {WindowBorder::Sizeable},
         WS_CAPTION | WS_THICKFRAME | buttons,
         WS_POPUP,
         0,
         WS_EX_TOOLWINDOW},
        {"single",
         {WindowBorder::Single},
         WS_CAPTION | buttons,
         WS_THICKFRAME,
         0,
         WS_EX_TOOLWINDOW},
        {"none",
         {WindowBorder::None},
         WS_POPUP,
         WS_CAPTION | WS_THICKFRAME | buttons,
         0,
         WS_EX_TOOLWINDOW},
        {"tool window",
         {WindowBorder::ToolWindow},
         WS_CAPTION | WS_SYSMENU,
         WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         WS_EX_TOOLWINDOW,
         0},
        {"sizeable tool window",
         {WindowBorder::SizeToolWindow},
         WS_CAPTION | WS_THICKFRAME,
         WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         WS_EX_TOOLWINDOW,
         0},
        {"no window menu",
         {WindowBorder::Sizeable, false},
         WS_CAPTION | WS_THICKFRAME,
         buttons,
         0,
         0},
        {"no minimise",
         {WindowBorder::Single, true, false},
         WS_SYSMENU | WS_MAXIMIZEBOX,
         WS_MINIMIZEBOX,
         0,
         0},
        {"no maximise",
         {WindowBorder::Sizeable, true, true, false},
         WS_SYSMENU | WS_MINIMIZEBOX,
         WS_MAXIMIZEBOX,
         0,
         0},
    };
    for (const FrameCase& c : cases) {
      window->SetFrame(c.frame);
      window->SetBounds({100, 100}, {300, 200});
      auto style = static_cast<DWORD>(GetWindowLongPtrW(w->Handle(), GWL_STYLE));
      auto ex = static_cast<DWORD>(GetWindowLongPtrW(w->Handle(), GWL_EXSTYLE));
      RECT rc{};
      GetClientRect(w->Handle(), &rc);
      const float scale = window->Scale();
      const bool clientKept = std::lround((rc.right - rc.left) / scale) == 300 &&
                              std::lround((rc.bottom - rc.top) / scale) == 200;
      Check((std::string("frame ") + c.name).c_str(),
            (style & c.has) == c.has && (style & c.hasNot) == 0 && (ex & c.exHas) == c.exHas &&
                (ex & c.exHasNot) == 0 && clientKept,
            std::to_string(style) + " " + std::to_string(ex));
    }
    window->SetFrame({WindowBorder::None});
    TSizeF noneOuter = window->OuterSizeFor({300, 200});
    Check("frame none: outer size is the client size",
          noneOuter.Width == 300 && noneOuter.Height == 200 && sizeableOuter.Width > 300,
          std::to_string(noneOuter.Width));
  }

  // The event loop: a wait with a timeout blocks and returns false; PostQuit arrives as AppQuit.
  Event e;
  while (p.PeekEvent(e)) {
  }
  uint64_t t0 = p.NowMs();
  bool got = p.WaitEvent(e, 100);
  uint64_t waited = p.NowMs() - t0;
  Check("wait times out", !got && waited >= 90 && waited < 1000, std::to_string(waited));
  p.PostQuit();
  Check("quit arrives", p.WaitEvent(e, 1000) && e.type == Event::Type::AppQuit);

  // A failure while painting comes out of the next wait, not through Windows.
  {
    auto win = p.CreateWindow();
    win->SetBounds({10, 10}, {200, 100});
    win->OnPaint = [](Canvas&, const TRectF&) { throw EReadError("paint failed"); };
    win->Show();
    win->InvalidateAll();
    bool thrown = false;
    try {
      for (int i = 0; i < 50 && !thrown; ++i)
        p.WaitEvent(e, 20);
    } catch (const EReadError& x) {
      thrown = x.Message() == "paint failed";
    }
    Check("failure in a callback reaches the loop", thrown);
    win->OnPaint = nullptr;
    Check("client size kept", win->ClientSize() == TSizeF{200, 100});
  }
  // The desktop's settings: the caret's blink time is one phase of the whole cycle, INFINITE
  // a steady caret; WM_SETTINGCHANGE makes the backend read them again and announce a change
  // through the loop. (Wine keeps the blink time per process, so it is set here.)
  {
    auto win = p.CreateWindow();
    HWND hwnd = static_cast<win32::Win32Window*>(win.get())->Handle();
    UINT original = GetCaretBlinkTime();
    DesktopSettings before = p.Settings();
    Check("blink cycle is twice the blink time",
          original == INFINITE ? !before.CaretBlink : before.CaretBlinkCycleMs == 2 * original,
          std::to_string(before.CaretBlinkCycleMs));
    auto change = [&](UINT ms) {
      SetCaretBlinkTime(ms);
      SendMessageW(hwnd, WM_SETTINGCHANGE, 0, 0);
      bool announced = false;
      Event ev;
      while (p.PeekEvent(ev))
        announced = announced || ev.type == Event::Type::SettingsChanged;
      return announced;
    };
    bool announced = change(150);
    DesktopSettings fast = p.Settings();
    Check("a new blink time is announced and read",
          announced && fast.CaretBlink && fast.CaretBlinkCycleMs == 300,
          std::to_string(fast.CaretBlinkCycleMs));
    announced = change(INFINITE);
    Check("blink time INFINITE: a steady caret", announced && !p.Settings().CaretBlink);
    Check("the same settings again: no announcement", !change(INFINITE));
    SetCaretBlinkTime(original);
  }
  ShapeChecks();
  std::printf("%s\n", failures ? "selftest FAILED" : "selftest passed");
  return failures ? 1 : 0;
}

int WindowDemo() {
  Platform& p = GetPlatform();
  p.Initialize();
  auto window = p.CreateWindow();
  window->SetCaption("Form1");
  window->SetBounds({690, 390}, {502, 306});
  bool focused = false;
  std::string typed;
  std::unique_ptr<Bitmap> icon = p.DecodeImage(IconPng());
  auto layout = p.CreateTextLayout();
  layout->SetFont(p.DefaultFont());
  window->OnPaint = [&](Canvas& c, const TRectF&) {
    c.Clear(0xFFFFFFFF);
    TRectF field = TRectF::FromXYWH(165, 116, 145, 33);
    c.FillRect(field, 0xFFE0E0E0, 1);
    c.StrokeRect(field.Inflate(-0.5f, -0.5f), focused ? 0xFF0050FF : 0xFF000000, 1, 1);
    layout->SetText("Backend demo: " + typed);
    c.DrawText(*layout, {20, 20}, 0xFF000000, 1);
    if (icon) c.DrawBitmap(*icon, {0, 0, 256, 256}, TRectF::FromXYWH(20, 200, 64, 64), 1, false);
  };
  window->Show();
  std::printf("shown\n");
  std::fflush(stdout);
  Event e;
  for (;;) {
    if (!p.WaitEvent(e, -1)) continue;
    switch (e.type) {
    case Event::Type::CloseRequest:
      std::printf("close\n");
      p.PostQuit();
      break;
    case Event::Type::SessionEnd:
      std::printf("session end\n");
      return 0;
    case Event::Type::AppQuit:
      std::printf("quit\n");
      return 0;
    case Event::Type::KeyDown:
      std::printf("key %s\n", std::string(KeyName(e.key)).c_str());
      if (e.key == Key::Tab) {
        focused = true;
        window->InvalidateAll();
      } else if (e.key == Key::F2) {
        p.ShowErrorBox(window.get(), "Error", "Demo failure.");
        std::printf("box closed\n");
      }
      break;
    case Event::Type::Text:
      typed += e.text;
      std::printf("text %s\n", typed.c_str());
      window->InvalidateAll();
      break;
    case Event::Type::MouseDown:
      if (e.button == MouseButton::Right) {
        int chosen = p.TrackPopupMenu(
            *window, e.pos,
            {{"Cut", true}, {"Copy", true}, {"-", true}, {"Paste", false}, {"Select All", true}});
        std::printf("menu %d\n", chosen);
      }
      break;
    case Event::Type::Activated:
      std::printf("activated\n");
      break;
    default:
      break;
    }
    std::fflush(stdout);
  }
}

} // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY); // plain "\n" line ends for the test's reader
  std::string mode = argc > 1 ? argv[1] : "window";
  try {
    if (mode == "selftest") return SelfTest();
    if (mode == "window") return WindowDemo();
    if (mode == "hung-owner") return HungOwner();
    if (mode == "read-clipboard" && argc > 2)
      return ReadClipboard(static_cast<size_t>(std::strtoull(argv[2], nullptr, 10)));
  } catch (const Exception& e) {
    std::printf("FAIL uncaught %s: %s\n", e.ClassName(), e.Message().c_str());
    return 3;
  }
  std::printf("unknown mode %s\n", mode.c_str());
  return 2;
}
