// The UI Automation providers of the Win32 backend: one COM object per accessible node (the
// form is the fragment root of its window, its controls are fragments below it), the Value and
// Text patterns of a text field, and the field's text ranges.
//
// The neutral interface counts code points; UI Automation reads text as UTF-16. Ranges keep
// their ends in code points, so a range never splits a character outside the Basic
// Multilingual Plane, and only the text handed out (and GetText's length limit) is in UTF-16
// units.
// Win32Platform.h first: it includes the platform interface before windows.h's macros.
#include "Win32Platform.h"

#include "SystemLibrary.h"
#include "Win32Automation.h"
#include "rtl/Utf.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tvx::platform::win32 {

namespace {

// The thread that runs the framework (the windows' thread) and a message-only window on it
// that runs calls arriving on other threads. The providers do not ask UI Automation for COM's
// threading (a core that honours it anyway marshals to the window's thread), and a core that
// calls from its own threads, as Wine's does, is served here: the call is sent to the window's
// thread, which runs it the next time it takes messages (also while it waits in a SendMessage
// of its own, so a core that calls back while the thread waits on it does not deadlock).
// Set on the windows' thread, read on any.
std::atomic<DWORD> uiThread{0};
std::atomic<HWND> callWindow{nullptr};
constexpr UINT kWmRunCall = WM_APP + 0x5A;

struct CrossThreadCall {
  HRESULT (*run)(void* body);
  void* body;
};

LRESULT CALLBACK CallWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWmRunCall) {
    auto* call = reinterpret_cast<CrossThreadCall*>(lParam);
    return call->run(call->body);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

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

// Holds the process's multithreaded apartment open from now until the process ends.
// Wine's core serves each client from a thread of its own in that apartment, started at the
// first request and ended when the client has let go of every element. Without another
// holder, the apartment then ends inside the call that released the last element, on COM's
// own call thread, and on Wine that thread waits for its own call to finish while holding the
// lock that the next request's thread needs: the program stops answering for good. Held here,
// the apartment never ends inside a call. It is not given back: the calls it protects may
// come until the process is gone. Before Windows 8 the function does not exist, and nothing
// is held.
void KeepMultithreadedApartment() {
  using IncrementFn = HRESULT(WINAPI*)(void** cookie);
  HMODULE ole = GetModuleHandleW(L"ole32.dll"); // linked: the windows' thread uses COM
  if (!ole) return;
  auto increment = reinterpret_cast<IncrementFn>(
      reinterpret_cast<void*>(GetProcAddress(ole, "CoIncrementMTAUsage")));
  static void* cookie = nullptr;
  if (increment && !cookie) increment(&cookie);
}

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
// multithreaded apartment (held open for good, see above), and never released: the
// registrations never end, and the race cannot happen. Nobody is given the marshalled data,
// so the object is never called. On Windows the interfaces do not exist and nothing is done.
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

// Whatever a node throws (a control that broke, memory that ran out), the client is told the
// element is not available, as for one that is gone; nothing crosses COM.
template <typename F> HRESULT RunHere(F& body) noexcept {
  try {
    return body();
  } catch (...) {
    return uia::kElementNotAvailable;
  }
}

// Runs the body of a COM method on the windows' thread: no C++ exception leaves it, and the
// framework is never entered from another thread.
template <typename F> HRESULT Guard(F&& body) noexcept {
  if (!uiThread || GetCurrentThreadId() == uiThread) return RunHere(body);
  HWND target = callWindow;
  if (!target) return uia::kElementNotAvailable;
  CrossThreadCall call{
      [](void* b) { return RunHere(*static_cast<std::remove_reference_t<F>*>(b)); }, &body};
  DWORD_PTR result = 0;
  // A thread that no longer takes messages (the program is ending) answers as a gone element.
  if (!SendMessageTimeoutW(target, kWmRunCall, 0, reinterpret_cast<LPARAM>(&call), SMTO_NORMAL,
                           30000, &result))
    return uia::kElementNotAvailable;
  return static_cast<HRESULT>(result);
}

BSTR MakeBstr(std::wstring_view text) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

void SetBool(VARIANT* v, bool value) {
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

int ControlTypeOf(AccessibleRole role) {
  switch (role) {
  case AccessibleRole::Frame:
  case AccessibleRole::Dialog:
    return uia::kWindowControl;
  case AccessibleRole::Entry:
    return uia::kEditControl;
  case AccessibleRole::Menu:
    return uia::kMenuControl;
  case AccessibleRole::MenuItem:
    return uia::kMenuItemControl;
  case AccessibleRole::Separator:
    return uia::kSeparatorControl;
  case AccessibleRole::Label:
    return uia::kTextControl;
  case AccessibleRole::Application:
  case AccessibleRole::Panel:
    break;
  }
  return uia::kPaneControl;
}

// --- Text units, as the field's own model counts them -----------------------------------------

// The units of one kind over a node's text of `len` code points. The node answers which unit
// holds an offset (the field's model: the word keys' boundaries); the moves below walk from
// unit to unit.
struct Units {
  Units(const AccessibleText& text, const std::u32string& t, uia::TextUnit unit)
      : text(text), len(static_cast<int>(t.size())) {
    switch (unit) {
    case uia::TextUnit_Character:
      kind = TextUnit::Character;
      break;
    case uia::TextUnit_Word:
      kind = TextUnit::Word;
      break;
    case uia::TextUnit_Line:
      kind = TextUnit::Line;
      break;
    default: // one paragraph, one page, one format run, the document: the whole text
      kind = TextUnit::Whole;
      break;
    }
  }
  // The unit around pos (0 <= pos < len).
  std::pair<int, int> At(int pos) const {
    int start = 0, end = 0;
    text.UnitAt(pos, kind, start, end);
    return {start, end};
  }
  const AccessibleText& text;
  int len;
  TextUnit kind;
};

// Whether `pos` (0..len) starts a unit.
bool IsBoundary(const Units& u, int pos) {
  if (pos <= 0 || pos >= u.len) return true;
  return u.At(pos).first == pos;
}

int NextBoundary(const Units& u, int pos) {
  if (pos >= u.len) return u.len;
  int end = u.At(std::max(pos, 0)).second;
  return std::clamp(end, pos + 1, u.len); // always forward, never past the end
}

int PreviousBoundary(const Units& u, int pos) {
  if (pos <= 0) return 0;
  pos = std::min(pos, u.len);
  int start = u.At(pos - 1).first;
  return std::clamp(start, 0, pos - 1); // always back
}

// The unit's start at or before `pos`.
int FloorBoundary(const Units& u, int pos) {
  return IsBoundary(u, pos) ? pos : PreviousBoundary(u, pos);
}

// Moves `pos` by up to `count` boundaries (backwards when negative); returns how many it
// moved. With `stopBeforeEnd` a move forward never lands on the end of the text (a range of a
// whole unit has no unit to move to there).
int MoveBy(const Units& u, int& pos, int count, bool stopBeforeEnd) {
  int moved = 0;
  while (count > 0 && moved < count) {
    int next = NextBoundary(u, pos);
    if (next == pos || (stopBeforeEnd && next >= u.len)) break;
    pos = next;
    ++moved;
  }
  while (count < 0 && moved > count) {
    int previous = PreviousBoundary(u, pos);
    if (previous == pos) break;
    pos = previous;
    --moved;
  }
  return moved;
}

// UTF-16 of code points [start, end).
std::wstring Utf16Of(const std::u32string& text, int start, int end) {
  std::wstring out;
  out.reserve(static_cast<size_t>(end - start));
  for (int i = start; i < end; ++i)
    AppendUtf16(out, text[i]);
  return out;
}

// Code points in a UTF-16 text (a lone surrogate counts as one).
int CodePoints(std::wstring_view text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    ++n;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
  }
  return n;
}

SAFEARRAY* MakeUnknownArray(const std::vector<IUnknown*>& items) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(items.size()));
  if (!sa) throw std::bad_alloc();
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    if (FAILED(SafeArrayPutElement(sa, &i, items[i]))) { // takes its own reference
      SafeArrayDestroy(sa);
      throw std::bad_alloc();
    }
  }
  return sa;
}

// A private interface identifier through which a range recognises another range of this
// backend (Compare, CompareEndpoints, MoveEndpointByRange take any ITextRangeProvider).
// {6f0d3c52-9a4e-4b1d-8e27-5c3a91b0d7e4}
constexpr GUID IID_TvxTextRange = {
    0x6f0d3c52, 0x9a4e, 0x4b1d, {0x8e, 0x27, 0x5c, 0x3a, 0x91, 0xb0, 0xd7, 0xe4}};

std::atomic<int> nextRuntimeId{1};

} // namespace

// --- The element provider -------------------------------------------------------------------

class TextRange;

class ElementProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IRawElementProviderFragmentRoot,
                              public uia::IValueProvider,
                              public uia::ITextProvider2 {
public:
  ElementProvider(AutomationBridge& bridge, AccessibleNode& node)
      : bridge_(&bridge), node_(&node), runtimeId_(nextRuntimeId++) {}

  // The node went (or the bridge): every call fails from now on.
  void Disconnect() {
    node_ = nullptr;
    bridge_ = nullptr;
  }
  AccessibleNode* Node() const { return node_; }
  AccessibleText* Text() const { return node_ ? node_->Text() : nullptr; }
  uia::Functions* Functions() const { return bridge_ ? &bridge_->Functions() : nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool text = false;
    try {
      text = node_ && node_->Text();
    } catch (...) {
      // A node that fails offers none of a text field's patterns.
    }
    if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple)
      *out = static_cast<IRawElementProviderSimple*>(this);
    else if (iid == IID_IRawElementProviderFragment)
      *out = static_cast<IRawElementProviderFragment*>(this);
    else if (iid == IID_IRawElementProviderFragmentRoot && IsRoot())
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    else if (iid == uia::IID_IValueProvider && text)
      *out = static_cast<uia::IValueProvider*>(this);
    else if ((iid == uia::IID_ITextProvider || iid == uia::IID_ITextProvider2) && text)
      *out = static_cast<uia::ITextProvider2*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    if (!out) return E_POINTER;
    // No COM threading asked for: calls from other threads are sent to the window's thread
    // here (see Guard), as the core does itself for a provider of a window.
    *out = ProviderOptions_ServerSideProvider;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID id, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      if (!node_->Text()) return S_OK;
      if (id == uia::kValuePattern)
        *out = static_cast<uia::IValueProvider*>(this);
      else if (id == uia::kTextPattern || id == uia::kTextPattern2)
        *out = static_cast<uia::ITextProvider2*>(this);
      if (*out) AddRef();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out); // VT_EMPTY: not supported here, UI Automation's default applies
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      uint32_t states = node_->States();
      AccessibleText* text = node_->Text();
      switch (id) {
      case uia::kControlTypeProperty:
        out->vt = VT_I4;
        out->lVal = ControlTypeOf(node_->Role());
        break;
      case uia::kNameProperty: {
        std::string name = node_->Name();
        if (!name.empty()) {
          out->bstrVal = MakeBstr(Widen(name));
          out->vt = VT_BSTR;
        }
        break;
      }
      case uia::kHasKeyboardFocusProperty:
        SetBool(out, (states & asFocused) != 0);
        break;
      case uia::kIsKeyboardFocusableProperty:
        SetBool(out, (states & asFocusable) != 0);
        break;
      case uia::kIsEnabledProperty:
        SetBool(out, (states & asEnabled) != 0);
        break;
      case uia::kIsPasswordProperty:
        // The field's text is hidden by its look, not because it is secret.
        if (node_->Role() == AccessibleRole::Entry) SetBool(out, false);
        break;
      case uia::kIsValuePatternAvailableProperty:
      case uia::kIsTextPatternAvailableProperty:
        SetBool(out, text != nullptr);
        break;
      case uia::kValueValueProperty:
        if (text) {
          out->bstrVal = MakeBstr(Widen(text->Text()));
          out->vt = VT_BSTR;
        }
        break;
      case uia::kValueIsReadOnlyProperty:
        if (text) SetBool(out, ReadOnly());
        break;
      default:
        break;
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      // The form stands for its window: the window's own provider adds what the system knows
      // of it (process, native handle, window pattern).
      HWND hwnd = Hwnd();
      if (!IsRoot() || !hwnd || !bridge_) return S_OK;
      auto host = bridge_->Functions().HostProviderFromHwnd;
      return host ? host(hwnd, out) : S_OK;
    });
  }

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      AccessibleNode* target = nullptr;
      AccessibleNode* parent = IsRoot() ? nullptr : node_->Parent();
      switch (direction) {
      case NavigateDirection_Parent:
        target = parent; // the root's parent is the window's: UI Automation knows it
        break;
      case NavigateDirection_FirstChild:
        if (node_->ChildCount() > 0) target = node_->Child(0);
        break;
      case NavigateDirection_LastChild:
        if (int n = node_->ChildCount(); n > 0) target = node_->Child(n - 1);
        break;
      case NavigateDirection_NextSibling:
      case NavigateDirection_PreviousSibling:
        if (parent) {
          int n = parent->ChildCount();
          for (int i = 0; i < n; ++i) {
            if (parent->Child(i) != node_) continue;
            int j = direction == NavigateDirection_NextSibling ? i + 1 : i - 1;
            if (j >= 0 && j < n) target = parent->Child(j);
            break;
          }
        }
        break;
      }
      if (target) *out = Fragment(target);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      if (IsRoot()) return S_OK; // the window's host provider gives the root's id
      SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 2);
      if (!sa) return E_OUTOFMEMORY;
      int values[2] = {uia::kAppendRuntimeId, runtimeId_};
      for (LONG i = 0; i < 2; ++i)
        SafeArrayPutElement(sa, &i, &values[i]);
      *out = sa;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (!out) return E_POINTER;
    *out = {};
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      if (IsRoot()) return S_OK; // the window's rectangle, from its host provider
      TRectF r = node_->ScreenBounds();
      if (!r.IsEmpty()) *out = {r.Left, r.Top, r.Width(), r.Height()};
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] { return node_ ? S_OK : uia::kElementNotAvailable; });
  }

  HRESULT STDMETHODCALLTYPE SetFocus() override {
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      return node_->GrabFocus() ? S_OK : uia::kInvalidOperation;
    });
  }

  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      AccessibleNode* root = node_->HostWindow() ? node_->HostWindow()->Accessible : nullptr;
      if (!root || !bridge_) return S_OK;
      IRawElementProviderSimple* simple = bridge_->ProviderFor(root);
      HRESULT hr = simple->QueryInterface(IID_IRawElementProviderFragmentRoot,
                                          reinterpret_cast<void**>(out));
      simple->Release();
      return SUCCEEDED(hr) ? S_OK : hr;
    });
  }

  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      TPointF p{static_cast<float>(x), static_cast<float>(y)};
      AccessibleNode* hit = node_;
      for (bool deeper = true; deeper;) {
        deeper = false;
        for (int i = hit->ChildCount() - 1; i >= 0; --i) { // the topmost child first
          AccessibleNode* child = hit->Child(i);
          if (child && child->ScreenBounds().Contains(p)) {
            hit = child;
            deeper = true;
            break;
          }
        }
      }
      *out = Fragment(hit);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!node_) return uia::kElementNotAvailable;
      // Null while the focus is on the form itself (or elsewhere).
      if (AccessibleNode* focused = FindFocused(node_); focused && focused != node_)
        *out = Fragment(focused);
      return S_OK;
    });
  }

  // IValueProvider
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
    if (!value) return E_INVALIDARG;
    return Guard([&] {
      AccessibleText* text = Text();
      if (!text) return uia::kElementNotAvailable;
      if (ReadOnly()) return uia::kInvalidOperation;
      if (!(node_->States() & asEnabled)) return uia::kElementNotEnabled;
      return text->SetTextContents(Narrow(value)) ? S_OK : uia::kInvalidOperation;
    });
  }

  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      AccessibleText* text = Text();
      if (!text) return uia::kElementNotAvailable;
      *out = MakeBstr(Widen(text->Text()));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    if (!out) return E_POINTER;
    return Guard([&] {
      if (!Text()) return uia::kElementNotAvailable;
      *out = ReadOnly() ? TRUE : FALSE;
      return S_OK;
    });
  }

  // ITextProvider, ITextProvider2 (below, after TextRange)
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child,
                                           uia::ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE RangeFromPoint(uia::UiaPoint point,
                                           uia::ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(uia::SupportedTextSelection* out) override {
    if (!out) return E_POINTER;
    *out = uia::SupportedTextSelection_Single;
    return Guard([&] { return Text() ? S_OK : uia::kElementNotAvailable; });
  }
  HRESULT STDMETHODCALLTYPE RangeFromAnnotation(IRawElementProviderSimple*,
                                                uia::ITextRangeProvider** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The field has no annotations.
    return Guard([&] { return Text() ? E_INVALIDARG : uia::kElementNotAvailable; });
  }
  HRESULT STDMETHODCALLTYPE GetCaretRange(BOOL* isActive, uia::ITextRangeProvider** out) override;

  bool ReadOnly() const {
    uint32_t s = node_ ? node_->States() : 0;
    return (s & asReadOnly) || !(s & asEditable);
  }

private:
  ~ElementProvider() = default;

  bool IsRoot() const {
    return node_ && node_->HostWindow() && node_->HostWindow()->Accessible == node_;
  }
  HWND Hwnd() const {
    auto* window = node_ ? dynamic_cast<Win32Window*>(node_->HostWindow()) : nullptr;
    return window ? window->Handle() : nullptr;
  }
  // A new reference to the fragment of a node.
  IRawElementProviderFragment* Fragment(AccessibleNode* node) {
    if (!bridge_) return nullptr;
    IRawElementProviderSimple* simple = bridge_->ProviderFor(node);
    if (!simple) return nullptr;
    return static_cast<IRawElementProviderFragment*>(static_cast<ElementProvider*>(simple));
  }
  static AccessibleNode* FindFocused(AccessibleNode* node) {
    if (node->States() & asFocused) return node;
    for (int i = 0, n = node->ChildCount(); i < n; ++i)
      if (AccessibleNode* child = node->Child(i))
        if (AccessibleNode* found = FindFocused(child)) return found;
    return nullptr;
  }
  HRESULT NewRange(int start, int end, uia::ITextRangeProvider** out);

  std::atomic<ULONG> refs_{1};
  AutomationBridge* bridge_;
  AccessibleNode* node_;
  int runtimeId_;
};

// --- Text ranges ----------------------------------------------------------------------------

class TextRange final : public uia::ITextRangeProvider {
public:
  TextRange(ElementProvider* owner, int start, int end) : owner_(owner), start_(start), end_(end) {
    owner_->AddRef();
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == uia::IID_ITextRangeProvider || iid == IID_TvxTextRange) {
      *out = static_cast<uia::ITextRangeProvider*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Clone(uia::ITextRangeProvider** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!owner_->Text()) return uia::kElementNotAvailable;
      *out = new TextRange(owner_, start_, end_);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Compare(uia::ITextRangeProvider* range, BOOL* out) override {
    if (!range || !out) return E_POINTER;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      TextRange* other = Ours(range);
      Clamp(text);
      if (other) other->Clamp(text);
      *out = other && other->owner_ == owner_ && other->start_ == start_ && other->end_ == end_;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE CompareEndpoints(uia::TextPatternRangeEndpoint endpoint,
                                             uia::ITextRangeProvider* target,
                                             uia::TextPatternRangeEndpoint targetEndpoint,
                                             int* out) override {
    if (!target || !out) return E_POINTER;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      TextRange* other = Ours(target);
      if (!other || other->owner_ != owner_) return E_INVALIDARG; // another element's text
      Clamp(text);
      other->Clamp(text);
      *out = End(endpoint) - other->End(targetEndpoint);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(uia::TextUnit unit) override {
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      int len = static_cast<int>(t.size());
      int start = start_;
      Units u(*text, t, unit);
      if (start == len && len > 0) start = PreviousBoundary(u, len); // the last unit
      start_ = FloorBoundary(u, start);
      end_ = NextBoundary(u, start_);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE FindAttribute(int, VARIANT, BOOL,
                                          uia::ITextRangeProvider** out) override {
    if (!out) return E_POINTER;
    *out = nullptr; // one run of plain text: no attribute is searched for
    return Guard([&] { return owner_->Text() ? S_OK : uia::kElementNotAvailable; });
  }

  HRESULT STDMETHODCALLTYPE FindText(BSTR needle, BOOL backward, BOOL ignoreCase,
                                     uia::ITextRangeProvider** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!needle) return E_INVALIDARG;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      std::wstring hay = Utf16Of(t, start_, end_);
      std::wstring want(needle, SysStringLen(needle));
      if (want.empty()) return E_INVALIDARG;
      if (ignoreCase) {
        CharLowerBuffW(hay.data(), static_cast<DWORD>(hay.size()));
        CharLowerBuffW(want.data(), static_cast<DWORD>(want.size()));
      }
      size_t at = backward ? hay.rfind(want) : hay.find(want);
      if (at == std::wstring::npos) return S_OK;
      int start = start_ + CodePoints(std::wstring_view(hay).substr(0, at));
      *out = new TextRange(owner_, start, start + CodePoints(want));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return Guard([&] {
      if (!owner_->Text()) return uia::kElementNotAvailable;
      if (attribute == uia::kIsReadOnlyAttribute) {
        SetBool(out, owner_->ReadOnly());
        return S_OK;
      }
      // Any other attribute: the core's "not supported" value.
      uia::Functions* f = owner_->Functions();
      if (auto get = f ? f->GetReservedNotSupportedValue : nullptr) {
        IUnknown* unsupported = nullptr;
        if (SUCCEEDED(get(&unsupported)) && unsupported) {
          out->vt = VT_UNKNOWN;
          out->punkVal = unsupported;
        }
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      Clamp(text);
      // One line: one rectangle around the range's characters; for an empty range a
      // rectangle of no width where the caret would stand.
      TRectF box{};
      bool any = false;
      for (int i = start_; i < end_; ++i) {
        TRectF r = text->CharacterExtents(i);
        if (r.IsEmpty()) continue;
        box = any ? TRectF{std::min(box.Left, r.Left), std::min(box.Top, r.Top),
                           std::max(box.Right, r.Right), std::max(box.Bottom, r.Bottom)}
                  : r;
        any = true;
      }
      if (start_ == end_) {
        int count = text->CharacterCount();
        if (start_ < count) {
          TRectF r = text->CharacterExtents(start_);
          box = {r.Left, r.Top, r.Left, r.Bottom};
          any = r.Bottom > r.Top;
        } else if (count > 0) {
          TRectF r = text->CharacterExtents(count - 1);
          box = {r.Right, r.Top, r.Right, r.Bottom};
          any = r.Bottom > r.Top;
        }
      }
      SAFEARRAY* sa = SafeArrayCreateVector(VT_R8, 0, any ? 4 : 0);
      if (!sa) return E_OUTOFMEMORY;
      if (any) {
        double values[4] = {box.Left, box.Top, box.Width(), box.Height()};
        for (LONG i = 0; i < 4; ++i)
          SafeArrayPutElement(sa, &i, &values[i]);
      }
      *out = sa;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!owner_->Text()) return uia::kElementNotAvailable;
      *out = static_cast<IRawElementProviderSimple*>(owner_);
      owner_->AddRef();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (maxLength < -1) return E_INVALIDARG;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      std::wstring w = Utf16Of(t, start_, end_);
      if (maxLength >= 0 && w.size() > static_cast<size_t>(maxLength)) {
        size_t cut = static_cast<size_t>(maxLength);
        // Not between the halves of a surrogate pair.
        if (cut > 0 && w[cut - 1] >= 0xD800 && w[cut - 1] <= 0xDBFF) --cut;
        w.resize(cut);
      }
      *out = MakeBstr(w);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Move(uia::TextUnit unit, int count, int* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      Units u(*text, t, unit);
      if (start_ == end_) {
        // An empty range moves as a caret does, to the end of the text too.
        *out = MoveBy(u, start_, count, false);
        end_ = start_;
      } else {
        // A range of text becomes the whole unit `count` units away.
        int pos = FloorBoundary(u, start_);
        *out = MoveBy(u, pos, count, true);
        start_ = pos;
        end_ = NextBoundary(u, pos);
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(uia::TextPatternRangeEndpoint endpoint,
                                               uia::TextUnit unit, int count, int* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      int pos = End(endpoint);
      *out = MoveBy(Units(*text, t, unit), pos, count, false);
      SetEnd(endpoint, pos);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE
  MoveEndpointByRange(uia::TextPatternRangeEndpoint endpoint, uia::ITextRangeProvider* target,
                      uia::TextPatternRangeEndpoint targetEndpoint) override {
    if (!target) return E_POINTER;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      TextRange* other = Ours(target);
      if (!other || other->owner_ != owner_) return E_INVALIDARG;
      Clamp(text);
      other->Clamp(text);
      SetEnd(endpoint, other->End(targetEndpoint));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Select() override {
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      Clamp(text);
      bool done = start_ == end_ ? text->SetCaretOffset(start_) : text->SetSelection(start_, end_);
      return done ? S_OK : uia::kInvalidOperation;
    });
  }

  // One selection only.
  HRESULT STDMETHODCALLTYPE AddToSelection() override {
    return Guard(
        [&] { return owner_->Text() ? uia::kInvalidOperation : uia::kElementNotAvailable; });
  }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override {
    return Guard(
        [&] { return owner_->Text() ? uia::kInvalidOperation : uia::kElementNotAvailable; });
  }
  HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL) override {
    return Guard([&] { return owner_->Text() ? S_OK : uia::kElementNotAvailable; });
  }
  HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guard([&] {
      if (!owner_->Text()) return uia::kElementNotAvailable;
      *out = MakeUnknownArray({}); // plain text holds no embedded elements
      return S_OK;
    });
  }

private:
  ~TextRange() { owner_->Release(); }

  // The range behind another ITextRangeProvider when it is one of ours (no reference kept:
  // the caller holds one for the call's duration).
  static TextRange* Ours(uia::ITextRangeProvider* range) {
    void* p = nullptr;
    if (FAILED(range->QueryInterface(IID_TvxTextRange, &p)) || !p) return nullptr;
    auto* ours = static_cast<TextRange*>(static_cast<uia::ITextRangeProvider*>(p));
    ours->Release();
    return ours;
  }
  int End(uia::TextPatternRangeEndpoint e) const {
    return e == uia::TextPatternRangeEndpoint_Start ? start_ : end_;
  }
  // Sets one end; when it passes the other, the range becomes empty there.
  void SetEnd(uia::TextPatternRangeEndpoint e, int pos) {
    if (e == uia::TextPatternRangeEndpoint_Start) {
      start_ = pos;
      if (end_ < start_) end_ = start_;
    } else {
      end_ = pos;
      if (start_ > end_) start_ = end_;
    }
  }
  // The text may have changed since the range was made: its ends stay inside it.
  void Clamp(int length) {
    start_ = std::clamp(start_, 0, length);
    end_ = std::clamp(end_, start_, length);
  }
  void Clamp(AccessibleText* text) { Clamp(text->CharacterCount()); }
  void Clamp(const std::u32string& t) { Clamp(static_cast<int>(t.size())); }

  std::atomic<ULONG> refs_{1};
  ElementProvider* owner_;
  int start_, end_;
};

HRESULT ElementProvider::NewRange(int start, int end, uia::ITextRangeProvider** out) {
  *out = new TextRange(this, start, end);
  return S_OK;
}

HRESULT ElementProvider::GetSelection(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    int start = 0, end = 0;
    text->Selection(start, end);
    if (start == end) start = end = text->CaretOffset(); // no selection: the caret
    uia::ITextRangeProvider* range = nullptr;
    NewRange(std::min(start, end), std::max(start, end), &range);
    try {
      *out = MakeUnknownArray({range});
    } catch (...) {
      range->Release();
      throw;
    }
    range->Release();
    return S_OK;
  });
}

HRESULT ElementProvider::GetVisibleRanges(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    uia::ITextRangeProvider* range = nullptr;
    NewRange(0, text->CharacterCount(), &range);
    try {
      *out = MakeUnknownArray({range});
    } catch (...) {
      range->Release();
      throw;
    }
    range->Release();
    return S_OK;
  });
}

HRESULT ElementProvider::RangeFromChild(IRawElementProviderSimple*, uia::ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The text has no child elements.
  return Guard([&] { return Text() ? E_INVALIDARG : uia::kElementNotAvailable; });
}

HRESULT ElementProvider::RangeFromPoint(uia::UiaPoint point, uia::ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    TPointF p{static_cast<float>(point.x), static_cast<float>(point.y)};
    int offset = text->OffsetAtPoint(p);
    if (offset < 0) {
      // Off the text: the nearer end of it.
      TRectF bounds = node_->ScreenBounds();
      offset = p.X < (bounds.Left + bounds.Right) / 2 ? 0 : text->CharacterCount();
    }
    return NewRange(offset, offset, out);
  });
}

HRESULT ElementProvider::get_DocumentRange(uia::ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    return NewRange(0, text->CharacterCount(), out);
  });
}

HRESULT ElementProvider::GetCaretRange(BOOL* isActive, uia::ITextRangeProvider** out) {
  if (!isActive || !out) return E_POINTER;
  *out = nullptr;
  *isActive = FALSE;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    *isActive = (node_->States() & asFocused) ? TRUE : FALSE;
    int caret = text->CaretOffset();
    return NewRange(caret, caret, out);
  });
}

// --- The bridge -----------------------------------------------------------------------------

AutomationBridge::~AutomationBridge() {
  for (auto& [node, provider] : providers_) {
    provider->Disconnect();
    provider->Release();
  }
  if (HWND window = callWindow.exchange(nullptr)) // calls from now on answer as gone elements
    DestroyWindow(window);
}

uia::Functions& AutomationBridge::Functions() {
  if (!loadTried_) {
    loadTried_ = true;
    // From the system folder only, never from the program's own, and so are its dependencies.
    HMODULE m = LoadSystemLibrary(L"uiautomationcore.dll");
    if (m) {
      auto get = [m](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(m, name)));
      };
      get(functions_.ReturnRawElementProvider, "UiaReturnRawElementProvider");
      get(functions_.HostProviderFromHwnd, "UiaHostProviderFromHwnd");
      get(functions_.RaiseAutomationEvent, "UiaRaiseAutomationEvent");
      get(functions_.ClientsAreListening, "UiaClientsAreListening");
      get(functions_.DisconnectProvider, "UiaDisconnectProvider");
      get(functions_.GetReservedNotSupportedValue, "UiaGetReservedNotSupportedValue");
      loaded_ = functions_.ReturnRawElementProvider != nullptr;
      if (loaded_) {
        MakeCallWindow();
        KeepMultithreadedApartment();
        KeepInterfacesRegistered();
      }
    }
  }
  return functions_;
}

ElementProvider* AutomationBridge::Find(AccessibleNode* node) {
  auto it = providers_.find(node);
  return it == providers_.end() ? nullptr : it->second;
}

IRawElementProviderSimple* AutomationBridge::ProviderFor(AccessibleNode* node) {
  if (!node) return nullptr;
  ElementProvider* p = Find(node);
  if (!p) {
    p = new ElementProvider(*this, *node); // the bridge's reference
    try {
      providers_.emplace(node, p);
    } catch (...) {
      p->Disconnect();
      p->Release();
      throw;
    }
  }
  p->AddRef();
  return p;
}

bool AutomationBridge::AnswerGetObject(HWND hwnd, AccessibleNode* root, WPARAM wParam,
                                       LPARAM lParam, LRESULT& result) {
  if (static_cast<LONG>(lParam) != uia::kRootObjectId || !root) return false;
  uia::Functions& f = Functions();
  if (!loaded_) return false;
  IRawElementProviderSimple* provider = ProviderFor(root);
  // The core takes its own reference.
  result = f.ReturnRawElementProvider(hwnd, wParam, lParam, provider);
  provider->Release();
  return true;
}

void AutomationBridge::WindowDestroyed(HWND hwnd) {
  if (loaded_) functions_.ReturnRawElementProvider(hwnd, 0, 0, nullptr);
}

void AutomationBridge::Raise(AccessibleNode& node, int eventId) {
  if (!functions_.RaiseAutomationEvent) return;
  if (functions_.ClientsAreListening && !functions_.ClientsAreListening()) return;
  IRawElementProviderSimple* provider = ProviderFor(&node);
  functions_.RaiseAutomationEvent(provider, eventId);
  provider->Release();
}

void AutomationBridge::Notify(AccessibleNode& node, const AccessibleEventArgs& args) {
  if (!loaded_) return;
  switch (args.Event) {
  case AccessibleEvent::FocusChanged:
    if (args.Flag) Raise(node, uia::kAutomationFocusChangedEvent);
    break;
  case AccessibleEvent::TextInserted:
  case AccessibleEvent::TextDeleted:
    Raise(node, uia::kTextChangedEvent);
    break;
  case AccessibleEvent::CaretMoved:
  case AccessibleEvent::SelectionChanged:
    // UI Automation tells caret moves as changes of the (empty) selection.
    Raise(node, uia::kTextSelectionChangedEvent);
    break;
  default:
    break;
  }
}

void AutomationBridge::Destroyed(AccessibleNode& node) {
  auto it = providers_.find(&node);
  if (it == providers_.end()) return;
  ElementProvider* p = it->second;
  providers_.erase(it);
  p->Disconnect();
  if (loaded_ && functions_.DisconnectProvider)
    functions_.DisconnectProvider(static_cast<IRawElementProviderSimple*>(p));
  p->Release();
}

} // namespace tvx::platform::win32
