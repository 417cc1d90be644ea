// What the files of the UI Automation bridge share, and nothing outside them includes:
//
//   UiaThreading.cpp       the windows' thread, the calls sent to it, the held apartment
//   UiaWineWorkaround.cpp  the interface registrations kept for good under Wine
//   UiaTextUnits.cpp       characters, words and lines as the field counts them; UTF-16
//   UiaElementProvider.cpp one provider per node: the element, its place in the tree
//   UiaTextPatterns.cpp    the Value and Text patterns of a text field's provider
//   UiaTextRange.cpp       the text ranges of a field
//   Win32Automation.cpp    the bridge: providers made and ended, WM_GETOBJECT, events
//
// The rest of the backend sees only Win32Automation.h.
#pragma once

// Win32Platform.h first: it includes the platform interface before windows.h's macros.
#include "Win32Platform.h"

#include "Win32Automation.h"

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tvx::platform::win32 {

// --- Threads ----------------------------------------------------------------------------------

// A call of a COM method's body, sent from another thread to the windows' thread.
struct CrossThreadCall {
  HRESULT (*run)(void* body);
  void* body;
};

// Makes the message-only window that runs calls arriving on other threads, on the calling
// thread (the windows' thread), once. Until then every call runs where it arrives.
void MakeCallWindow();
// Ends that window: calls from now on answer as gone elements.
void EndCallWindow();
// True on the windows' thread, and on any thread before the call window exists.
bool OnWindowsThread();
// Runs `call` on the windows' thread and returns its result; a thread that no longer takes
// messages (the program is ending) answers as a gone element.
HRESULT SendToWindowsThread(CrossThreadCall& call);
// Holds the process's multithreaded apartment open until the process ends.
void KeepMultithreadedApartment();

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
  if (OnWindowsThread()) return RunHere(body);
  CrossThreadCall call{
      [](void* b) { return RunHere(*static_cast<std::remove_reference_t<F>*>(b)); }, &body};
  return SendToWindowsThread(call);
}

// --- Wine -------------------------------------------------------------------------------------

// Under Wine, keeps the registrations of the automation core's interfaces from ever ending
// (UiaWineWorkaround.cpp says why). Once; nothing on Windows.
void KeepInterfacesRegistered();

// --- COM values -------------------------------------------------------------------------------

inline BSTR MakeBstr(std::wstring_view text) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

inline void SetBool(VARIANT* v, bool value) {
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

inline SAFEARRAY* MakeUnknownArray(const std::vector<IUnknown*>& items) {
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

// --- Text units, as the field's own model counts them -----------------------------------------

// The units of one kind over a node's text of `len` code points. The node answers which unit
// holds an offset (the field's model: the word keys' boundaries); the moves below walk from
// unit to unit.
struct Units {
  Units(const AccessibleText& text, const std::u32string& t, uia::TextUnit unit);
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
bool IsBoundary(const Units& u, int pos);
int NextBoundary(const Units& u, int pos);
int PreviousBoundary(const Units& u, int pos);
// The unit's start at or before `pos`.
int FloorBoundary(const Units& u, int pos);
// Moves `pos` by up to `count` boundaries (backwards when negative); returns how many it
// moved. With `stopBeforeEnd` a move forward never lands on the end of the text (a range of a
// whole unit has no unit to move to there).
int MoveBy(const Units& u, int& pos, int count, bool stopBeforeEnd);

// UTF-16 of code points [start, end).
std::wstring Utf16Of(const std::u32string& text, int start, int end);
// Code points in a UTF-16 text (a lone surrogate counts as one).
int CodePoints(std::wstring_view text);

// --- The element provider ---------------------------------------------------------------------

// One COM object per accessible node: the form is the fragment root of its window, its
// controls are fragments below it; a node with text (the field) adds the Value and Text
// patterns. Its methods are in UiaElementProvider.cpp and UiaTextPatterns.cpp.
class ElementProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IRawElementProviderFragmentRoot,
                              public uia::IValueProvider,
                              public uia::ITextProvider2 {
public:
  ElementProvider(AutomationBridge& bridge, AccessibleNode& node);

  // The node went (or the bridge): every call fails from now on.
  void Disconnect() {
    node_ = nullptr;
    bridge_ = nullptr;
  }
  AccessibleNode* Node() const { return node_; }
  AccessibleText* Text() const { return node_ ? node_->Text() : nullptr; }
  uia::Functions* Functions() const { return bridge_ ? &bridge_->Functions() : nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID id, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override;
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override;

  // IValueProvider
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override;

  // ITextProvider, ITextProvider2
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override;
  HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child,
                                           uia::ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE RangeFromPoint(uia::UiaPoint point,
                                           uia::ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::ITextRangeProvider** out) override;
  HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(uia::SupportedTextSelection* out) override;
  HRESULT STDMETHODCALLTYPE RangeFromAnnotation(IRawElementProviderSimple*,
                                                uia::ITextRangeProvider** out) override;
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
  HWND Hwnd() const;
  // A new reference to the fragment of a node.
  IRawElementProviderFragment* Fragment(AccessibleNode* node);
  static AccessibleNode* FindFocused(AccessibleNode* node);
  // A new text range over [start, end) of this provider's text (UiaTextRange.cpp).
  HRESULT NewRange(int start, int end, uia::ITextRangeProvider** out);

  std::atomic<ULONG> refs_{1};
  AutomationBridge* bridge_;
  AccessibleNode* node_;
  int runtimeId_;
};

} // namespace tvx::platform::win32
