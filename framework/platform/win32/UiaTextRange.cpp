// The text ranges of a field: a pair of ends, in code points, over its provider's text. A range
// holds a reference to its provider; once the node is gone every call answers "not available".
// The text may change under a range: each call first brings its ends back inside the text.
#include "UiaInternal.h"

#include "rtl/Utf.h"

#include <algorithm>

namespace tvx::platform::win32 {

namespace {

// A private interface identifier through which a range recognises another range of this
// backend (Compare, CompareEndpoints, MoveEndpointByRange take any ITextRangeProvider).
// {6f0d3c52-9a4e-4b1d-8e27-5c3a91b0d7e4}
constexpr GUID IID_TvxTextRange = {
    0x6f0d3c52, 0x9a4e, 0x4b1d, {0x8e, 0x27, 0x5c, 0x3a, 0x91, 0xb0, 0xd7, 0xe4}};

// The ends count code points and keep 0 <= start_ <= end_; Clamp and SetEnd maintain that order.
// Calls that read the text or the ends do so inside Guard, on the windows' thread, while AddRef
// and Release run on whichever thread they arrive, hence the atomic count.
class TextRange final : public uia::ITextRangeProvider {
public:
  // The reference keeps the provider object alive, not its node. When the node goes, owner_ stays
  // valid and its Text() turns null, which each method tests before it goes on.
  TextRange(ElementProvider* owner, int start, int end) : owner_(owner), start_(start), end_(end) {
    owner_->AddRef();
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == uia::IID_ITextRangeProvider || iid == IID_TvxTextRange) {
      *out = static_cast<uia::ITextRangeProvider*>(this);
      // The reference handed out belongs to the caller, as COM requires.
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
      // The ends are copied without clamping, since the copy clamps its own before using them. The
      // new object starts with one reference, which passes to the caller.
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
      // A range from another implementation gives null here and compares as FALSE, whereas
      // CompareEndpoints answers such a range with an error.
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
      // Both ranges are fitted to the current text first; otherwise an end left over from a longer
      // text would distort the distance. The result is negative when this end lies earlier: 3
      // against 7 gives -4.
      Clamp(text);
      other->Clamp(text);
      *out = End(endpoint) - other->End(targetEndpoint);
      return S_OK;
    });
  }

  // Only the start picks the unit; the old end is dropped. A range that spans several words
  // therefore shrinks to the word holding its start.
  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(uia::TextUnit unit) override {
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      // The text is converted once, and the ends are clamped to that same string, so the offsets
      // and the units agree for the rest of the call.
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      int len = static_cast<int>(t.size());
      int start = start_;
      Units u(*text, t, unit);
      // No unit begins at the end of the text, so a caret standing there takes the unit before it.
      // Empty text is left out because it has nothing to step back to.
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
      // The search runs over the UTF-16 of this range alone, so a match cannot reach past its
      // ends. Positions found in it are relative to start_.
      std::wstring hay = Utf16Of(t, start_, end_);
      std::wstring want(needle, SysStringLen(needle));
      // An empty needle would match at once at any position, so it is refused as a bad argument.
      if (want.empty()) return E_INVALIDARG;
      if (ignoreCase) {
        // Lowercasing works in place, one UTF-16 unit for one, so a position in the lowered copy
        // is also valid for the original text.
        CharLowerBuffW(hay.data(), static_cast<DWORD>(hay.size()));
        CharLowerBuffW(want.data(), static_cast<DWORD>(want.size()));
      }
      size_t at = backward ? hay.rfind(want) : hay.find(want);
      // Finding nothing is a success with a null range, not an error.
      if (at == std::wstring::npos) return S_OK;
      // The position is in UTF-16 units and must be turned into code points. If the range starts
      // at 10 and the match follows one letter and one surrogate pair, at is 3 but only 2 code
      // points precede it, so the new range starts at 12.
      int start = start_ + CodePoints(std::wstring_view(hay).substr(0, at));
      *out = new TextRange(owner_, start, start + CodePoints(want));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* out) override {
    if (!out) return E_POINTER;
    // Done before Guard, so the client gets a valid empty VARIANT on failure, and also when the
    // core's function cannot be had.
    VariantInit(out);
    return Guard([&] {
      if (!owner_->Text()) return uia::kElementNotAvailable;
      if (attribute == uia::kIsReadOnlyAttribute) {
        SetBool(out, owner_->ReadOnly());
        return S_OK;
      }
      // Any other attribute: the core's "not supported" value.
      uia::Functions* f = owner_->Functions();
      // After Disconnect the provider has no bridge and Functions() is null; the function pointer
      // itself may be null too.
      if (auto get = f ? f->GetReservedNotSupportedValue : nullptr) {
        IUnknown* unsupported = nullptr;
        if (SUCCEEDED(get(&unsupported)) && unsupported) {
          out->vt = VT_UNKNOWN;
          // The reference obtained from the core moves into the VARIANT, so it is not released
          // here; the client's VariantClear does that.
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
      // Tells whether box holds a real rectangle yet. The first one found replaces box instead of
      // being joined to it, or the zero origin would stretch the result to the screen's corner.
      bool any = false;
      for (int i = start_; i < end_; ++i) {
        TRectF r = text->CharacterExtents(i);
        if (r.IsEmpty()) continue;
        box = any ? TRectF{std::min(box.Left, r.Left), std::min(box.Top, r.Top),
                           std::max(box.Right, r.Right), std::max(box.Bottom, r.Bottom)}
                  : r;
        any = true;
      }
      // Before a character the caret stands at its left edge; at the end of the text it stands at
      // the right edge of the last character. Empty text has no character to measure, so any stays
      // false.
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
      // With nothing to show, the client gets an array of no elements rather than a null pointer.
      SAFEARRAY* sa = SafeArrayCreateVector(VT_R8, 0, any ? 4 : 0);
      if (!sa) return E_OUTOFMEMORY;
      if (any) {
        // UI Automation expects left, top, width and height, not the right and bottom edges: a box
        // from (10, 20) to (50, 35) is sent as 10, 20, 40, 15.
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
      // The client receives its own reference, separate from the one this range holds until its
      // destructor runs.
      owner_->AddRef();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // -1 asks for the text without a limit, and 0 is allowed and yields an empty string. The limit
    // counts UTF-16 units, not code points.
    if (maxLength < -1) return E_INVALIDARG;
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      std::u32string t = Utf8ToUtf32(text->Text());
      Clamp(t);
      std::wstring w = Utf16Of(t, start_, end_);
      if (maxLength >= 0 && w.size() > static_cast<size_t>(maxLength)) {
        // For a letter followed by a surrogate pair and a limit of 2, the cut would fall after the
        // pair's first half, so it steps back to 1 and only the letter is returned.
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
      // Units keeps a reference to the text interface, so it lives only within this call, on the
      // windows' thread. For "abcd" by characters, the range [1, 2) moved by 2 becomes [3, 4);
      // moved by 5 it stops at the same place, as a whole unit cannot start at the end, and 2 is
      // reported.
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
      // A copy is moved, not the member, so that SetEnd can then put both ends in order. Moving
      // the end of [2, 4) back three characters gives 1, and the range becomes [1, 1).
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
      // Offsets mean something only within one text, so a range of another provider or another
      // implementation is refused.
      TextRange* other = Ours(target);
      if (!other || other->owner_ != owner_) return E_INVALIDARG;
      Clamp(text);
      other->Clamp(text);
      // The target may be this very range: its end is read before SetEnd changes anything.
      SetEnd(endpoint, other->End(targetEndpoint));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Select() override {
    return Guard([&] {
      AccessibleText* text = owner_->Text();
      if (!text) return uia::kElementNotAvailable;
      Clamp(text);
      // An empty range places the caret, and any other selects its text. A refusal by the control
      // becomes an invalid operation.
      bool done = start_ == end_ ? text->SetCaretOffset(start_) : text->SetSelection(start_, end_);
      return done ? S_OK : uia::kInvalidOperation;
    });
  }

  // One selection only.
  HRESULT STDMETHODCALLTYPE AddToSelection() override {
    // Matches the single selection that get_SupportedTextSelection announces; a gone element is
    // still told apart from the refusal.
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
  // Private, so a range can end only through Release. The provider may end with it when this was
  // its last reference.
  ~TextRange() { owner_->Release(); }

  // The range behind another ITextRangeProvider when it is one of ours (no reference kept:
  // the caller holds one for the call's duration).
  static TextRange* Ours(uia::ITextRangeProvider* range) {
    void* p = nullptr;
    if (FAILED(range->QueryInterface(IID_TvxTextRange, &p)) || !p) return nullptr;
    // QueryInterface stored an ITextRangeProvider pointer in the void pointer, so the cast back
    // must go through that same type before it reaches TextRange.
    auto* ours = static_cast<TextRange*>(static_cast<uia::ITextRangeProvider*>(p));
    ours->Release();
    return ours;
  }
  int End(uia::TextPatternRangeEndpoint e) const {
    return e == uia::TextPatternRangeEndpoint_Start ? start_ : end_;
  }
  // Sets one end; when it passes the other, the range becomes empty there.
  void SetEnd(uia::TextPatternRangeEndpoint e, int pos) {
    // Moving the start of [2, 5) to 7 gives [7, 7); moving the end of [2, 5) to 1 gives [1, 1).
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
    // The start goes first because it is the lower limit for the end, and std::clamp needs its
    // limits in order. With a length of 6, [4, 9) becomes [4, 6); with a length of 3 it becomes
    // [3, 3).
    start_ = std::clamp(start_, 0, length);
    end_ = std::clamp(end_, start_, length);
  }
  void Clamp(AccessibleText* text) { Clamp(text->CharacterCount()); }
  void Clamp(const std::u32string& t) { Clamp(static_cast<int>(t.size())); }

  // Starts at 1: that reference belongs to whoever receives the new range.
  std::atomic<ULONG> refs_{1};
  ElementProvider* owner_;
  int start_, end_;
};

} // namespace

// The ends are stored as given, start before end, and are checked against the text when the range
// is used. A failed allocation leaves as an exception, so callers must be inside Guard.
HRESULT ElementProvider::NewRange(int start, int end, uia::ITextRangeProvider** out) {
  *out = new TextRange(this, start, end);
  return S_OK;
}

} // namespace tvx::platform::win32
