// The patterns a text field's provider offers: Value (the text as one string, set as a whole)
// and Text (the document, the selection, the caret and the visible part as text ranges, which
// are in UiaTextRange.cpp).
#include "UiaInternal.h"

#include <algorithm>

namespace tvx::platform::win32 {

// --- IValueProvider ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE ElementProvider::SetValue(LPCWSTR value) {
  // The null argument is refused before Guard, so a bad call costs no trip to the windows' thread.
  if (!value) return E_INVALIDARG;
  return Guard([&] {
    AccessibleText* text = Text();
    // Text() is null once the node has gone, or when the node has no text. Passing this check
    // proves node_ is set, which is why the later lines use it directly.
    if (!text) return uia::kElementNotAvailable;
    if (ReadOnly()) return uia::kInvalidOperation;
    if (!(node_->States() & asEnabled)) return uia::kElementNotEnabled;
    // The whole contents are replaced at once; when the control turns the new text down, the
    // client sees an invalid operation.
    return text->SetTextContents(Narrow(value)) ? S_OK : uia::kInvalidOperation;
  });
}

// Returns a copy of the whole text as a BSTR that the caller must free. If the allocation fails,
// MakeBstr throws, Guard turns that into "not available", and the output stays null.
HRESULT STDMETHODCALLTYPE ElementProvider::get_Value(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    *out = MakeBstr(Widen(text->Text()));
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::get_IsReadOnly(BOOL* out) {
  if (!out) return E_POINTER;
  return Guard([&] {
    // This has to come before ReadOnly(), which reads the states of a missing node as 0 and would
    // report a gone element as read-only.
    if (!Text()) return uia::kElementNotAvailable;
    *out = ReadOnly() ? TRUE : FALSE;
    return S_OK;
  });
}
// --- ITextProvider, ITextProvider2 ----------------------------------------------------------

HRESULT STDMETHODCALLTYPE ElementProvider::GetSelection(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    // The ends may come in either order, so they are sorted before the range is made: 7 and 3 give
    // the range [3, 7).
    int start = 0, end = 0;
    text->Selection(start, end);
    if (start == end) start = end = text->CaretOffset(); // no selection: the caret
    uia::ITextRangeProvider* range = nullptr;
    NewRange(std::min(start, end), std::max(start, end), &range);
    // The array takes its own reference to the range. The one from creation is therefore dropped
    // on both paths, leaving the array as sole owner on success and nothing leaked on failure. The
    // rethrown exception ends in Guard as a failure code.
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

HRESULT STDMETHODCALLTYPE ElementProvider::GetVisibleRanges(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    uia::ITextRangeProvider* range = nullptr;
    // The whole text is reported as one range, whatever its length. References are handled as in
    // GetSelection.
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

HRESULT STDMETHODCALLTYPE ElementProvider::RangeFromChild(IRawElementProviderSimple*,
                                                          uia::ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The text has no child elements.
  return Guard([&] { return Text() ? E_INVALIDARG : uia::kElementNotAvailable; });
}

// Answers with an empty range at the character under the point. A negative offset from the text
// means that the point hit no character.
HRESULT STDMETHODCALLTYPE ElementProvider::RangeFromPoint(uia::UiaPoint point,
                                                          uia::ITextRangeProvider** out) {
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
      // Only the horizontal position decides. With bounds from 100 to 300 the middle is 200, so x
      // = 150 gives offset 0 and x = 250 gives the end of the text.
      offset = p.X < (bounds.Left + bounds.Right) / 2 ? 0 : text->CharacterCount();
    }
    return NewRange(offset, offset, out);
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::get_DocumentRange(uia::ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    // The end is fixed when the range is made: text added later does not extend it, while text
    // removed later pulls it back in.
    return NewRange(0, text->CharacterCount(), out);
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::GetCaretRange(BOOL* isActive,
                                                         uia::ITextRangeProvider** out) {
  if (!isActive || !out) return E_POINTER;
  *out = nullptr;
  *isActive = FALSE;
  // The caret's range is returned with or without the focus; isActive alone tells the client
  // whether the field has it. Both outputs are preset, so a failed call leaves FALSE and null.
  return Guard([&] {
    AccessibleText* text = Text();
    if (!text) return uia::kElementNotAvailable;
    *isActive = (node_->States() & asFocused) ? TRUE : FALSE;
    int caret = text->CaretOffset();
    return NewRange(caret, caret, out);
  });
}

HRESULT STDMETHODCALLTYPE
ElementProvider::get_SupportedTextSelection(uia::SupportedTextSelection* out) {
  if (!out) return E_POINTER;
  *out = uia::SupportedTextSelection_Single;
  return Guard([&] { return Text() ? S_OK : uia::kElementNotAvailable; });
}

HRESULT STDMETHODCALLTYPE ElementProvider::RangeFromAnnotation(IRawElementProviderSimple*,
                                                               uia::ITextRangeProvider** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The field has no annotations.
  return Guard([&] { return Text() ? E_INVALIDARG : uia::kElementNotAvailable; });
}

} // namespace tvx::platform::win32
