// The program's own form (TFORM1 with its field Edit1) under UI Automation, in-process: the
// form's window is asked for its provider as a client would (WM_GETOBJECT), and the providers
// are read and written through COM while keys reach the window as window messages, through the
// backend's window procedure and the framework's event loop, as typed keys do.
//
// What Wine 8.0's client side lacks (the pattern calls, BoundingRectangle and Value through
// UiaGetPropertyValue, events) is checked here; run_wine_tests.py reads the rest from another
// process with tvx_uia_client. One PASS/FAIL line a check; exit code 1 when any failed.
//
// With TVX_UIA_TYPED set the program instead prints "ready", echoes the field's text as it
// changes ("text ..."), and once the field holds that text (typed by the test through the X
// server) checks that the Value pattern reads it and that the events were raised.
#include "../wordbreak/WordBreakCases.h"
#include "UiaTestUtil.h"
#include "forms/Unit1.h"
#include "platform/Platform.h"
#include "ui/Application.h"

#include <cmath>
#include <cstdio>

using namespace tvx::uiatest;

namespace {

using namespace tvx;
using namespace tvx::platform;

void Run() {
  auto& window = static_cast<Win32Window&>(*Form1->Handle());
  auto& platform = static_cast<Win32Platform&>(GetPlatform());
  HWND hwnd = window.Handle();
  float scale = window.Scale();
  std::printf("INFO  scale %.2f\n", scale);

  LRESULT answer = SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::kRootObjectId));
  Check("Form1 answers WM_GETOBJECT for UiaRootObjectId", answer != 0);
  Check("the framework announces to the bridge once a client asked",
        platform.Accessibility() == &platform.Automation());
  AutomationBridge& bridge = platform.Automation();
  realRaise = bridge.Functions().RaiseAutomationEvent;
  bridge.Functions().RaiseAutomationEvent = RecordRaise;
  bridge.Functions().ClientsAreListening = Listening;

  Ref<IRawElementProviderSimple> root(bridge.ProviderFor(window.Accessible));
  Check("the window's provider is Form1's node", root && window.Accessible == &Form1->Accessible());
  if (!root) return;
  long type = 0;
  Property(root.p, uia::kControlTypeProperty, nullptr, &type);
  Check("Form1: control type Window, name Form1",
        type == uia::kWindowControl && Property(root.p, uia::kNameProperty) == L"Form1");
  Ref<IRawElementProviderFragment> rootFragment =
      Query<IRawElementProviderFragment>(root.p, IID_IRawElementProviderFragment);
  Ref<IRawElementProviderFragmentRoot> fragmentRoot =
      Query<IRawElementProviderFragmentRoot>(root.p, IID_IRawElementProviderFragmentRoot);
  Ref<IRawElementProviderFragment> child;
  if (rootFragment) rootFragment->Navigate(NavigateDirection_FirstChild, &child);
  Ref<IRawElementProviderSimple> edit =
      Query<IRawElementProviderSimple>(child.p, IID_IRawElementProviderSimple);
  type = 0;
  if (edit) Property(edit.p, uia::kControlTypeProperty, nullptr, &type);
  Check("Form1's one child: the field, control type Edit", edit && type == uia::kEditControl,
        std::to_string(type));
  if (!edit || !fragmentRoot) return;
  Ref<IRawElementProviderFragment> next;
  child->Navigate(NavigateDirection_NextSibling, &next);
  Check("the style's own elements are not exposed (no sibling)", !next);
  Check("field: keyboard focusable, no focus yet",
        Property(edit.p, uia::kIsKeyboardFocusableProperty) == L"true" &&
            Property(edit.p, uia::kHasKeyboardFocusProperty) == L"false");

  // Bounds: client origin + position x scale, 153 x 41 x scale.
  {
    UiaRect r{};
    child->get_BoundingRectangle(&r);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    bool ok = std::abs(r.left - (origin.x + 160 * scale)) <= 1 &&
              std::abs(r.top - (origin.y + 112 * scale)) <= 1 &&
              std::abs(r.width - 153 * scale) <= 1 && std::abs(r.height - 41 * scale) <= 1;
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f, %.1f), client origin (%ld, %ld)", r.left,
                  r.top, r.width, r.height, origin.x, origin.y);
    Check("field: bounding rectangle = the field's bounds on the screen at the display's scale", ok,
          buf);
  }

  // Tab gives the field the focus: announced, and the root's GetFocus finds it.
  raised.clear();
  PostKey(hwnd, VK_TAB);
  Check("after Tab: field has the keyboard focus",
        Property(edit.p, uia::kHasKeyboardFocusProperty) == L"true");
  Ref<IRawElementProviderFragment> focus;
  fragmentRoot->GetFocus(&focus);
  Check("after Tab: Form1's GetFocus gives the field", SameObject(focus.p, edit.p));
  Check("after Tab: UIA_AutomationFocusChangedEventId raised for the field",
        Count(uia::kAutomationFocusChangedEvent, edit.p) >= 1);

  // Typing.
  raised.clear();
  PostText(hwnd, L"hello w\u00f6rld");
  Ref<IUnknown> unknown;
  edit->GetPatternProvider(uia::kValuePattern, &unknown);
  Ref<uia::IValueProvider> value = Query<uia::IValueProvider>(unknown.p, uia::IID_IValueProvider);
  auto Value = [&] {
    BSTR b = nullptr;
    if (!value || FAILED(value->get_Value(&b))) return std::wstring(L"(failed)");
    std::wstring w(b, SysStringLen(b));
    SysFreeString(b);
    return w;
  };
  Check("typed \"hello w\u00f6rld\": Value reads it", Value() == L"hello w\u00f6rld",
        Narrowed(Value()));
  Check("typing raised UIA_Text_TextChangedEventId", Count(uia::kTextChangedEvent, edit.p) >= 1,
        std::to_string(raised.size()) + " events");
  Check("typing raised UIA_Text_TextSelectionChangedEventId (the caret moved)",
        Count(uia::kTextSelectionChangedEvent, edit.p) >= 1);
  Ref<IUnknown> textUnknown;
  edit->GetPatternProvider(uia::kTextPattern2, &textUnknown);
  Ref<uia::ITextProvider2> text =
      Query<uia::ITextProvider2>(textUnknown.p, uia::IID_ITextProvider2);
  if (text) {
    BOOL active = FALSE;
    Ref<uia::ITextRangeProvider> caret, doc;
    text->GetCaretRange(&active, &caret);
    text->get_DocumentRange(&doc);
    if (caret && doc)
      doc->MoveEndpointByRange(uia::TextPatternRangeEndpoint_End, caret.p,
                               uia::TextPatternRangeEndpoint_Start);
    Check("caret after the 11 characters, active",
          active && RangeText(doc.p) == L"hello w\u00f6rld");
  } else {
    Check("field: TextPattern2", false);
  }

  // Shift+Left is a key with a shift state the window reads from the keyboard; Left alone
  // moves the caret, which UI Automation hears as a selection change.
  raised.clear();
  PostKey(hwnd, VK_LEFT);
  Check("Left raised UIA_Text_TextSelectionChangedEventId",
        Count(uia::kTextSelectionChangedEvent, edit.p) >= 1);

  // A tool's edits go through the field's editing model.
  raised.clear();
  HRESULT hr = value ? value->SetValue(L"abc") : E_FAIL;
  Check("SetValue(\"abc\"): Value and the field's text read abc",
        SUCCEEDED(hr) && Value() == L"abc" && Form1->Edit1->Text() == "abc", Narrowed(Value()));
  Check("SetValue raised UIA_Text_TextChangedEventId", Count(uia::kTextChangedEvent, edit.p) >= 1);
  value->SetValue(L"x\r\ny");
  Check("SetValue follows Paste's rule (up to the first CR LF)", Value() == L"x",
        Narrowed(Value()));
  if (text) {
    Ref<uia::ITextRangeProvider> doc;
    text->get_DocumentRange(&doc);
    value->SetValue(L"hello w\u00f6rld");
    Ref<uia::ITextRangeProvider> word;
    if (doc) doc->Clone(&word);
    int moved = 0;
    if (word) {
      word->ExpandToEnclosingUnit(uia::TextUnit_Document);
      word->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_Start, uia::TextUnit_Word, 1, &moved);
      word->Select();
    }
    Check("a range's Select sets the field's selection",
          Form1->Edit1->SelStart() == 6 && Form1->Edit1->SelLength() == 5,
          std::to_string(Form1->Edit1->SelStart()) + "+" +
              std::to_string(Form1->Edit1->SelLength()));

    // The word-boundary table through the text pattern's word unit: the words a client reads
    // are the field's word keys' words (Uniscribe's boundaries, through the field's model).
    for (const auto& c : wordcases::kWordCases) {
      std::u16string u16 = Utf8ToUtf16(c.text);
      value->SetValue(std::wstring(u16.begin(), u16.end()).c_str());
      auto wordAt = [&](size_t offset) {
        Ref<uia::ITextRangeProvider> docNow, r;
        text->get_DocumentRange(&docNow);
        if (docNow) docNow->Clone(&r);
        int start = -1, end = -1, moved = 0;
        if (r) {
          r->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_End, uia::TextUnit_Document, -1,
                                &moved);
          // A character unit is a cluster (an emoji with its joiners is one): step until the
          // range starts at or past the offset, which counts code points.
          for (int at = 0; at < static_cast<int>(offset);) {
            r->Move(uia::TextUnit_Character, 1, &moved);
            if (moved == 0) break;
            r->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, docNow.p,
                                uia::TextPatternRangeEndpoint_Start, &at);
          }
          r->ExpandToEnclosingUnit(uia::TextUnit_Word);
          r->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, docNow.p,
                              uia::TextPatternRangeEndpoint_Start, &start);
          r->CompareEndpoints(uia::TextPatternRangeEndpoint_End, docNow.p,
                              uia::TextPatternRangeEndpoint_Start, &end);
        }
        return std::pair<size_t, size_t>(static_cast<size_t>(start), static_cast<size_t>(end));
      };
      const char* expected = c.uniscribe ? c.uniscribe : c.pango;
      std::string got = wordcases::RunWordCaseByUnits(c, wordAt);
      Check(std::string("words through the text pattern: ") + c.name, got == expected, got);
    }
  }

  // A password field is an edit with IsPassword whose every text reads as one bullet a
  // character; a tool may still set its value. The switch flips at run time.
  bridge.Functions().RaisePropertyChanged = RecordChanged;
  value->SetValue(L"ab c\u00e9");
  changed.clear();
  Form1->Edit1->SetPassword(true);
  auto isPasswordChanges = [&] {
    std::string out;
    for (const Changed& c : changed)
      if (c.property == uia::kIsPasswordProperty && SameObject(c.provider, edit.p))
        out += std::string(c.before ? "true" : "false") + ">" + (c.after ? "true" : "false") + " ";
    changed.clear();
    return out;
  };
  Check("password: the IsPassword change raised", isPasswordChanges() == "false>true ");
  type = 0;
  Property(edit.p, uia::kControlTypeProperty, nullptr, &type);
  Check("password: an edit with IsPassword true",
        type == uia::kEditControl && Property(edit.p, uia::kIsPasswordProperty) == L"true");
  const std::wstring bullets5(5, L'\u2022');
  Check("password: Value and its property read a bullet a character",
        Value() == bullets5 && Property(edit.p, uia::kValueValueProperty) == bullets5,
        Narrowed(Value()));
  if (text) {
    Ref<uia::ITextRangeProvider> doc, word;
    text->get_DocumentRange(&doc);
    Check("password: the document range reads bullets", RangeText(doc.p) == bullets5,
          Narrowed(RangeText(doc.p)));
    if (doc) doc->Clone(&word);
    int moved = 0;
    if (word) {
      word->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_End, uia::TextUnit_Document, -1,
                               &moved);
      word->ExpandToEnclosingUnit(uia::TextUnit_Word);
    }
    Check("password: the whole text is one word", RangeText(word.p) == bullets5,
          Narrowed(RangeText(word.p)));
  }
  raised.clear();
  HRESULT set = value->SetValue(L"s3cret");
  Check("password: SetValue still sets the field, read back as bullets",
        SUCCEEDED(set) && Form1->Edit1->Text() == "s3cret" && Value() == std::wstring(6, L'\u2022'),
        Narrowed(Value()));
  Check("password: SetValue raised UIA_Text_TextChangedEventId",
        Count(uia::kTextChangedEvent, edit.p) >= 1);
  Form1->Edit1->SetPassword(false);
  Check("password off: the IsPassword change raised", isPasswordChanges() == "true>false ");
  Check("password off: IsPassword false, Value reads the text",
        Property(edit.p, uia::kIsPasswordProperty) == L"false" && Value() == L"s3cret",
        Narrowed(Value()));
}

// With TVX_UIA_TYPED set: the keys come from outside (the test types through the X server,
// as a person does); once the field holds that text, the Value pattern must read it too.
void RunTyped(const std::wstring& expected) {
  auto& window = static_cast<Win32Window&>(*Form1->Handle());
  auto& platform = static_cast<Win32Platform&>(GetPlatform());
  SendMessageW(window.Handle(), WM_GETOBJECT, 0, static_cast<LPARAM>(uia::kRootObjectId));
  AutomationBridge& bridge = platform.Automation();
  realRaise = bridge.Functions().RaiseAutomationEvent;
  bridge.Functions().RaiseAutomationEvent = RecordRaise;
  bridge.Functions().ClientsAreListening = Listening;
  Ref<IRawElementProviderSimple> edit(bridge.ProviderFor(Form1->Edit1->Accessible()));
  std::printf("ready\n");
  std::fflush(stdout);
  std::string want = Narrow(expected);
  std::string seen;
  while (Form1->Edit1->Text() != want && !Application->Terminated()) {
    Application->HandleMessage();
    if (Form1->Edit1->Text() != seen) { // what arrived so far, for a test that waits in vain
      seen = Form1->Edit1->Text();
      std::printf("text %s\n", seen.c_str());
      std::fflush(stdout);
    }
  }
  Ref<IUnknown> unknown;
  edit->GetPatternProvider(uia::kValuePattern, &unknown);
  Ref<uia::IValueProvider> value = Query<uia::IValueProvider>(unknown.p, uia::IID_IValueProvider);
  BSTR b = nullptr;
  std::wstring got =
      value && SUCCEEDED(value->get_Value(&b)) ? std::wstring(b, SysStringLen(b)) : L"(failed)";
  if (b) SysFreeString(b);
  Check("typed through the X server: Value reads it", got == expected, Narrowed(got));
  Check("typed through the X server: focus and text-changed events raised for the field",
        Count(uia::kAutomationFocusChangedEvent, edit.p) >= 1 &&
            Count(uia::kTextChangedEvent, edit.p) >= 1);
}

} // namespace

TVX_PROGRAM {
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->BeginRun();
  Pump();
  wchar_t typed[256] = {};
  if (GetEnvironmentVariableW(L"TVX_UIA_TYPED", typed, 256) > 0)
    RunTyped(typed);
  else
    Run();
  std::printf("%d check(s) failed\n", failures);
  std::fflush(stdout);
  ExitCode = failures ? 1 : 0;
  Halt();
}
