// Small helpers of the in-process Wine test programs: PASS/FAIL lines, references to COM
// objects, reading properties and text ranges through the provider interfaces, and keys posted
// to a form's window.
#pragma once

#include "platform/win32/Win32Platform.h"
#include "ui/Application.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tvx::uiatest {

using namespace tvx::platform::win32;

inline int failures = 0;

// Runs the framework's loop until the window's queue is empty.
inline void Pump() {
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) Sleep(20);
    tvx::Application->ProcessMessages();
  }
}

// A key pressed and released, as window messages through the backend's window procedure.
inline void PostKey(HWND hwnd, WPARAM vk) {
  PostMessageW(hwnd, WM_KEYDOWN, vk, 1);
  PostMessageW(hwnd, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
  Pump();
}

// Typed characters, as WM_CHAR messages.
inline void PostText(HWND hwnd, const std::wstring& text) {
  for (wchar_t c : text)
    PostMessageW(hwnd, WM_CHAR, c, 1);
  Pump();
}

inline void Check(const std::string& name, bool ok, const std::string& detail = "") {
  std::printf("%s  %s%s\n", ok ? "PASS" : "FAIL", name.c_str(),
              ok || detail.empty() ? "" : (" | " + detail).c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

template <typename T> struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* raw) : p(raw) {}
  Ref(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** operator&() { return &p; }
  explicit operator bool() const { return p != nullptr; }
};

template <typename T> Ref<T> Query(IUnknown* from, const GUID& iid) {
  Ref<T> out;
  if (from) from->QueryInterface(iid, reinterpret_cast<void**>(&out.p));
  return out;
}

inline std::wstring Property(IRawElementProviderSimple* p, int id, VARTYPE* vt = nullptr,
                             long* number = nullptr) {
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = p->GetPropertyValue(id, &v);
  std::wstring out = FAILED(hr) ? L"(failed)" : L"";
  if (vt) *vt = v.vt;
  if (v.vt == VT_BSTR) out = v.bstrVal;
  if (v.vt == VT_BOOL) out = v.boolVal ? L"true" : L"false";
  if (v.vt == VT_I4 && number) *number = v.lVal;
  VariantClear(&v);
  return out;
}

inline std::wstring RangeText(uia::ITextRangeProvider* r, int max = -1) {
  BSTR b = nullptr;
  if (!r || FAILED(r->GetText(max, &b))) return L"(failed)";
  std::wstring out(b, SysStringLen(b));
  SysFreeString(b);
  return out;
}

inline std::string Narrowed(const std::wstring& w) {
  return Narrow(w);
}

inline bool SameObject(IUnknown* a, IUnknown* b) {
  Ref<IUnknown> ua = Query<IUnknown>(a, IID_IUnknown);
  Ref<IUnknown> ub = Query<IUnknown>(b, IID_IUnknown);
  return ua.p && ua.p == ub.p;
}

// Events, seen through the bridge's table of core functions: the recorder stands in front of
// UiaRaiseAutomationEvent (and passes each event on), Listening answers UiaClientsAreListening.
struct Raised {
  IRawElementProviderSimple* provider;
  int id;
};
inline std::vector<Raised> raised;
inline uia::Functions::RaiseAutomationEventFn realRaise = nullptr;
inline bool printRaised = false;

inline HRESULT WINAPI RecordRaise(IRawElementProviderSimple* provider, int id) {
  raised.push_back({provider, id});
  if (printRaised) {
    std::printf("raised %d\n", id);
    std::fflush(stdout);
  }
  return realRaise ? realRaise(provider, id) : S_OK;
}

// Property changes, seen the same way through UiaRaiseAutomationPropertyChangedEvent (not passed
// on: a boolean change needs no client here).
struct Changed {
  IRawElementProviderSimple* provider;
  int property;
  bool before, after;
};
inline std::vector<Changed> changed;

inline HRESULT WINAPI RecordChanged(IRawElementProviderSimple* provider, PROPERTYID id,
                                    VARIANT before, VARIANT after) {
  changed.push_back({provider, static_cast<int>(id), before.vt == VT_BOOL && before.boolVal,
                     after.vt == VT_BOOL && after.boolVal});
  return S_OK;
}

inline BOOL WINAPI Listening() {
  return TRUE;
}

// How many events of a kind were raised for an element.
inline int Count(int id, IUnknown* about) {
  int n = 0;
  for (auto& r : raised)
    if (r.id == id && SameObject(r.provider, about)) ++n;
  return n;
}

} // namespace tvx::uiatest
