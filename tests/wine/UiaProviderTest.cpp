// The Win32 backend's UI Automation providers, tested in-process: a window of the backend with a
// form node and a text-field node of its own (small stand-ins for the framework's), the
// providers reached through WM_GETOBJECT and the bridge, every method called through COM.
//
//   tvx_uia_provider_test check    runs the checks; one PASS/FAIL line each, exit code 1 when
//                                  any failed
//   tvx_uia_provider_test serve    shows the window "Form1" with the field focused and runs
//                                  the loop until the window is closed: a target for the
//                                  out-of-process client (tvx_uia_client); prints each event
//                                  raised
//
// Events are seen through the bridge's table of core functions: the test puts a recorder in
// front of UiaRaiseAutomationEvent (and, in "check", answers UiaClientsAreListening itself, so
// the gate is tested without a client in another process).
#include "UiaTestUtil.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Platform.h"
#include "rtl/Utf.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::platform::win32;
using namespace tvx::uiatest;

namespace {

// Sink() is null until a client has asked for the window through WM_GETOBJECT, as the first checks
// in RunChecks show, so anything announced before then is simply dropped.
void Announce(AccessibleNode& node, AccessibleEventArgs args) {
  if (AccessibilitySink* sink = GetPlatform().Accessibility()) sink->Notify(node, args);
}

// The field: single line, its text in code points, caret and selection, at (160, 112) in the
// form with 153 x 41 logical pixels, each character 8 logical pixels wide from 5 px in.
class Field final : public AccessibleNode, public AccessibleText {
public:
  Field(AccessibleNode* parent, Win32Window& window) : parent_(parent), window_(window) {}
  // The sink has to hear of the end while the node's address is still known to it: a client may
  // hold a provider for this field longer than the field lives. The last check in main depends on
  // this call.
  ~Field() override {
    if (AccessibilitySink* sink = GetPlatform().Accessibility()) sink->Destroyed(*this);
  }

  bool readOnly = false;
  bool failing = false; // every answer of the node throws (a control that broke)
  // Called first in most answers, so setting the flag breaks them all at once. Role, Parent,
  // HostWindow and Selection do not call it and keep answering.
  void Fail() const {
    if (failing) throw std::runtime_error("the node broke");
  }

  // The flag is stored before the announcement, so a listener that reads States() while it is
  // being notified already sees the new focus.
  void Focus(bool on) {
    focused_ = on;
    AccessibleEventArgs a;
    a.Event = AccessibleEvent::FocusChanged;
    a.Flag = on;
    Announce(*this, a);
  }
  // Typing: each character inserted at the caret, as keyboard input does.
  void Type(const std::string& utf8) {
    // caret_ is read again for each character because InsertText moves it. A string of 11 code
    // points therefore gives 11 insertions and 11 caret moves, the numbers RunChecks counts.
    for (char32_t c : Utf8ToUtf32(utf8))
      InsertText(caret_, Utf32ToUtf8(std::u32string(1, c)));
  }

  // AccessibleNode
  AccessibleRole Role() const override { return AccessibleRole::Entry; }
  std::string Name() const override {
    Fail();
    return "";
  }
  uint32_t States() const override {
    Fail();
    // Built anew on each call, so a change of readOnly or focused_ shows at the next question.
    // Exactly one of asReadOnly and asEditable is set.
    return asEnabled | asVisible | asShowing | asFocusable | asSingleLine |
           (readOnly ? uint32_t{asReadOnly} : uint32_t{asEditable}) |
           (focused_ ? uint32_t{asFocused} : 0u);
  }
  TRectF ScreenBounds() const override {
    Fail();
    // The client area's origin is already in screen pixels, so only the logical offsets and sizes
    // are scaled. At scale 1.25 the left edge is origin.x + 200 and the width 191.25; nothing is
    // rounded, which is why the bounds check allows one pixel.
    POINT origin{0, 0};
    ClientToScreen(window_.Handle(), &origin);
    float s = window_.Scale();
    return TRectF::FromXYWH(origin.x + 160 * s, origin.y + 112 * s, 153 * s, 41 * s);
  }
  AccessibleNode* Parent() const override { return parent_; }
  int ChildCount() const override { return 0; }
  AccessibleNode* Child(int) const override { return nullptr; }
  Window* HostWindow() const override { return &window_; }
  // Fail() returns nothing; the comma runs it before the value is given. This non-const Text()
  // answers with the text interface, while the const Text() below answers with the string.
  AccessibleText* Text() override { return Fail(), this; }
  bool GrabFocus() override {
    Focus(true);
    return true;
  }

  // The text without Fail(), so the test can look at it directly, and without having to choose
  // between the two overloads of Text().
  std::string Content() const { return Utf32ToUtf8(text_); }

  // AccessibleText
  std::string Text() const override { return Fail(), Content(); }
  int CharacterCount() const override { return Fail(), static_cast<int>(text_.size()); }
  int CaretOffset() const override { return Fail(), caret_; }
  // Equal ends mean a bare caret with nothing selected.
  void Selection(int& start, int& end) const override {
    start = std::min(anchor_, caret_);
    end = std::max(anchor_, caret_);
  }
  TRectF CharacterExtents(int offset) const override {
    // An offset equal to the length is a valid caret place but has no character, so it gets the
    // empty rectangle. At scale 1, character 6 runs from 5 + 48 = 53 to 61 pixels from the field's
    // left edge.
    if (offset < 0 || offset >= CharacterCount()) return {};
    TRectF b = ScreenBounds();
    float s = window_.Scale();
    return TRectF::FromXYWH(b.Left + (5 + 8 * offset) * s, b.Top + 4 * s, 8 * s, 33 * s);
  }
  // A point in the 5-pixel margin, above or below the characters, or past the last one hits
  // nothing and gives -1.
  int OffsetAtPoint(TPointF p) const override {
    for (int i = 0; i < CharacterCount(); ++i)
      if (CharacterExtents(i).Contains(p)) return i;
    return -1;
  }
  // Units as the framework's field answers them: a word is a run of one character class with
  // the spaces after it.
  void UnitAt(int offset, TextUnit unit, int& start, int& end) const override {
    Fail();
    const int n = static_cast<int>(text_.size());
    // The order of the cases matters: Line and Whole are answered before the test for the end, so
    // a caret behind the last character still gets the full text, while a character or word asked
    // for there is the empty range n..n.
    if (offset < 0) {
      start = end = -1;
    } else if (unit == TextUnit::Line || unit == TextUnit::Whole) {
      start = 0;
      end = n;
    } else if (offset >= n) {
      start = end = n;
    } else if (unit == TextUnit::Character) {
      start = offset;
      end = offset + 1;
    } else {
      std::vector<bool> b = ClassRunBoundaries(text_);
      auto space = [&](int i) { return ClassifyChar(text_[i]) == CharClass::Space; };
      int i = offset;
      // A space belongs to the word before it, so the search first leaves the spaces to the left.
      // Spaces at the very start have no such word; i stops at 0 and they make a unit of their
      // own.
      while (i > 0 && space(i))
        --i;
      while (i > 0 && !b[i])
        --i;
      // Starting one past i keeps the unit at least one character long and steps over the boundary
      // at i itself.
      int j = i + 1;
      while (j < n && !b[j])
        ++j;
      while (j < n && space(j))
        ++j;
      start = i;
      end = j;
    }
  }
  bool SetCaretOffset(int offset) override {
    // The offset equal to the length is allowed: it is the caret's place after the last character.
    if (offset < 0 || offset > CharacterCount()) return false;
    anchor_ = caret_ = offset;
    Moved();
    return true;
  }
  bool SetSelection(int start, int end) override {
    // A reversed range is refused rather than swapped, which keeps anchor_ at or before caret_.
    if (start < 0 || end < start || end > CharacterCount()) return false;
    anchor_ = start;
    caret_ = end;
    AccessibleEventArgs a;
    // One SelectionChanged stands for the whole change, with no CaretMoved beside it; RunChecks
    // expects exactly one event after a range's Select.
    a.Event = AccessibleEvent::SelectionChanged;
    Announce(*this, a);
    return true;
  }
  bool SetTextContents(const std::string& utf8) override {
    if (readOnly) return false;
    // Replacing is a deletion followed by an insertion, each with its own announcements. With an
    // empty field, DeleteText(0, 0) returns true without an event, so the insertion still takes
    // place.
    return DeleteText(0, CharacterCount()) && InsertText(0, utf8);
  }
  bool InsertText(int offset, const std::string& utf8) override {
    if (readOnly || offset < 0 || offset > CharacterCount()) return false;
    // Offset and Length count code points, not UTF-8 bytes: a character outside the BMP is four
    // bytes in utf8 but adds 1 to the length.
    std::u32string add = Utf8ToUtf32(utf8);
    text_.insert(static_cast<size_t>(offset), add);
    AccessibleEventArgs a;
    a.Event = AccessibleEvent::TextInserted;
    a.Offset = offset;
    a.Length = static_cast<int>(add.size());
    a.Text = utf8;
    // Announced after text_ has changed, so a listener that reads the text back finds the new
    // content. The caret follows with an event of its own.
    Announce(*this, a);
    anchor_ = caret_ = offset + static_cast<int>(add.size());
    Moved();
    return true;
  }
  bool DeleteText(int start, int end) override {
    if (readOnly || start < 0 || end < start || end > CharacterCount()) return false;
    // Nothing to delete counts as success and raises no event; SetTextContents needs the true
    // here.
    if (start == end) return true;
    text_.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    AccessibleEventArgs a;
    a.Event = AccessibleEvent::TextDeleted;
    a.Offset = start;
    a.Length = end - start;
    Announce(*this, a);
    anchor_ = caret_ = start;
    Moved();
    return true;
  }

private:
  // Sent after every edit and every SetCaretOffset, even when the caret ends where it was.
  void Moved() {
    AccessibleEventArgs a;
    a.Event = AccessibleEvent::CaretMoved;
    a.Offset = caret_;
    Announce(*this, a);
  }

  AccessibleNode* parent_;
  Win32Window& window_;
  // Held as code points so that an offset is also an index. The UTF-16 that UI Automation uses
  // does not appear in this class.
  std::u32string text_;
  // Between calls 0 <= anchor_ <= caret_ <= text_.size() holds; each method that moves them checks
  // its offsets first or derives them from the new text.
  int caret_ = 0, anchor_ = 0;
  bool focused_ = false;
};

// The root of the tree, with the field as its one possible child. It has no parent node, and its
// provider is therefore the one that must answer as fragment root.
class Form final : public AccessibleNode {
public:
  explicit Form(Win32Window& window) : window_(window) {}
  ~Form() override {
    if (AccessibilitySink* sink = GetPlatform().Accessibility()) sink->Destroyed(*this);
  }
  // Not owned. main sets it once both nodes exist and clears it before the field is destroyed, so
  // that Child() gives no dead pointer.
  AccessibleNode* field = nullptr;

  AccessibleRole Role() const override { return AccessibleRole::Frame; }
  std::string Name() const override { return "Form1"; }
  uint32_t States() const override { return asEnabled | asVisible | asShowing | asActive; }
  // Left empty, as no check reads the form's own rectangle; the lookup by point in RunChecks still
  // has to find the field.
  TRectF ScreenBounds() const override { return {}; }
  AccessibleNode* Parent() const override { return nullptr; }
  int ChildCount() const override { return field ? 1 : 0; }
  AccessibleNode* Child(int i) const override { return i == 0 ? field : nullptr; }
  Window* HostWindow() const override { return &window_; }

private:
  Win32Window& window_;
};

// --- The checks ----------------------------------------------------------------------------

void RunChecks(Win32Platform& platform, Win32Window& window, Form& form, Field& field) {
  // The sections build on one another: the text, caret and focus left by one are the starting
  // point of the next, so their order matters. Where an interface is missing the function returns
  // early, because the following checks would call through a null pointer.
  HWND hwnd = window.Handle();
  // Must come before any WM_GETOBJECT, since the first request for the UI Automation root brings
  // the sink into being.
  Check("no sink before a client asks", platform.Accessibility() == nullptr);

  LRESULT other = SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
  Check("WM_GETOBJECT for another object is left to the system",
        platform.Accessibility() == nullptr, std::to_string(other));
  LRESULT answer = SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::kRootObjectId));
  Check("WM_GETOBJECT for UiaRootObjectId answered (UiaReturnRawElementProvider)", answer != 0,
        std::to_string(answer));
  Check("the bridge is the sink once a client asked",
        platform.Accessibility() == &platform.Automation());

  AutomationBridge& bridge = platform.Automation();
  // The real function is saved before RecordRaise takes its place in the table; afterwards it
  // could no longer be read from there.
  realRaise = bridge.Functions().RaiseAutomationEvent;
  bridge.Functions().RaiseAutomationEvent = RecordRaise;
  // Kept so that the real answer can be put back near the end, when the gate itself is tested.
  auto realListening = bridge.Functions().ClientsAreListening;
  bridge.Functions().ClientsAreListening = Listening;

  // ProviderFor hands its caller a reference, and each Ref gives its own back. Both calls must
  // give the same pointer, or a client would see two elements for one node.
  Ref<IRawElementProviderSimple> root(bridge.ProviderFor(&form));
  Ref<IRawElementProviderSimple> again(bridge.ProviderFor(&form));
  Check("one provider per node", root.p == again.p);
  long type = 0;
  Property(root.p, uia::kControlTypeProperty, nullptr, &type);
  Check("form: control type Window", type == uia::kWindowControl, std::to_string(type));
  Check("form: name Form1", Property(root.p, uia::kNameProperty) == L"Form1");
  {
    Ref<IRawElementProviderSimple> host;
    HRESULT hr = root->get_HostRawElementProvider(&host);
    Check("form: host provider from the window (UiaHostProviderFromHwnd)",
          SUCCEEDED(hr) && host.p != nullptr, std::to_string(hr));
  }
  ProviderOptions options{};
  root->get_ProviderOptions(&options);
  // Tested as a bit, because the options are flags and others may be set beside it.
  Check("form: server-side provider", (options & ProviderOptions_ServerSideProvider) != 0);

  Ref<IRawElementProviderFragmentRoot> fragmentRoot =
      Query<IRawElementProviderFragmentRoot>(root.p, IID_IRawElementProviderFragmentRoot);
  Ref<IRawElementProviderFragment> rootFragment =
      Query<IRawElementProviderFragment>(root.p, IID_IRawElementProviderFragment);
  Check("form: fragment root", fragmentRoot && rootFragment);
  if (!fragmentRoot || !rootFragment) return;
  {
    // Starts as a pointer that is not null, so the check passes only if GetRuntimeId itself writes
    // null. It is never followed.
    SAFEARRAY* id = reinterpret_cast<SAFEARRAY*>(1);
    rootFragment->GetRuntimeId(&id);
    Check("form: no runtime id of its own (the window's)", id == nullptr);
    Ref<IRawElementProviderFragment> parent;
    rootFragment->Navigate(NavigateDirection_Parent, &parent);
    Check("form: no parent fragment (the desktop is the window's parent)", !parent);
  }

  Ref<IRawElementProviderFragment> child;
  rootFragment->Navigate(NavigateDirection_FirstChild, &child);
  Check("form: first child", child.p != nullptr);
  if (!child) return;
  Ref<IRawElementProviderSimple> edit =
      Query<IRawElementProviderSimple>(child.p, IID_IRawElementProviderSimple);
  // The same element reached in two ways, by navigation from the form and straight from the
  // bridge, has to be one object.
  Ref<IRawElementProviderSimple> direct(bridge.ProviderFor(&field));
  Check("field: the child is the field's provider", SameObject(edit.p, direct.p));
  {
    Ref<IRawElementProviderFragment> last, next, parent;
    rootFragment->Navigate(NavigateDirection_LastChild, &last);
    child->Navigate(NavigateDirection_NextSibling, &next);
    child->Navigate(NavigateDirection_Parent, &parent);
    Check("field: last child too, no sibling, the form its parent",
          SameObject(last.p, child.p) && !next && SameObject(parent.p, root.p));
    Ref<IRawElementProviderFragmentRoot> itsRoot;
    child->get_FragmentRoot(&itsRoot);
    Check("field: its fragment root is the form", SameObject(itsRoot.p, root.p));
    Check("field: no FragmentRoot interface of its own",
          !Query<IRawElementProviderFragmentRoot>(edit.p, IID_IRawElementProviderFragmentRoot));
    SAFEARRAY* id = nullptr;
    child->GetRuntimeId(&id);
    // These bounds describe an empty array, so when no id comes back the element is not read and
    // the check fails instead of crashing.
    LONG lo = 0, hi = -1;
    if (id) {
      SafeArrayGetLBound(id, 1, &lo);
      SafeArrayGetUBound(id, 1, &hi);
    }
    int first = 0;
    if (id && hi >= lo) SafeArrayGetElement(id, &lo, &first);
    // Two integers are expected, the first of them 3. The array belongs to the caller, hence
    // SafeArrayDestroy.
    Check("field: runtime id appended to the window's", id && hi - lo == 1 && first == 3);
    if (id) SafeArrayDestroy(id);
  }

  // Cleared so that the form's control type cannot pass for the field's answer.
  type = 0;
  Property(edit.p, uia::kControlTypeProperty, nullptr, &type);
  Check("field: control type Edit", type == uia::kEditControl, std::to_string(type));
  Check("field: keyboard focusable",
        Property(edit.p, uia::kIsKeyboardFocusableProperty) == L"true");
  Check("field: not a password field", Property(edit.p, uia::kIsPasswordProperty) == L"false");
  Check("field: no keyboard focus yet",
        Property(edit.p, uia::kHasKeyboardFocusProperty) == L"false");
  {
    Ref<IRawElementProviderFragment> focus;
    fragmentRoot->GetFocus(&focus);
    Check("form: GetFocus null while the field has no focus", !focus);
  }

  // Focus.
  raised.clear();
  field.Focus(true);
  Check("field: keyboard focus", Property(edit.p, uia::kHasKeyboardFocusProperty) == L"true");
  {
    Ref<IRawElementProviderFragment> focus;
    fragmentRoot->GetFocus(&focus);
    Check("form: GetFocus gives the field", SameObject(focus.p, edit.p));
  }
  Check("focus: UIA_AutomationFocusChangedEventId raised for the field",
        Count(uia::kAutomationFocusChangedEvent, edit.p) == 1, std::to_string(raised.size()));

  // Bounds at the window's scale: client origin + position x scale.
  {
    UiaRect r{};
    child->get_BoundingRectangle(&r);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    float s = window.Scale();
    // One pixel of slack takes up rounding on the way from the node's float rectangle to the
    // provider's doubles.
    bool ok = std::abs(r.left - (origin.x + 160 * s)) <= 1 &&
              std::abs(r.top - (origin.y + 112 * s)) <= 1 && std::abs(r.width - 153 * s) <= 1 &&
              std::abs(r.height - 41 * s) <= 1;
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f, %.1f), origin (%ld, %ld), scale %.2f",
                  r.left, r.top, r.width, r.height, origin.x, origin.y, s);
    Check("field: bounding rectangle in screen pixels", ok, buf);
    Ref<IRawElementProviderFragment> hit;
    fragmentRoot->ElementProviderFromPoint(r.left + 10, r.top + 10, &hit);
    Check("form: the field is the element at a point inside it", SameObject(hit.p, edit.p));
  }

  // Typing, then the Value pattern.
  raised.clear();
  field.Type("hello w\u00f6rld");
  // A pattern comes back as a plain IUnknown and must be queried for its own interface before use.
  Ref<IUnknown> valueUnknown;
  edit->GetPatternProvider(uia::kValuePattern, &valueUnknown);
  Ref<uia::IValueProvider> value =
      Query<uia::IValueProvider>(valueUnknown.p, uia::IID_IValueProvider);
  Check("field: Value pattern", value.p != nullptr);
  if (!value) return;
  // The BSTR belongs to the caller and is freed here. A failed call gives "(failed)", which
  // matches none of the expected texts, so the comparison that uses it fails.
  auto Value = [&] {
    BSTR b = nullptr;
    if (FAILED(value->get_Value(&b))) return std::wstring(L"(failed)");
    std::wstring w(b, SysStringLen(b));
    SysFreeString(b);
    return w;
  };
  Check("value: typed text read back", Value() == L"hello w\u00f6rld", Narrowed(Value()));
  Check("typing: UIA_Text_TextChangedEventId raised for each insertion",
        Count(uia::kTextChangedEvent, edit.p) == 11,
        std::to_string(Count(uia::kTextChangedEvent, edit.p)));
  Check("typing: UIA_Text_TextSelectionChangedEventId raised for the caret's moves",
        Count(uia::kTextSelectionChangedEvent, edit.p) == 11);
  BOOL readOnly = TRUE;
  value->get_IsReadOnly(&readOnly);
  Check("value: not read-only", readOnly == FALSE);

  raised.clear();
  HRESULT hr = value->SetValue(L"abc");
  Check("value: SetValue(abc) then read back",
        SUCCEEDED(hr) && Value() == L"abc" && field.Content() == "abc", Narrowed(Value()));
  // At least one rather than exactly one: the old text is deleted and the new one inserted, and
  // both are announced.
  Check("value: SetValue raises the text-changed event",
        Count(uia::kTextChangedEvent, edit.p) >= 1);

  // Text outside the Basic Multilingual Plane: UTF-16 for UI Automation, code points inside.
  value->SetValue(L"a\U0001F600b");
  // Three code points in the field, four UTF-16 units in the value.
  Check("value: a character outside the BMP as a surrogate pair",
        Value() == L"a\U0001F600b" && field.CharacterCount() == 3);

  // Text pattern.
  Ref<IUnknown> textUnknown;
  edit->GetPatternProvider(uia::kTextPattern, &textUnknown);
  Ref<uia::ITextProvider> text = Query<uia::ITextProvider>(textUnknown.p, uia::IID_ITextProvider);
  Ref<uia::ITextProvider2> text2 =
      Query<uia::ITextProvider2>(textUnknown.p, uia::IID_ITextProvider2);
  Check("field: Text pattern (and TextPattern2)", text && text2);
  if (!text || !text2) return;
  {
    Ref<uia::ITextRangeProvider> doc;
    text->get_DocumentRange(&doc);
    Check("text: document range", RangeText(doc.p) == L"a\U0001F600b");
    // The text is four units: a, the two halves of the pair, b. A limit of 2 would cut the pair,
    // so only "a" may come back; a limit of 3 has room for the whole pair.
    Check("text: GetText's limit counts UTF-16 units and keeps pairs whole",
          RangeText(doc.p, 2) == L"a" && RangeText(doc.p, 3) == L"a\U0001F600");
    int moved = 0;
    Ref<uia::ITextRangeProvider> r;
    doc->Clone(&r);
    r->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_End, uia::TextUnit_Character, -1, &moved);
    Check("text: one character back from the end is one code point",
          moved == -1 && RangeText(r.p) == L"a\U0001F600");
  }

  value->SetValue(L"hello w\u00f6rld");
  // Passes the reference on to the caller: doc.p is cleared so that the local Ref does not release
  // what the returned one now holds.
  auto Doc = [&] {
    Ref<uia::ITextRangeProvider> doc;
    text->get_DocumentRange(&doc);
    uia::ITextRangeProvider* raw = doc.p;
    doc.p = nullptr;
    return Ref<uia::ITextRangeProvider>(raw);
  };
  {
    // Word and character units, Move, Compare.
    Ref<uia::ITextRangeProvider> r = Doc();
    int moved = 0;
    // Moving the end back by one document takes it from 11 to 0, leaving an empty range at the
    // start for the word checks to expand.
    r->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_End, uia::TextUnit_Document, -1, &moved);
    Check("range: collapsed to the start", RangeText(r.p) == L"" && moved == -1);
    r->ExpandToEnclosingUnit(uia::TextUnit_Word);
    Check("range: the first word with its space", RangeText(r.p) == L"hello ",
          Narrowed(RangeText(r.p)));
    // From 0..6 the range goes to the next word, 6..11.
    r->Move(uia::TextUnit_Word, 1, &moved);
    Check("range: Move by a word", RangeText(r.p) == L"w\u00f6rld" && moved == 1,
          Narrowed(RangeText(r.p)));
    // The failed move must leave the range where it was; the next check expands it at its start
    // and expects the "w" at offset 6.
    r->Move(uia::TextUnit_Word, 1, &moved);
    Check("range: no word after the last", moved == 0);
    r->ExpandToEnclosingUnit(uia::TextUnit_Character);
    Check("range: a character", RangeText(r.p) == L"w");
    r->ExpandToEnclosingUnit(uia::TextUnit_Document);
    Check("range: the document", RangeText(r.p) == L"hello w\u00f6rld");
    Ref<uia::ITextRangeProvider> doc = Doc();
    BOOL same = FALSE;
    r->Compare(doc.p, &same);
    int cmp = 1;
    // The range's start is 0 and the document's end 11, so the difference is 0 - 11 = -11.
    r->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, doc.p,
                        uia::TextPatternRangeEndpoint_End, &cmp);
    Check("range: Compare and CompareEndpoints", same == TRUE && cmp == -11, std::to_string(cmp));
    r->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_Start, uia::TextUnit_Character, 6, &moved);
    r->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_End, uia::TextUnit_Character, -2, &moved);
    Check("range: endpoints moved by characters", RangeText(r.p) == L"w\u00f6r",
          Narrowed(RangeText(r.p)) + " " + std::to_string(moved));

    // Select: the field's selection, announced; GetSelection gives it back.
    raised.clear();
    Check("range: Select", SUCCEEDED(r->Select()));
    int s = 0, e = 0;
    field.Selection(s, e);
    Check("range: Select sets the field's selection (code points)", s == 6 && e == 9,
          std::to_string(s) + ".." + std::to_string(e));
    Check("selection: UIA_Text_TextSelectionChangedEventId raised",
          Count(uia::kTextSelectionChangedEvent, edit.p) == 1);
    SAFEARRAY* sel = nullptr;
    text->GetSelection(&sel);
    LONG lo = 0, hi = -1;
    if (sel) {
      SafeArrayGetLBound(sel, 1, &lo);
      SafeArrayGetUBound(sel, 1, &hi);
    }
    std::wstring selected = L"(none)";
    // Equal bounds mean exactly one element; none, or more than one, leaves "(none)" and fails the
    // check.
    if (sel && hi == lo) {
      IUnknown* u = nullptr;
      SafeArrayGetElement(sel, &lo, &u);
      Ref<uia::ITextRangeProvider> sr =
          Query<uia::ITextRangeProvider>(u, uia::IID_ITextRangeProvider);
      // SafeArrayGetElement adds a reference to an interface pointer it copies out, so u needs its
      // own release besides the one for sr.
      if (u) u->Release();
      selected = RangeText(sr.p);
    }
    if (sel) SafeArrayDestroy(sel);
    Check("text: GetSelection gives the one selected range", selected == L"w\u00f6r",
          Narrowed(selected));
    uia::SupportedTextSelection kind{};
    text->get_SupportedTextSelection(&kind);
    Check("text: a single selection", kind == uia::SupportedTextSelection_Single);
    Check("range: AddToSelection refused", r->AddToSelection() == uia::kInvalidOperation);

    // Rectangles, enclosing element, caret.
    SAFEARRAY* rects = nullptr;
    // Rectangles come as a flat array of doubles, four for each: left, top, width, height. One
    // rectangle thus has the upper bound 3.
    r->GetBoundingRectangles(&rects);
    double rv[4] = {};
    LONG n = -1;
    if (rects) SafeArrayGetUBound(rects, 1, &n);
    for (LONG i = 0; i < 4 && i <= n; ++i)
      SafeArrayGetElement(rects, &i, &rv[i]);
    if (rects) SafeArrayDestroy(rects);
    // The first and last characters of the range 6..9, at offsets 6 and 8. At scale 1 they reach
    // from 53 to 77 pixels from the field's left edge, so the rectangle should be 24 wide.
    TRectF c7 = field.CharacterExtents(6), c9 = field.CharacterExtents(8);
    Check("range: one bounding rectangle around its characters",
          n == 3 && std::abs(rv[0] - c7.Left) < 0.5 && std::abs(rv[0] + rv[2] - c9.Right) < 0.5 &&
              std::abs(rv[3] - c7.Height()) < 0.5);
    Ref<IRawElementProviderSimple> enclosing;
    r->GetEnclosingElement(&enclosing);
    Check("range: enclosing element is the field", SameObject(enclosing.p, edit.p));
  }
  {
    field.SetCaretOffset(4);
    BOOL active = FALSE;
    Ref<uia::ITextRangeProvider> caret;
    text2->GetCaretRange(&active, &caret);
    Ref<uia::ITextRangeProvider> before = Doc();
    int moved = 0;
    // The caret's range is empty and its text says nothing of its place. Pulling the end of a
    // document range to it makes the place visible: caret 4 gives "hell".
    before->MoveEndpointByRange(uia::TextPatternRangeEndpoint_End, caret.p,
                                uia::TextPatternRangeEndpoint_Start);
    Check("text: caret range (TextPattern2), active while focused",
          active == TRUE && caret && RangeText(caret.p) == L"" && RangeText(before.p) == L"hell");
    TRectF c2 = field.CharacterExtents(2);
    Ref<uia::ITextRangeProvider> at;
    // The middle of the character at offset 2. The answer should be the empty range before it, so
    // the text up to there is "he".
    text->RangeFromPoint({(c2.Left + c2.Right) / 2, (c2.Top + c2.Bottom) / 2}, &at);
    Ref<uia::ITextRangeProvider> upTo = Doc();
    if (at)
      upTo->MoveEndpointByRange(uia::TextPatternRangeEndpoint_End, at.p,
                                uia::TextPatternRangeEndpoint_Start);
    Check("text: RangeFromPoint gives the place of the character under the point",
          at && RangeText(at.p) == L"" && RangeText(upTo.p) == L"he");
    Ref<uia::ITextRangeProvider> found;
    Ref<uia::ITextRangeProvider> doc = Doc();
    BSTR needle = SysAllocString(L"W\u00d6R");
    doc->FindText(needle, FALSE, TRUE, &found);
    SysFreeString(needle);
    Check("range: FindText ignoring case", found && RangeText(found.p) == L"w\u00f6r");
    (void)moved;
  }

  // The range follows the text: after a shorter text its ends stay inside.
  {
    // Taken while the text has 11 characters. After the change to "ab" its end would lie at 11 of
    // 2 unless it were brought back inside.
    Ref<uia::ITextRangeProvider> doc = Doc();
    value->SetValue(L"ab");
    Check("range: ends kept inside a shortened text", RangeText(doc.p) == L"ab");
  }

  // Read-only: SetValue refused with UI Automation's error.
  field.readOnly = true;
  value->get_IsReadOnly(&readOnly);
  // The text is still "ab" from the section before, and must stay so.
  hr = value->SetValue(L"zzz");
  Check("read-only: IsReadOnly and SetValue refused",
        readOnly == TRUE && hr == uia::kInvalidOperation && field.Content() == "ab");
  field.readOnly = false;

  // A failure in the node comes back as "not available", never as an exception through COM:
  // every method of the element, its patterns and its ranges, and the program goes on.
  {
    // Fetched while the node still works, so that the range methods can be tried on an existing
    // range once it is broken.
    Ref<uia::ITextRangeProvider> doc;
    text->get_DocumentRange(&doc);
    field.failing = true;
    VARIANT v;
    VariantInit(&v);
    UiaRect rect{};
    BSTR got = nullptr;
    BOOL flag = FALSE;
    SAFEARRAY* ranges = nullptr;
    Ref<uia::ITextRangeProvider> caret;
    Ref<IUnknown> pattern;
    void* asked = nullptr;
    // The calls run here, in the order written, while the array is being filled; the loop below
    // only compares their results. A missing range gives E_POINTER, which fails its check without
    // a call through null.
    struct {
      const char* what;
      HRESULT hr;
    } calls[] = {
        {"GetPropertyValue(Name)", edit->GetPropertyValue(uia::kNameProperty, &v)},
        {"GetPropertyValue(HasKeyboardFocus)",
         edit->GetPropertyValue(uia::kHasKeyboardFocusProperty, &v)},
        {"get_BoundingRectangle", child->get_BoundingRectangle(&rect)},
        {"Value get_Value", value->get_Value(&got)},
        {"Value SetValue", value->SetValue(L"x")},
        {"Text GetSelection", text->GetSelection(&ranges)},
        {"Text GetCaretRange", text2->GetCaretRange(&flag, &caret)},
        {"range GetText", doc ? doc->GetText(-1, &got) : E_POINTER},
        {"range Select", doc ? doc->Select() : E_POINTER},
    };
    for (const auto& c : calls)
      Check((std::string("a node that throws: ") + c.what + " answers not available").c_str(),
            c.hr == uia::kElementNotAvailable);
    // QueryInterface has to ask the node whether the pattern applies. When that throws, the client
    // is told the interface is not there, and the out pointer stays null.
    Check("a node that throws: QueryInterface answers without a pattern",
          edit->QueryInterface(uia::IID_IValueProvider, &asked) == E_NOINTERFACE && !asked);
    field.failing = false;
    Check("mended, the node answers again", value->get_Value(&got) == S_OK);
    if (got) SysFreeString(got);
    VariantClear(&v);
  }

  // No events while no client listens.
  bridge.Functions().ClientsAreListening = realListening;
  // Whether a client listens depends on the machine the test runs on, so the answer is printed and
  // the check below accepts either case, as long as the events agree with it.
  BOOL listening = realListening ? realListening() : FALSE;
  std::printf("INFO  UiaClientsAreListening() in this process: %s\n", listening ? "TRUE" : "FALSE");
  raised.clear();
  field.Type("x");
  Check("events only while clients listen (UiaClientsAreListening)",
        listening ? !raised.empty() : raised.empty(),
        std::string("listening ") + (listening ? "yes" : "no"));
  bridge.Functions().ClientsAreListening = Listening;

  // Reference counts: the bridge keeps one, each caller its own.
  ULONG count = edit->AddRef();
  ULONG after = edit->Release();
  Check("reference counting", after == count - 1 && after >= 2);
}

} // namespace

int main(int argc, char** argv) {
  // Any word other than "serve" runs the checks.
  std::string mode = argc > 1 ? argv[1] : "check";
  try {
    auto& platform = static_cast<Win32Platform&>(GetPlatform());
    platform.Initialize();
    // Declared before form and field because both keep a reference to the window; locals are
    // destroyed in reverse order, so it also outlives them when an exception ends the block.
    auto window = platform.CreateWindow();
    auto& win = static_cast<Win32Window&>(*window);
    win.SetCaption("Form1");
    win.SetBounds({690, 390}, {502, 306});
    auto form = std::make_unique<Form>(win);
    auto field = std::make_unique<Field>(form.get(), win);
    form->field = field.get();
    win.Accessible = form.get();
    win.Show();

    if (mode == "serve") {
      printRaised = true;
      std::printf("shown\n");
      // Flushed at once, so a program reading this output through a pipe learns without delay that
      // the window is up.
      std::fflush(stdout);
      bool hooked = false;
      Event e;
      for (;;) {
        if (!platform.WaitEvent(e, -1)) continue;
        // The recorder goes in once, when the bridge has become active through a client's request.
        // The flag matters: a second pass would save RecordRaise itself as realRaise.
        if (!hooked && platform.Automation().Active()) {
          realRaise = platform.Automation().Functions().RaiseAutomationEvent;
          platform.Automation().Functions().RaiseAutomationEvent = RecordRaise;
          hooked = true;
        }
        if (e.type == Event::Type::CloseRequest) break;
        if (e.type == Event::Type::KeyDown && e.key == Key::Tab) field->Focus(true);
        if (e.type == Event::Type::Text) field->Type(e.text);
      }
      win.Accessible = nullptr;
      return 0;
    }

    RunChecks(platform, win, *form, *field);
    // The field goes while a client still holds its provider: every call fails cleanly.
    auto& bridge = platform.Automation();
    // A raw pointer with a reference of its own, kept past the end of the field and given back by
    // held->Release() below.
    IRawElementProviderSimple* held = bridge.ProviderFor(field.get());
    Ref<IUnknown> valueUnknown;
    held->GetPatternProvider(uia::kValuePattern, &valueUnknown);
    Ref<uia::IValueProvider> value =
        Query<uia::IValueProvider>(valueUnknown.p, uia::IID_IValueProvider);
    // Unlinked from the form first, then destroyed. The field's destructor tells the sink, and
    // from then on the provider must answer without touching the node.
    form->field = nullptr;
    field.reset();
    BSTR b = nullptr;
    // If the pattern was never obtained, E_FAIL makes the check fail rather than pass unnoticed.
    HRESULT hr = value ? value->get_Value(&b) : E_FAIL;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr2 = held->GetPropertyValue(uia::kControlTypeProperty, &v);
    Check("a provider that outlives its node answers UIA_E_ELEMENTNOTAVAILABLE",
          hr == uia::kElementNotAvailable && hr2 == uia::kElementNotAvailable && b == nullptr);
    held->Release();
    // The window lets go of the form before the form is destroyed, and the window goes last
    // because the form refers to it.
    win.Accessible = nullptr;
    form.reset();
    window.reset();
  } catch (const std::exception& e) {
    // An exception counts as one failed check, so the summary line is still printed and the exit
    // code is 1.
    Check("no exception", false, e.what());
  }
  std::printf("%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
