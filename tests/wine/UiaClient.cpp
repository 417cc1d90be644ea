// A small UI Automation client that run_wine_tests.py runs in the same Wine prefix as the
// program: it reads a window's accessibility tree the way a screen reader or a test tool does,
// through the core library's client functions (uiautomationcore.dll, looked up at run time so a
// missing function is reported instead of stopping the program). Prints one JSON object a line.
//
//   tvx_uia_client tree <title> <timeout-ms>   the window's element and its first child: name,
//                                              control type, focus, bounds, value, and which
//                                              client calls answered (their HRESULTs)
//   tvx_uia_client patterns <title> <timeout-ms>  as "tree", plus the child's text through
//                                              the Text pattern (Wine 8.0 lacks the pattern
//                                              calls: its stub ends the process)
//   tvx_uia_client setvalue <title> <text>     the first child's Value pattern: SetValue(text)
//                                              (a pattern call too)
//   tvx_uia_client listen <title> <ms>         registers for focus, text-changed and
//                                              text-selection-changed events on the window's
//                                              subtree, prints "listening", then each event as
//                                              it arrives, for <ms> milliseconds
//   tvx_uia_client dialog <title> <timeout-ms> a message box: the name and control type of the
//                                              box and of each of its children
//   tvx_uia_client msaa <title> <timeout-ms>   the same box through Active Accessibility (the
//                                              older interface UI Automation's proxies read):
//                                              name and role of the box and of each child
//   tvx_uia_client object <title> <timeout-ms> IUIAutomation (the COM client): the window's
//                                              element and its name, with the HRESULTs
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleacc.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WineText.h"

namespace {

DECLARE_HANDLE(HUIANODE);
DECLARE_HANDLE(HUIAPATTERNOBJECT);
DECLARE_HANDLE(HUIATEXTRANGE);
DECLARE_HANDLE(HUIAEVENT);

struct UiaCondition {
  int ConditionType; // 0: true
};
struct UiaCacheRequest {
  UiaCondition* pViewCondition;
  int Scope; // 1: the element
  int* pProperties;
  int cProperties;
  int* pPatterns;
  int cPatterns;
  int automationElementMode; // 1: full
};
struct UiaEventArgs {
  int Type;
  int EventId;
};
using UiaEventCallback = void(WINAPI*)(UiaEventArgs*, SAFEARRAY*, BSTR);

constexpr int kNavigateFirstChild = 3;
constexpr int kTreeScopeSubtree = 7;
constexpr int kValuePattern = 10002, kTextPattern = 10014;
constexpr int kBoundingRectangle = 30001, kControlType = 30003, kName = 30005,
              kHasKeyboardFocus = 30008, kIsKeyboardFocusable = 30009, kNativeWindowHandle = 30020,
              kValueValue = 30045;
constexpr int kFocusChanged = 20005, kTextSelectionChanged = 20014, kTextChanged = 20015;

struct Api {
  HRESULT(WINAPI* NodeFromHandle)(HWND, HUIANODE*) = nullptr;
  HRESULT(WINAPI* GetPropertyValue)(HUIANODE, int, VARIANT*) = nullptr;
  HRESULT(WINAPI* Navigate)
  (HUIANODE, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
  HRESULT(WINAPI* HUiaNodeFromVariant)(VARIANT*, HUIANODE*) = nullptr;
  BOOL(WINAPI* NodeRelease)(HUIANODE) = nullptr;
  HRESULT(WINAPI* GetPatternProvider)(HUIANODE, int, HUIAPATTERNOBJECT*) = nullptr;
  HRESULT(WINAPI* ValueSetValue)(HUIAPATTERNOBJECT, LPCWSTR) = nullptr;
  HRESULT(WINAPI* DocumentRange)(HUIAPATTERNOBJECT, HUIATEXTRANGE*) = nullptr;
  HRESULT(WINAPI* RangeGetText)(HUIATEXTRANGE, int, BSTR*) = nullptr;
  HRESULT(WINAPI* AddEvent)
  (HUIANODE, int, UiaEventCallback, int, int*, int, UiaCacheRequest*, HUIAEVENT*) = nullptr;
  HRESULT(WINAPI* RemoveEvent)(HUIAEVENT) = nullptr;
  BOOL(WINAPI* ClientsAreListening)() = nullptr;

  bool Load() {
    HMODULE m = LoadLibraryW(L"uiautomationcore.dll");
    if (!m) return false;
    auto get = [m](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(m, name)));
    };
    get(NodeFromHandle, "UiaNodeFromHandle");
    get(GetPropertyValue, "UiaGetPropertyValue");
    get(Navigate, "UiaNavigate");
    get(HUiaNodeFromVariant, "UiaHUiaNodeFromVariant");
    get(NodeRelease, "UiaNodeRelease");
    get(GetPatternProvider, "UiaGetPatternProvider");
    get(ValueSetValue, "ValuePattern_SetValue");
    get(DocumentRange, "TextPattern_get_DocumentRange");
    get(RangeGetText, "TextRange_GetText");
    get(AddEvent, "UiaAddEvent");
    get(RemoveEvent, "UiaRemoveEvent");
    get(ClientsAreListening, "UiaClientsAreListening");
    return NodeFromHandle && GetPropertyValue && Navigate;
  }
} api;

using tvx::winetest::Json;
using tvx::winetest::Widen;

std::string Hr(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\"0x%08lx\"", static_cast<unsigned long>(hr));
  return buf;
}

HWND WaitFor(const std::wstring& title, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND h = FindWindowW(nullptr, title.c_str());
    if (h && IsWindowVisible(h)) return h;
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(50);
  }
}

// A variant as JSON: strings, numbers, booleans, arrays of doubles; null when empty.
std::string VariantJson(VARIANT& v) {
  switch (v.vt) {
  case VT_BSTR:
    return Json(v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"");
  case VT_I4:
    return std::to_string(v.lVal);
  case VT_BOOL:
    return v.boolVal ? "true" : "false";
  case VT_R8 | VT_ARRAY: {
    std::string out = "[";
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
      double d = 0;
      SafeArrayGetElement(v.parray, &i, &d);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%.2f", i == lo ? "" : ", ", d);
      out += buf;
    }
    return out + "]";
  }
  case VT_EMPTY:
    return "null";
  case VT_UNKNOWN:
    return "\"(unknown)\"";
  default:
    return "\"(vt " + std::to_string(v.vt) + ")\"";
  }
}

struct Calls {
  std::string json;
  void Add(const char* name, HRESULT hr) {
    json += (json.empty() ? "" : ", ") + std::string("\"") + name + "\": " + Hr(hr);
  }
};

// Properties of a node as JSON members.
std::string Properties(HUIANODE node, Calls& calls) {
  static const std::pair<const char*, int> props[] = {{"name", kName},
                                                      {"controlType", kControlType},
                                                      {"hasKeyboardFocus", kHasKeyboardFocus},
                                                      {"isKeyboardFocusable", kIsKeyboardFocusable},
                                                      {"bounds", kBoundingRectangle},
                                                      {"value", kValueValue},
                                                      {"hwnd", kNativeWindowHandle}};
  std::string out;
  for (auto& [label, id] : props) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = api.GetPropertyValue(node, id, &v);
    calls.Add((std::string("UiaGetPropertyValue(") + label + ")").c_str(), hr);
    out += std::string(out.empty() ? "" : ", ") + "\"" + label +
           "\": " + (SUCCEEDED(hr) ? VariantJson(v) : "null");
    VariantClear(&v);
  }
  return out;
}

HUIANODE FirstChild(HUIANODE node, Calls& calls) {
  UiaCondition trueCondition{0};
  UiaCacheRequest request{&trueCondition, 1, nullptr, 0, nullptr, 0, 1};
  SAFEARRAY* data = nullptr;
  BSTR tree = nullptr;
  HRESULT hr = api.Navigate(node, kNavigateFirstChild, &trueCondition, &request, &data, &tree);
  calls.Add("UiaNavigate(FirstChild)", hr);
  HUIANODE child = nullptr;
  if (SUCCEEDED(hr) && data) {
    LONG idx[2] = {0, 0};
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(SafeArrayGetElement(data, idx, &v))) {
      HRESULT hr2 = api.HUiaNodeFromVariant ? api.HUiaNodeFromVariant(&v, &child) : E_NOTIMPL;
      calls.Add("UiaHUiaNodeFromVariant", hr2);
      // The variant's reference goes to the handle.
      if (SUCCEEDED(hr2)) v.vt = VT_EMPTY;
      VariantClear(&v);
    }
    SafeArrayDestroy(data);
  }
  if (tree) SysFreeString(tree);
  return child;
}

std::string Text(HUIANODE node, Calls& calls) {
  if (!api.GetPatternProvider || !api.DocumentRange || !api.RangeGetText) return "null";
  HUIAPATTERNOBJECT pattern = nullptr;
  HRESULT hr = api.GetPatternProvider(node, kTextPattern, &pattern);
  calls.Add("UiaGetPatternProvider(Text)", hr);
  if (FAILED(hr) || !pattern) return "null";
  HUIATEXTRANGE range = nullptr;
  hr = api.DocumentRange(pattern, &range);
  calls.Add("TextPattern_get_DocumentRange", hr);
  if (FAILED(hr) || !range) return "null";
  BSTR text = nullptr;
  hr = api.RangeGetText(range, -1, &text);
  calls.Add("TextRange_GetText", hr);
  std::string out = SUCCEEDED(hr) && text ? Json(std::wstring(text, SysStringLen(text))) : "null";
  if (text) SysFreeString(text);
  return out;
}

int Tree(HWND h, bool patterns) {
  Calls calls;
  HUIANODE root = nullptr;
  HRESULT hr = api.NodeFromHandle(h, &root);
  calls.Add("UiaNodeFromHandle", hr);
  std::string out = "{\"root\": ";
  if (SUCCEEDED(hr) && root) {
    out += "{" + Properties(root, calls) + "}";
    HUIANODE child = FirstChild(root, calls);
    out += ", \"child\": ";
    if (child) {
      out += "{" + Properties(child, calls) +
             (patterns ? ", \"text\": " + Text(child, calls) : "") + "}";
      api.NodeRelease(child);
    } else {
      out += "null";
    }
    api.NodeRelease(root);
  } else {
    out += "null, \"child\": null";
  }
  std::printf("%s, \"calls\": {%s}}\n", out.c_str(), calls.json.c_str());
  return 0;
}

int SetValue(HWND h, const std::wstring& value) {
  Calls calls;
  HUIANODE root = nullptr;
  HRESULT hr = api.NodeFromHandle(h, &root);
  calls.Add("UiaNodeFromHandle", hr);
  HRESULT result = E_FAIL;
  if (SUCCEEDED(hr) && root) {
    if (HUIANODE child = FirstChild(root, calls)) {
      HUIAPATTERNOBJECT pattern = nullptr;
      hr = api.GetPatternProvider ? api.GetPatternProvider(child, kValuePattern, &pattern)
                                  : E_NOTIMPL;
      calls.Add("UiaGetPatternProvider(Value)", hr);
      if (SUCCEEDED(hr) && pattern) {
        result = api.ValueSetValue ? api.ValueSetValue(pattern, value.c_str()) : E_NOTIMPL;
        calls.Add("ValuePattern_SetValue", result);
      }
      api.NodeRelease(child);
    }
    api.NodeRelease(root);
  }
  std::printf("{\"ok\": %s, \"calls\": {%s}}\n", SUCCEEDED(result) ? "true" : "false",
              calls.json.c_str());
  return SUCCEEDED(result) ? 0 : 1;
}

void WINAPI OnEvent(UiaEventArgs* args, SAFEARRAY* data, BSTR) {
  const char* name = args->EventId == kFocusChanged           ? "focus"
                     : args->EventId == kTextChanged          ? "text-changed"
                     : args->EventId == kTextSelectionChanged ? "selection-changed"
                                                              : "other";
  std::string value = "null";
  if (data) {
    // The cached properties of the element the event is about: its name, then its value.
    LONG idx[2] = {0, 2};
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(SafeArrayGetElement(data, idx, &v))) value = VariantJson(v);
    VariantClear(&v);
  }
  std::printf("{\"event\": \"%s\", \"id\": %d, \"value\": %s}\n", name, args->EventId,
              value.c_str());
  std::fflush(stdout);
}

int Listen(HWND h, DWORD ms) {
  Calls calls;
  HUIANODE root = nullptr;
  HRESULT hr = api.NodeFromHandle(h, &root);
  calls.Add("UiaNodeFromHandle", hr);
  std::vector<HUIAEVENT> events;
  if (SUCCEEDED(hr) && root && api.AddEvent) {
    int props[] = {kName, kValueValue};
    UiaCondition trueCondition{0};
    UiaCacheRequest request{&trueCondition, 1, props, 2, nullptr, 0, 1};
    for (int id : {kFocusChanged, kTextChanged, kTextSelectionChanged}) {
      HUIAEVENT e = nullptr;
      hr = api.AddEvent(root, id, OnEvent, kTreeScopeSubtree, nullptr, 0, &request, &e);
      calls.Add(("UiaAddEvent(" + std::to_string(id) + ")").c_str(), hr);
      if (SUCCEEDED(hr) && e) events.push_back(e);
    }
  }
  std::printf("{\"listening\": %zu, \"calls\": {%s}}\n", events.size(), calls.json.c_str());
  std::fflush(stdout);
  DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  for (HUIAEVENT e : events)
    api.RemoveEvent(e);
  if (root) api.NodeRelease(root);
  return 0;
}

// The message box: itself and each child window as UI Automation shows them.
int Dialog(HWND h) {
  Calls calls;
  std::string out = "{\"box\": ";
  HUIANODE node = nullptr;
  HRESULT hr = api.NodeFromHandle(h, &node);
  calls.Add("UiaNodeFromHandle(box)", hr);
  Calls ignored;
  out += SUCCEEDED(hr) && node ? "{" + Properties(node, ignored) + "}" : "null";
  if (node) api.NodeRelease(node);
  out += ", \"children\": [";
  bool first = true;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    HUIANODE child = nullptr;
    hr = api.NodeFromHandle(c, &child);
    // Appended piece by piece: GCC 12 reports `"{" + Properties(...)` as an overlapping copy
    // (-Wrestrict, a false positive).
    out += first ? "" : ", ";
    if (SUCCEEDED(hr) && child) {
      out += '{';
      out += Properties(child, ignored);
      out += '}';
    } else {
      out += "null";
    }
    first = false;
    if (child) api.NodeRelease(child);
  }
  out += "]";
  std::printf("%s, \"calls\": {%s}}\n", out.c_str(), calls.json.c_str());
  return 0;
}

std::string MsaaJson(HWND h) {
  IAccessible* acc = nullptr;
  HRESULT hr = AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&acc));
  if (FAILED(hr) || !acc) return "{\"hr\": " + Hr(hr) + "}";
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  HRESULT hrName = acc->get_accName(self, &name);
  VARIANT role;
  VariantInit(&role);
  HRESULT hrRole = acc->get_accRole(self, &role);
  std::string out = "{\"name\": " +
                    (SUCCEEDED(hrName) && name ? Json(std::wstring(name, SysStringLen(name)))
                                               : std::string("null")) +
                    ", \"role\": " +
                    (SUCCEEDED(hrRole) && role.vt == VT_I4 ? std::to_string(role.lVal) : "null") +
                    "}";
  if (name) SysFreeString(name);
  VariantClear(&role);
  acc->Release();
  return out;
}

int Msaa(HWND h) {
  std::string out = "{\"box\": " + MsaaJson(h) + ", \"children\": [";
  bool first = true;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    out += std::string(first ? "" : ", ") + MsaaJson(c);
    first = false;
  }
  std::printf("%s]}\n", out.c_str());
  return 0;
}

// IUIAutomation, called through its table of methods (mingw-w64's headers do not declare it):
// ElementFromHandle is the fourth method after IUnknown's, GetCurrentPropertyValue the eighth
// of the element's.
int Object(HWND h) {
  const GUID clsid = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
  const GUID iid = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
  Calls calls;
  IUnknown* automation = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void**>(&automation));
  calls.Add("CoCreateInstance(CUIAutomation)", hr);
  std::string name = "null";
  if (SUCCEEDED(hr) && automation) {
    using ElementFromHandleFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, HWND, IUnknown**);
    using GetPropertyFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, int, VARIANT*);
    auto vtable = *reinterpret_cast<void***>(automation);
    IUnknown* element = nullptr;
    hr = reinterpret_cast<ElementFromHandleFn>(vtable[6])(automation, h, &element);
    calls.Add("IUIAutomation::ElementFromHandle", hr);
    if (SUCCEEDED(hr) && element) {
      VARIANT v;
      VariantInit(&v);
      auto evt = *reinterpret_cast<void***>(element);
      hr = reinterpret_cast<GetPropertyFn>(evt[10])(element, kName, &v);
      calls.Add("IUIAutomationElement::GetCurrentPropertyValue(Name)", hr);
      if (SUCCEEDED(hr)) name = VariantJson(v);
      VariantClear(&v);
      element->Release();
    }
    automation->Release();
  }
  std::printf("{\"name\": %s, \"calls\": {%s}}\n", name.c_str(), calls.json.c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (argc != 4) {
    std::fprintf(stderr, "usage: see the header of UiaClient.cpp\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!api.Load()) {
    std::printf("{\"error\": \"uiautomationcore.dll lacks the client functions\"}\n");
    return 1;
  }
  std::wstring title = Widen(argv[2]);
  if (cmd == "setvalue") {
    HWND h = WaitFor(title, 10000);
    return h ? SetValue(h, Widen(argv[3])) : 1;
  }
  DWORD ms = static_cast<DWORD>(std::atoi(argv[3]));
  HWND h = WaitFor(title, cmd == "listen" ? 10000 : ms);
  if (!h) {
    std::printf("null\n");
    return 1;
  }
  if (cmd == "tree" || cmd == "patterns") return Tree(h, cmd == "patterns");
  if (cmd == "listen") return Listen(h, ms);
  if (cmd == "dialog") return Dialog(h);
  if (cmd == "object") return Object(h);
  if (cmd == "msaa") return Msaa(h);
  std::fprintf(stderr, "usage: see the header of UiaClient.cpp\n");
  return 2;
}
