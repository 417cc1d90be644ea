// Values and helpers shared by the Win32 window and the Win32 platform object: the window
// class, functions of newer Windows versions looked up at run time, and DPI conversions.
// Internal to the Win32 backend.
#pragma once

#include "SystemLibrary.h"
#include "Win32Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvx::platform::win32 {

constexpr wchar_t kWindowClass[] = L"TvxFormWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kWindowExStyle = 0;

// The window styles and extended styles of a frame.
struct FrameStyles {
  DWORD Style;
  DWORD ExStyle;
};
inline FrameStyles StylesOf(const WindowFrame& frame) {
  if (!frame.HasCaption()) return {WS_POPUP, 0};
  DWORD style = WS_OVERLAPPED | WS_CAPTION;
  if (frame.Resizable()) style |= WS_THICKFRAME;
  if (frame.HasSystemMenu()) style |= WS_SYSMENU;
  if (frame.HasMinimize()) style |= WS_MINIMIZEBOX;
  if (frame.HasMaximize()) style |= WS_MAXIMIZEBOX;
  return {style, frame.IsToolWindow() ? static_cast<DWORD>(WS_EX_TOOLWINDOW) : 0u};
}
// Functions of newer Windows versions, looked up at run time so the program starts on 6.0. The
// module is a system DLL's file name, loaded from the system folder only.
template <typename F> F Proc(const wchar_t* module, const char* name) {
  HMODULE m = LoadSystemLibrary(module);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
using RegisterTouchWindowFn = BOOL(WINAPI*)(HWND, ULONG);
using GetTouchInputInfoFn = BOOL(WINAPI*)(HANDLE, UINT, TOUCHINPUT*, int);
using CloseTouchInputHandleFn = BOOL(WINAPI*)(HANDLE);
using D2D1CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*,
                                             void**);
using DWriteCreateFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and PROCESS_PER_MONITOR_DPI_AWARE.
inline const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kMdtEffectiveDpi = 0;

// Messages and values that older headers may lack.
constexpr UINT kWmDpiChanged = 0x02E0;
constexpr UINT kWmTouch = 0x0240;
constexpr UINT kWmUniChar = 0x0109;
constexpr WPARAM kUnicodeNoChar = 0xFFFF;
// Touch input promoted to mouse messages carries this signature in its extra info.
constexpr LPARAM kTouchSignatureMask = static_cast<LPARAM>(0xFFFFFF80);
constexpr LPARAM kTouchSignature = static_cast<LPARAM>(0xFF515780);

inline UINT SystemDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

inline UINT MonitorDpi(HMONITOR monitor) {
  static auto getDpiForMonitor = Proc<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (monitor && getDpiForMonitor &&
      SUCCEEDED(getDpiForMonitor(monitor, kMdtEffectiveDpi, &x, &y)) && x > 0)
    return x;
  return SystemDpi();
}

inline UINT WindowDpi(HWND hwnd) {
  static auto getDpiForWindow = Proc<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow) {
    UINT dpi = getDpiForWindow(hwnd);
    if (dpi > 0) return dpi;
  }
  return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY));
}

inline LONG DeviceLength(float logical, UINT dpi) {
  double v = std::ceil(static_cast<double>(logical) * dpi / 96.0 - 1e-4);
  if (!(v >= 0)) return 0;
  return static_cast<LONG>(std::min(v, 32767.0));
}

inline LONG DevicePosition(float logical, UINT dpi) {
  double v = std::round(static_cast<double>(logical) * dpi / 96.0);
  if (!std::isfinite(v)) return 0;
  return static_cast<LONG>(std::clamp(v, -32768.0, 32767.0));
}

} // namespace tvx::platform::win32
