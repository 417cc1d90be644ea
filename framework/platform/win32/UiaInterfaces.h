// The UI Automation provider interfaces and identifiers that mingw-w64's headers (version 10)
// leave out: the Value and Text patterns, their text ranges, and the control type, event and
// attribute numbers this backend uses. Declared from the published interface definitions
// (same method order, same interface identifiers), in this backend's own namespace so a newer
// header that declares them too does not clash. uiautomationcore.dll itself is loaded at run
// time (see Win32Automation.cpp): mingw-w64 ships no import library for it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <uiautomationcore.h>

namespace tvx::platform::win32::uia {

// Identifiers of the UI Automation core (the same numbers on every Windows version).
constexpr LONG kRootObjectId = -25; // WM_GETOBJECT's lParam when UI Automation asks
constexpr int kAppendRuntimeId = 3;
// The cast is needed because the literal does not fit a signed 32-bit HRESULT. The top bit makes
// it a failure for SUCCEEDED and FAILED.
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);
constexpr HRESULT kElementNotEnabled = static_cast<HRESULT>(0x80040200);
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80131509);

// Patterns.
constexpr int kValuePattern = 10002;
constexpr int kTextPattern = 10014;
// Answered with the same object as kTextPattern, since ITextProvider2 contains ITextProvider.
constexpr int kTextPattern2 = 10024;
// Properties.
constexpr int kControlTypeProperty = 30003;
constexpr int kNameProperty = 30005;
constexpr int kHasKeyboardFocusProperty = 30008;
constexpr int kIsKeyboardFocusableProperty = 30009;
constexpr int kIsEnabledProperty = 30010;
constexpr int kAutomationIdProperty = 30011;
constexpr int kIsPasswordProperty = 30019;
constexpr int kIsOffscreenProperty = 30022;
constexpr int kFrameworkIdProperty = 30024;
constexpr int kIsTextPatternAvailableProperty = 30040;
constexpr int kIsValuePatternAvailableProperty = 30043;
constexpr int kValueValueProperty = 30045;
constexpr int kValueIsReadOnlyProperty = 30046;
// Control types.
constexpr int kEditControl = 50004;
constexpr int kMenuControl = 50009;
constexpr int kMenuItemControl = 50011;
constexpr int kTextControl = 50020;
constexpr int kWindowControl = 50032;
// Also what ControlTypeOf gives for roles without a closer match.
constexpr int kPaneControl = 50033;
constexpr int kSeparatorControl = 50038;
// Events.
constexpr int kAutomationFocusChangedEvent = 20005;
constexpr int kTextSelectionChangedEvent = 20014;
constexpr int kTextChangedEvent = 20015;
// Text attributes.
constexpr int kIsReadOnlyAttribute = 40015;

// The values cross the COM boundary as plain integers, so they must keep these numbers. From
// Character to Document they run from the smallest unit to the largest.
enum TextUnit {
  TextUnit_Character = 0,
  TextUnit_Format = 1,
  TextUnit_Word = 2,
  TextUnit_Line = 3,
  TextUnit_Paragraph = 4,
  TextUnit_Page = 5,
  TextUnit_Document = 6,
};

// CompareEndpoints and MoveEndpointByRange take one of these for each of the two ranges, so the
// start of one can be set against the end of the other.
enum TextPatternRangeEndpoint {
  TextPatternRangeEndpoint_Start = 0,
  TextPatternRangeEndpoint_End = 1,
};

enum SupportedTextSelection {
  SupportedTextSelection_None = 0,
  SupportedTextSelection_Single = 1,
  SupportedTextSelection_Multiple = 2,
};

// Passed by value to RangeFromPoint, so its size and the order of its fields are part of the
// binary interface.
struct UiaPoint {
  double x;
  double y;
};

// {c7935180-6fb3-4201-b174-7df73adbf64a}
constexpr GUID IID_IValueProvider = {
    0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};
// {5347ad7b-c355-46f8-aff5-909033582f63}
constexpr GUID IID_ITextRangeProvider = {
    0x5347ad7b, 0xc355, 0x46f8, {0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58, 0x2f, 0x63}};
// {3589c92c-63f3-4367-99bb-ada653b77cf2}
constexpr GUID IID_ITextProvider = {
    0x3589c92c, 0x63f3, 0x4367, {0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c, 0xf2}};
// {0dc5e6ed-3e16-4bf1-8f9a-a979878bc195}
constexpr GUID IID_ITextProvider2 = {
    0x0dc5e6ed, 0x3e16, 0x4bf1, {0x8f, 0x9a, 0xa9, 0x79, 0x87, 0x8b, 0xc1, 0x95}};

// Clients call through the position in the virtual table: after the three methods of IUnknown,
// SetValue is the fourth entry. Adding, removing or reordering methods here, or in the interfaces
// below, makes a client call the wrong one. BOOL is the 32-bit type, not the 16-bit VARIANT_BOOL a
// VARIANT holds.
struct IValueProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* pRetVal) = 0;
};

// A stretch of text that a client holds as an object of its own, moves about and passes back to
// Compare and the other methods that take a range.
struct ITextRangeProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* pRetVal) = 0;
  // The result is a sign: negative when this range's endpoint comes before the target's, zero when
  // they meet, positive when it comes after.
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint endpoint,
                                                     ITextRangeProvider* targetRange,
                                                     TextPatternRangeEndpoint targetEndpoint,
                                                     int* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit unit) = 0;
  // The VARIANT comes by value but stays the caller's, so an implementation must not clear it.
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attributeId, VARIANT val, BOOL backward,
                                                  ITextRangeProvider** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignoreCase,
                                             ITextRangeProvider** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attributeId, VARIANT* pRetVal) = 0;
  // A flat array of doubles, four for each rectangle (left, top, width, height): a range over two
  // lines gives eight.
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** pRetVal) = 0;
  // A maxLength of -1 asks for the whole text; the caller frees the string.
  virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* pRetVal) = 0;
  // Reports the units really moved, negative when going backward: asked for 5 with 3 left, it
  // gives 3.
  virtual HRESULT STDMETHODCALLTYPE Move(TextUnit unit, int count, int* pRetVal) = 0;
  // Moves one end only; an end pushed past the other takes it along, so a range never runs
  // backward.
  virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint,
                                                       TextUnit unit, int count, int* pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  MoveEndpointByRange(TextPatternRangeEndpoint endpoint, ITextRangeProvider* targetRange,
                      TextPatternRangeEndpoint targetEndpoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL alignToTop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** pRetVal) = 0;
};

struct ITextProvider : public IUnknown {
  // An array of ranges, as some controls select several stretches at once; a caret without a
  // selection is an empty range.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* childElement,
                                                   ITextRangeProvider** pRetVal) = 0;
  // The point is in screen coordinates.
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint point,
                                                   ITextRangeProvider** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** pRetVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(SupportedTextSelection* pRetVal) = 0;
};

// Its methods follow those of ITextProvider in the virtual table, so one pointer serves both
// identifiers. ElementProvider::QueryInterface relies on that.
struct ITextProvider2 : public ITextProvider {
  virtual HRESULT STDMETHODCALLTYPE RangeFromAnnotation(IRawElementProviderSimple* annotation,
                                                        ITextRangeProvider** pRetVal) = 0;
  // isActive tells whether the text that holds the caret has the keyboard focus.
  virtual HRESULT STDMETHODCALLTYPE GetCaretRange(BOOL* isActive, ITextRangeProvider** pRetVal) = 0;
};

// The functions of uiautomationcore.dll this backend calls, looked up when first needed (the
// library is not loaded at all until a client asks a window for its provider).
struct Functions {
  using ReturnRawElementProviderFn = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM,
                                                      IRawElementProviderSimple*);
  using HostProviderFromHwndFn = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
  using RaiseAutomationEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, int);
  using RaisePropertyChangedFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, PROPERTYID, VARIANT,
                                                  VARIANT);
  using ClientsAreListeningFn = BOOL(WINAPI*)();
  using DisconnectProviderFn = HRESULT(WINAPI*)(IRawElementProviderSimple*);
  using GetReservedNotSupportedValueFn = HRESULT(WINAPI*)(IUnknown**);

  // Each pointer is null until its function has been found, so a caller tests it first, as
  // get_HostRawElementProvider does. The WINAPI in the types must stay: on 32-bit x86 a wrong
  // calling convention upsets the stack.
  ReturnRawElementProviderFn ReturnRawElementProvider = nullptr;
  HostProviderFromHwndFn HostProviderFromHwnd = nullptr;
  RaiseAutomationEventFn RaiseAutomationEvent = nullptr;
  // The old and the new value go in by value and remain the caller's to clear.
  RaisePropertyChangedFn RaisePropertyChanged = nullptr;
  // Lets the backend skip the work of an event nobody hears; it speaks of clients in general, not
  // of one window.
  ClientsAreListeningFn ClientsAreListening = nullptr;
  // Stays null on Windows 7, so the backend has to manage without it there.
  DisconnectProviderFn DisconnectProvider = nullptr; // Windows 8 and later
  // Gives the marker object that GetAttributeValue returns for an attribute the text does not
  // support, which is different from an empty value.
  GetReservedNotSupportedValueFn GetReservedNotSupportedValue = nullptr;
};

} // namespace tvx::platform::win32::uia
