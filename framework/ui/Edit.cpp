#include "Edit.h"

#include "Accessible.h"

#include "rtl/Exceptions.h"
#include "rtl/Utf.h"

#include <algorithm>
#include <cmath>

namespace tvx {

namespace {

// The system clipboard as the editing model sees it. Its text comes later, as an answer: a
// read asks the form for it and finds nothing yet, and the answer is pasted when it arrives
// (TCustomEdit::ClipboardAnswered). Whether there is text is not known at once either: the
// menu asks for itself (MenuItem::NeedsClipboardText).
struct PlatformClipboard : IClipboard {
  explicit PlatformClipboard(TControl& edit) : edit_(edit) {}
  std::optional<std::string> GetText() override {
    if (TCommonCustomForm* f = edit_.Root())
      f->RequestClipboard(edit_, platform::ClipboardKind::Clipboard);
    return std::nullopt;
  }
  void SetText(const std::string& utf8) override { platform::GetPlatform().SetClipboardText(utf8); }
  bool HasText() override { return false; }

private:
  TControl& edit_;
};

// Tells the field's window to end the input method's composition (the field settled it).
void EndWindowComposition(TControl& c) {
  if (TCommonCustomForm* f = c.Root())
    if (platform::Window* w = f->Handle()) w->EndComposition();
}

const TTypeInfo& EditCharCaseType() {
  static const TTypeInfo t = MakeEnum("TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"});
  return t;
}

// Rounds to the nearest integer, halves to the even neighbour.
float RoundHalfEven(float v) {
  return std::nearbyint(v);
}

} // namespace

TVX_BEGIN_CLASS(TCustomEdit, TStyledControl)
    .NoFactory()
    .Ord("Cursor", &TCustomEdit::Cursor, &TCustomEdit::SetCursor, CursorType(),
         static_cast<int64_t>(TCursor::IBeam))
    .Bool("KillFocusByReturn", &TCustomEdit::KillFocusByReturn, &TCustomEdit::SetKillFocusByReturn,
          false)
    .Ord("CharCase", &TCustomEdit::CharCase, &TCustomEdit::SetCharCase, EditCharCaseType(),
         static_cast<int64_t>(TEditCharCase::ecNormal))
    .Str("FilterChar", &TCustomEdit::FilterChar, &TCustomEdit::SetFilterChar)
    .Ord("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength, types::Integer, 0)
    .Bool("Password", &TCustomEdit::Password, &TCustomEdit::SetPassword, false)
    .Bool("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly, false)
    .Str("Text", &TCustomEdit::Text, &TCustomEdit::SetText)
    .Str("TextPrompt", &TCustomEdit::TextPrompt, &TCustomEdit::SetTextPrompt)
    .Obj("TextSettings", &TCustomEdit::TextSettings, &TCustomEdit::SetTextSettings,
         TextSettingsType());
TVX_END_CLASS;

TVX_BEGIN_CLASS(TEdit, TCustomEdit)
    .Event("OnChange", &TEdit::OnChange, NotifyEventType())
    .Event("OnEnter", &TEdit::OnEnter, NotifyEventType())
    .Event("OnExit", &TEdit::OnExit, NotifyEventType())
    .Event("OnKeyDown", &TEdit::OnKeyDown, KeyEventType());
TVX_END_CLASS;

TCustomEdit::TCustomEdit(TComponent* owner)
    : TStyledControl(owner), settings_(std::make_unique<TTextSettings>()) {
  SetCanFocus(true);
  SetCursor(TCursor::IBeam);
  // Every edit recognises these gestures from the start.
  Touch()->SetBuiltGestures((1u << static_cast<int>(TInteractiveGesture::LongTap)) |
                            (1u << static_cast<int>(TInteractiveGesture::DoubleTap)));
  settings_->OnChange = [this] { Repaint(); };
  blink_.OnTimer = [this] { BlinkTick(); };
  // Word boundaries come from the platform's text services, through a layout of their own that
  // holds the stretch of text the model asks about.
  model_.SetWordBreaker([this](const std::u32string& text) {
    if (!wordLayout_) wordLayout_ = platform::GetPlatform().CreateTextLayout();
    wordLayout_->SetText(Utf32ToUtf8(text));
    return wordLayout_->WordBoundaries();
  });
  // Caret stops, Backspace's convention and the arrows' on-screen movement likewise.
  model_.SetCaretServices({[this](const std::u32string& text) { return Caret().Stops(text); },
                           [this](const std::u32string& text, size_t pos, int direction) {
                             return Caret().MoveVisually(text, pos, direction);
                           }});
}

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner) {}

TCustomEdit::~TCustomEdit() {
  // The node reads this field: it goes while the field is still whole.
  DestroyAccessible();
  WithdrawSelectionOffer();
  blink_.Stop();
  content_ = buttons_ = leftButtons_ = prompt_ = nullptr;
}

void TCustomEdit::SetText(const std::string& v) {
  Changed(model_.SetText(v));
}

void TCustomEdit::SetReadOnly(bool v) {
  // A read-only field composes nothing: the model drops a composition under way (nothing of
  // it was text yet), the input method is told, and the window's text input follows.
  if (model_.SetReadOnly(v).CompositionChanged) {
    compLayoutStale_ = true;
    EndWindowComposition(*this);
    EnsureCaretVisible();
    Repaint();
  }
  TextInputMoved();
}

void TCustomEdit::SetPassword(bool v) {
  if (v == model_.Password()) return;
  model_.SetPassword(v);
  layoutStale_ = true;
  changedFrom_ = 0;
  EnsureCaretVisible();
  Repaint();
  // A client reads the field anew as what it now is: a password entry is read as bullets.
  if (platform::AccessibleNode* node = AccessibleIfMade()) {
    platform::AccessibleEventArgs args;
    args.Event = platform::AccessibleEvent::RoleChanged;
    NotifyAccessible(*node, args);
  }
}

void TCustomEdit::SetTextPrompt(const std::string& v) {
  textPrompt_ = v;
  UpdatePrompt();
}

void TCustomEdit::SetTextSettings(TTextSettings* s) {
  if (s) settings_->Assign(*s);
}

void TCustomEdit::SelectAll() {
  Changed(model_.SelectAll());
}

// A short text is laid out whole. Of a long one, the layout holds only a stretch around the
// caret (the view), reaching ViewReach() characters from it on either side and laid out anew
// when the caret comes within half a reach of its end: each key then costs the same whatever
// the text's length, and the view still covers everything the field can show, as no
// character is narrower than a logical pixel wide in the fonts a field uses. Scroll offsets
// and x positions are in the view's coordinates (its first character at 0).

size_t TCustomEdit::ViewReach() const {
  float w = content_ ? content_->Width() : 0;
  return std::max<size_t>(256, w > 0 && w < 1e6f ? static_cast<size_t>(std::ceil(w)) : 0);
}

bool TCustomEdit::ViewFits() const {
  const size_t n = model_.Length(), c = model_.CaretPos(), reach = ViewReach();
  if (n <= 4 * reach) return viewStart_ == 0 && viewEnd_ == n;
  return viewEnd_ <= n && (viewStart_ == 0 || c >= viewStart_ + reach / 2) &&
         (viewEnd_ == n || c + reach / 2 <= viewEnd_) && c >= viewStart_ && c <= viewEnd_;
}

void TCustomEdit::Relayout() {
  const size_t n = model_.Length(), c = model_.CaretPos(), reach = ViewReach();
  const size_t s0 = viewStart_, e0 = viewEnd_;
  size_t s1 = 0, e1 = n;
  if (n > 4 * reach) {
    // The view keeps its start while the characters before it stayed as they were and the
    // caret stays well inside it; otherwise it starts a reach before the caret.
    s1 = s0;
    e1 = std::min(n, s1 + 3 * reach);
    bool keep = hadView_ && changedFrom_ >= s0 && s0 <= n && (s1 == 0 || c >= s1 + reach / 2) &&
                (e1 == n || c + reach / 2 <= e1) && c >= s1;
    if (!keep) {
      s1 = c > reach ? c - reach : 0;
      if (s1 + 3 * reach > n) s1 = n - 3 * reach;
      e1 = std::min(n, s1 + 3 * reach);
    }
  }
  // What is on screen stays in place: a character unchanged and in both views is drawn where
  // it was. Without one (a jump far away) the caret goes to the edge it moved towards.
  const size_t k = std::max(s0, s1);
  bool anchored = hadView_ && k <= e0 && k <= e1 && k <= changedFrom_;
  float oldX = anchored ? layout_->CaretX(static_cast<int>(k - s0)) : 0;
  layout_->SetFont(font_);
  // A password is laid out as one bullet a character, so the caret stops stay the text's.
  if (model_.Password())
    layout_->SetText(Utf32ToUtf8(std::u32string(e1 - s1, kPasswordChar)));
  else
    layout_->SetText(model_.Text32().Utf8(s1, e1 - s1));
  if (anchored) {
    scrollX_ += layout_->CaretX(static_cast<int>(k - s1)) - oldX;
  } else if (hadView_ && content_) {
    float x = layout_->CaretX(static_cast<int>(c - s1));
    scrollX_ = c >= viewCaret_ ? x - content_->Width() + 1 : x;
  }
  viewStart_ = s1;
  viewEnd_ = e1;
  viewCaret_ = c;
  changedFrom_ = SIZE_MAX;
  hadView_ = true;
  layoutStale_ = false;
}

platform::TextLayout& TCustomEdit::Layout() {
  if (!layout_) {
    layout_ = platform::GetPlatform().CreateTextLayout();
    layoutStale_ = true;
    hadView_ = false;
  }
  if (layoutStale_ || !ViewFits()) Relayout();
  return *layout_;
}

float TCustomEdit::XOf(size_t index) {
  platform::TextLayout& layout = Layout();
  index = std::clamp(index, viewStart_, viewEnd_);
  return layout.CaretX(static_cast<int>(index - viewStart_));
}

float TCustomEdit::CaretXOf(size_t index) {
  platform::TextLayout& layout = Layout();
  index = std::clamp(index, viewStart_, viewEnd_);
  return layout.Carets(static_cast<int>(index - viewStart_)).Strong;
}

CaretServices& TCustomEdit::Caret() {
  if (!caretLayout_) {
    caretLayout_ = platform::GetPlatform().CreateTextLayout();
    caretServices_ = CaretServices::FromLayout(*caretLayout_);
  }
  return caretServices_;
}

void TCustomEdit::ApplyStyle() {
  content_ = ControlOf(FindStyleResource("content"));
  buttons_ = ControlOf(FindStyleResource("buttons"));
  leftButtons_ = ControlOf(FindStyleResource("leftbuttons"));
  prompt_ = ControlOf(FindStyleResource("prompt"));
  leftPoint_ = FindStyleResourceAs<TSelectionPoint>("leftselectionpoint");
  rightPoint_ = FindStyleResourceAs<TSelectionPoint>("rightselectionpoint");
  for (TControl* point : {leftPoint_, rightPoint_})
    if (point) point->SetAlign(TAlignLayout::None);
  selection_.SetKind(TBrushKind::Solid);
  selection_.SetColor(DefaultSelectionColor);
  if (auto* sel = FindStyleResourceAs<TBrushObject>("selection")) selection_.Assign(*sel->Brush());
  // Every setting a style may hand over starts from the field's own default, so a new style
  // without the element does not keep the previous style's value.
  textColor_ = colors::Black;
  if (auto* fg = FindStyleResourceAs<TBrushObject>("foreground")) textColor_ = fg->Brush()->Color();
  caretColor_ = colors::Null;
  if (auto* cc = FindStyleResourceAs<TColorObject>("caretcolor")) caretColor_ = cc->Color();
  layoutStale_ = true;
  compLayoutStale_ = true;
  font_ = platform::GetPlatform().DefaultFont();
  if (auto* fo = FindStyleResourceAs<TFontObject>("font")) font_ = fo->Font()->Desc();
  // The edit's own text settings override the style's where they were stored or set.
  if (settings_->FontColorAssigned()) textColor_ = settings_->FontColor();
  if (settings_->Font()->FamilyAssigned() && !settings_->Font()->Family().empty())
    font_.Family = settings_->Font()->Family();
  if (settings_->Font()->SizeAssigned()) font_.Size = settings_->Font()->Size();

  if (content_) {
    content_->SetAlign(TAlignLayout::None);
    content_->SetOnPainting(
        [this](TControl& c, platform::Canvas& canvas, float op) { PaintContent(c, canvas, op); });
  }
  if (prompt_) prompt_->SetAlign(TAlignLayout::None);
  if (auto* label = dynamic_cast<TLabel*>(prompt_)) {
    // The prompt is drawn in the field's font, colour and alignment.
    TTextSettings ts;
    ts.Assign(*settings_);
    ts.Font()->SetFamily(font_.Family);
    ts.Font()->SetSize(font_.Size);
    ts.SetFontColor(textColor_);
    ts.SetWordWrap(false);
    label->SetTextSettings(&ts);
  }
  UpdatePrompt();
  PlaceParts();
  EnsureCaretVisible();
}

void TCustomEdit::FreeStyle() {
  content_ = buttons_ = leftButtons_ = prompt_ = leftPoint_ = rightPoint_ = nullptr;
}

void TCustomEdit::SetTouchInput(bool v) {
  if (v == touchInput_) return;
  touchInput_ = v;
  PlaceSelectionPoints();
}

void TCustomEdit::PlaceSelectionPoints() {
  if (!leftPoint_ && !rightPoint_) return;
  const bool shown = touchInput_ && content_ && IsFocused() && model_.HasSelection();
  if (!shown) {
    for (TControl* point : {leftPoint_, rightPoint_})
      if (point) point->SetVisible(false);
    return;
  }
  // Each handle hangs below the text line, centred on its end of the selection; an end
  // scrolled out of the text area has no handle.
  TRectF line = LineRect();
  TPointF origin = content_->LocalToAbsolute({0, 0});
  const size_t ends[2] = {model_.SelStart(), model_.SelStart() + model_.SelLength()};
  TControl* points[2] = {leftPoint_, rightPoint_};
  for (int i = 0; i < 2; ++i) {
    TControl* point = points[i];
    if (!point) continue;
    float x = Layout().CaretX(static_cast<int>(ends[i])) - scrollX_;
    bool inView = x >= 0 && x <= content_->Width();
    TPointF at{origin.X + x - point->Width() / 2, origin.Y + line.Bottom};
    if (auto* parent = ControlOf(point->Parent())) at = parent->AbsoluteToLocal(at);
    point->Position()->SetPoint(at);
    point->SetVisible(inView);
  }
}

void TCustomEdit::UpdatePrompt() {
  if (!prompt_) return;
  if (auto* label = dynamic_cast<TLabel*>(prompt_)) label->SetText(textPrompt_);
  prompt_->SetVisible(model_.Length() == 0);
}

void TCustomEdit::Resized() {
  PlaceParts();
}

void TCustomEdit::Realign() {
  TStyledControl::Realign();
  PlaceParts();
}

std::optional<TSizeF> TCustomEdit::PlatformDefaultSize() const {
  return platform::GetPlatform().DefaultEditSize().value_or(TSizeF{100, 22});
}

void TCustomEdit::PlaceParts() {
  if (!content_) return;
  const float W = Width(), H = Height();
  const TRectF m = content_->Margins()->Rect();
  const float L = std::max(0.0f, m.Left), T = std::max(0.0f, m.Top);
  const float R = m.Right, B = m.Bottom;
  // The field has no embedded buttons: the button areas get width 0, and their parent aligns
  // them again so that an area designed wider still sits at its edge.
  for (TControl* area : {buttons_, leftButtons_}) {
    if (!area || area->Width() == 0) continue;
    area->Size()->SetWidth(0);
    if (auto* parent = ControlOf(area->Parent())) parent->Realign();
  }
  const float Bw = buttons_ ? buttons_->Width() : 0;
  const float Lw = leftButtons_ ? leftButtons_->Width() : 0;
  TRectF r =
      TRectF::FromXYWH(L + Lw, T, std::max(0.0f, W - Bw - Lw - R - L), std::max(0.0f, H - B - T));
  // Positions are relative to the style root, which covers the whole field.
  content_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  if (prompt_) prompt_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  PlaceSelectionPoints();
  TextInputMoved();
}

float TCustomEdit::LineHeight(float textHeight, float contentHeight) {
  return std::min(textHeight + std::max(1.0f, RoundHalfEven(textHeight / 10)), contentHeight);
}

TRectF TCustomEdit::LineRect() {
  if (!content_) return {};
  float lineH = LineHeight(Layout().Height(), content_->Height());
  float top = (content_->Height() - lineH) / 2;
  return TRectF::FromXYWH(0, top, content_->Width(), lineH);
}

TRectF TCustomEdit::CaretRect() {
  if (!content_) return {};
  TRectF line = LineRect();
  // While composing, the caret stands at the composition's cursor (the composition starts
  // where the text after the caret did).
  float x;
  if (Composing())
    x = XOf(model_.CaretPos()) - scrollX_ +
        CompLayout().CaretX(static_cast<int>(CompositionCursor()));
  else
    x = CaretXOf(model_.CaretPos()) - scrollX_;
  TPointF origin = content_->LocalToAbsolute({0, 0});
  TPointF self = LocalToAbsolute({0, 0});
  float cx = origin.X - self.X + x;
  float cy = origin.Y - self.Y + line.Top;
  return TRectF::FromXYWH(cx, cy, 1, line.Height());
}

TRectF TCustomEdit::WeakCaretRect() {
  if (!content_ || Composing()) return {};
  platform::TextLayout& layout = Layout();
  const size_t c = std::clamp(model_.CaretPos(), viewStart_, viewEnd_);
  platform::CaretPlaces places = layout.Carets(static_cast<int>(c - viewStart_));
  // Only where the direction changes do the two places part.
  if (std::fabs(places.Weak - places.Strong) < 1) return {};
  TRectF strong = CaretRect();
  return strong.Offset(places.Weak - places.Strong, 0);
}

bool TCustomEdit::CaretShown() const {
  TCommonCustomForm* f = Root();
  return IsFocused() && f && f->Active() && content_ && caretBlinkOn_;
}

void TCustomEdit::PaintContent(TControl& content, platform::Canvas& canvas, float opacity) {
  // An empty field shows nothing here (no text, no composition, so no selection either): its
  // paint asks no font for its line, and a window whose first frame holds only empty fields
  // loads no font before that frame.
  if (model_.Length() == 0 && !Composing()) return;
  TRectF line = LineRect();
  platform::TextLayout& layout = Layout();
  canvas.Save();
  canvas.IntersectClip(content.LocalRect());
  float textTop = line.Top + (line.Height() - layout.Height()) / 2;
  // A composition stands at the caret, the text after the caret moved right to make room.
  const bool composing = Composing();
  const float compX = composing ? XOf(model_.CaretPos()) - scrollX_ : 0;
  const float compW = CompWidth();
  if (model_.Length() > 0) {
    if (!composing) {
      canvas.DrawText(layout, {-scrollX_, textTop}, textColor_, opacity);
    } else {
      constexpr float kFar = 1e6f;
      canvas.Save();
      canvas.IntersectClip({-kFar, -kFar, compX, kFar});
      canvas.DrawText(layout, {-scrollX_, textTop}, textColor_, opacity);
      canvas.Restore();
      canvas.Save();
      canvas.IntersectClip({compX + compW, -kFar, kFar, kFar});
      canvas.DrawText(layout, {-scrollX_ + compW, textTop}, textColor_, opacity);
      canvas.Restore();
    }
  }
  if (composing) {
    platform::TextLayout& cl = CompLayout();
    canvas.DrawText(cl, {compX, textTop}, textColor_, opacity);
    // Underlined in the text's colour: thin under the whole composition, thick under the
    // segment being converted.
    float y = std::min(line.Bottom, textTop + cl.Height()) - 1;
    canvas.FillRect({compX, y, compX + compW, y + 1}, textColor_, opacity);
    if (CompositionSegLength() > 0) {
      float s1 = compX + cl.CaretX(static_cast<int>(CompositionSegStart()));
      float s2 =
          compX + cl.CaretX(static_cast<int>(CompositionSegStart() + CompositionSegLength()));
      if (s2 < s1) std::swap(s1, s2);
      canvas.FillRect({s1, y - 1, s2, y + 1}, textColor_, opacity);
    }
  }
  // The selection highlight, over the text, only while focused.
  if (IsFocused() && model_.HasSelection()) {
    // A selection that goes on beyond the view goes on beyond the field's edge. While
    // composing, a selection after the caret stands after the composition.
    size_t from = model_.SelStart(), to = from + model_.SelLength();
    const float shift = model_.CaretPos() == from ? compW : 0;
    float x1 = from < viewStart_ ? -1 : XOf(from) - scrollX_ + shift;
    float x2 = to > viewEnd_ ? content.Width() + 1 : XOf(to) - scrollX_ + shift;
    // The selection brush is the highlight's fill; a brush of kind None draws none.
    if (selection_.Kind() == TBrushKind::Solid)
      canvas.FillRect({x1, line.Top, x2, line.Bottom}, selection_.Color(), opacity);
  }
  canvas.Restore();
}

void TCustomEdit::AfterPaint(platform::Canvas& canvas, float opacity) {
  // The caret is drawn in front of the field's other children, style elements included.
  if (!CaretShown()) return;
  TAlphaColor color = caretColor_ != colors::Null ? caretColor_ : textColor_;
  // Snapped to whole device pixels so the caret is crisp at every scale.
  // Where the direction changes, the weak caret too: where a character of the other direction
  // would appear.
  for (TRectF caret : {CaretRect(), WeakCaretRect()}) {
    if (caret.Height() <= 0) continue;
    // Snapped to whole device pixels so the caret is crisp at every scale.
    TRectF r = canvas.AlignToPixel(caret);
    if (r.Width() <= 0) r.Right = r.Left + 1.0f / std::max(0.01f, canvas.Scale());
    canvas.FillRect(r, color, 1.0f);
  }
}

void TCustomEdit::EnsureCaretVisible() {
  if (!content_) return;
  platform::TextLayout& layout = Layout();
  float visible = content_->Width();
  // A composition widens the text at the caret, and the caret stands at its cursor.
  float compW = CompWidth();
  float textW = layout.Width() + compW;
  float caretX = Composing() ? XOf(model_.CaretPos()) +
                                   CompLayout().CaretX(static_cast<int>(CompositionCursor()))
                             : CaretXOf(model_.CaretPos());
  // The scroll is held at an end of the text only where the view reaches that end.
  bool atStart = viewStart_ == 0, atEnd = viewEnd_ == model_.Length();
  if (atStart && atEnd && textW + 1 <= visible) {
    scrollX_ = 0;
    return;
  }
  if (caretX - scrollX_ > visible - 1) scrollX_ = caretX - visible + 1;
  if (caretX - scrollX_ < 0) scrollX_ = caretX;
  if (atEnd) scrollX_ = std::min(scrollX_, std::max(0.0f, textW + 1 - visible));
  if (atStart) scrollX_ = std::max(scrollX_, 0.0f);
}

void TCustomEdit::InvalidateCaret() {
  if (TCommonCustomForm* f = Root()) {
    TPointF o = LocalToAbsolute({0, 0});
    f->InvalidateRect(CaretRect().Offset(o.X, o.Y));
    TRectF weak = WeakCaretRect();
    if (weak.Height() > 0) f->InvalidateRect(weak.Offset(o.X, o.Y));
  }
}

void TCustomEdit::ResetBlink() {
  platform::Platform& p = platform::GetPlatform();
  platform::DesktopSettings s = p.Settings();
  bool wasShown = caretBlinkOn_;
  caretBlinkOn_ = true;
  blinkSince_ = p.NowMs();
  // The timer runs only while the caret can be seen and is to blink: an unfocused field, an
  // inactive window and a steady caret cost no wake-up.
  TCommonCustomForm* f = Root();
  if (IsFocused() && f && f->Active() && s.CaretBlink && s.CaretBlinkCycleMs > 0)
    blink_.Start(std::max<uint32_t>(1, s.CaretBlinkCycleMs / 2));
  else
    blink_.Stop();
  if (!wasShown) InvalidateCaret();
}

void TCustomEdit::BlinkTick() {
  platform::Platform& p = platform::GetPlatform();
  platform::DesktopSettings s = p.Settings();
  uint64_t now = p.NowMs();
  bool timedOut = s.CaretBlinkTimeoutMs > 0 && now - blinkSince_ >= s.CaretBlinkTimeoutMs;
  if (!s.CaretBlink || timedOut) {
    // The blinking ends with the caret shown; nothing wakes the program for it until the next
    // input.
    blink_.Stop();
    if (!caretBlinkOn_) {
      caretBlinkOn_ = true;
      InvalidateCaret();
    }
    return;
  }
  caretBlinkOn_ = !caretBlinkOn_;
  InvalidateCaret();
}

void TCustomEdit::DesktopSettingsChanged() {
  if (IsFocused()) ResetBlink();
}

void TCustomEdit::FormActiveChanged() {
  if (IsFocused()) ResetBlink();
  Repaint();
}

void TCustomEdit::Changed(const EditResult& r) {
  if (!r.Changed()) return;
  if (auto* node = static_cast<TEditAccessible*>(AccessibleIfMade())) node->AnnounceChanges();
  if (r.CompositionChanged) compLayoutStale_ = true;
  if (r.TextChanged) {
    layoutStale_ = true;
    changedFrom_ = std::min(changedFrom_, r.ChangeStart);
    UpdatePrompt();
  }
  if (r.TextChanged) DoChange(); // OnChange (EditEvents.cpp)
  EnsureCaretVisible();
  PlaceSelectionPoints();
  ResetBlink();
  Repaint();
  TextInputMoved();
  UpdateSelectionOffer();
}

platform::TextLayout& TCustomEdit::CompLayout() {
  if (!compLayout_) {
    compLayout_ = platform::GetPlatform().CreateTextLayout();
    compLayoutStale_ = true;
  }
  if (compLayoutStale_) {
    compLayout_->SetFont(font_);
    compLayout_->SetText(Utf32ToUtf8(model_.Composition()));
    compLayoutStale_ = false;
  }
  return *compLayout_;
}

std::string TCustomEdit::CompositionText() const {
  return Utf32ToUtf8(model_.Composition());
}

void TCustomEdit::ClearComposition() {
  if (!model_.CancelComposition().CompositionChanged) return;
  compLayoutStale_ = true;
  EnsureCaretVisible();
  Repaint();
}

void TCustomEdit::TextInputMoved() {
  if (!IsFocused()) return;
  if (TCommonCustomForm* f = Root()) f->UpdateTextInput();
}

void TCustomEdit::CompositionInput(const std::string& utf8, int cursor, int segStart,
                                   int segLength) {
  Changed(model_.SetComposition(utf8, cursor, segStart, segLength));
}

// A composition that ends without the input method's commit (the focus left the field, its
// window lost the keyboard, a press in the field, the context menu) is dropped: nothing of it
// enters the text. That is what a GTK entry does with the usual input methods (ibus-anthy by
// default resets its composition on focus-out, and GTK commits only for one that asks it to),
// and the input method itself is told to drop it (Window::EndComposition), so it cannot
// arrive later either.
void TCustomEdit::EndComposition() {
  if (!Composing()) return;
  ClearComposition();
  TextInputMoved();
}

int TCustomEdit::IndexAt(TPointF p) {
  if (!content_) return 0;
  TPointF origin = content_->LocalToAbsolute({0, 0});
  TPointF self = LocalToAbsolute({0, 0});
  platform::TextLayout& layout = Layout(); // first: it may move the view and its scroll
  float x = p.X - (origin.X - self.X) + scrollX_;
  return static_cast<int>(viewStart_) + layout.HitTest(x);
}

void TCustomEdit::DoEnter() {
  ApplyStyleLookup();
  // Gaining the focus selects the whole text.
  model_.SelectAll();
  if (auto* node = static_cast<TEditAccessible*>(AccessibleIfMade())) node->AnnounceChanges();
  EnsureCaretVisible();
  ResetBlink();
  TStyledControl::DoEnter();
}

void TCustomEdit::DoExit() {
  ClearComposition(); // the form ended it (see SetFocused); nothing is left to show
  blink_.Stop();
  selecting_ = false;
  caretPositioning_ = false;
  touchInput_ = false;
  PlaceSelectionPoints();
  TStyledControl::DoExit();
}

void TCustomEdit::MouseDown(platform::MouseButton button, uint32_t shift, TPointF p, int clicks) {
  // A press the system made from a touch keeps the touch handles.
  SetTouchInput((shift & platform::ssTouch) != 0);
  if (!IsFocused()) SetFocus();
  if (!IsFocused()) return;
  // A press in the field ends a composition as a focus change does.
  if (Composing()) {
    EndWindowComposition(*this);
    EndComposition();
  }
  ResetBlink();
  if (button == platform::MouseButton::Right) {
    ShowContextMenu(p);
    return;
  }
  if (button == platform::MouseButton::Middle) {
    PasteSelectionAt(p);
    return;
  }
  if (button != platform::MouseButton::Left) return;
  size_t index = static_cast<size_t>(IndexAt(p));
  if (clicks >= 2) {
    Changed(model_.SelectWordAt(index));
    return;
  }
  Changed(model_.SetCaret(index, (shift & platform::ssShift) != 0));
  selecting_ = true;
}

void TCustomEdit::MouseMove(uint32_t shift, TPointF p) {
  if (selecting_) Changed(model_.SetCaret(static_cast<size_t>(IndexAt(p)), true));
}

void TCustomEdit::MouseUp(platform::MouseButton button, uint32_t shift, TPointF p) {
  selecting_ = false;
  caretPositioning_ = false;
}

bool TCustomEdit::KeyDown(platform::Key key, uint32_t shift) {
  using platform::Key;
  if (DoKeyDown(key, shift)) return true; // OnKeyDown took it (EditEvents.cpp)
  SetTouchInput(false);
  ResetBlink();
  if ((key == Key::Apps && !(shift & (platform::ssCtrl | platform::ssAlt))) ||
      (key == Key::F10 && shift == platform::ssShift)) {
    TRectF c = CaretRect();
    ShowContextMenu({c.Left, c.Bottom});
    return true;
  }
  PlatformClipboard clipboard(*this);
  EditResult r = model_.KeyDown(key, shift, clipboard);
  Changed(r);
  return r.Handled;
}

bool TCustomEdit::TextInput(const std::string& utf8) {
  SetTouchInput(false);
  ResetBlink();
  // Typed text and a commit alike (the commit ends the composition it came from; the input
  // method's own end may follow).
  EditResult r = model_.InsertText(utf8);
  Changed(r);
  return r.Handled;
}

bool TCustomEdit::ClientDone(const EditResult& r) {
  // A client's edit dropped the composition: the input method is told, so that it does not
  // commit it later.
  if (r.CompositionChanged) EndWindowComposition(*this);
  Changed(r);
  return !r.Refused;
}

bool TCustomEdit::ClientSetText(const std::string& utf8) {
  return ClientDone(model_.ClientSetText(utf8));
}

bool TCustomEdit::ClientInsert(size_t offset, const std::string& utf8) {
  return ClientDone(model_.ClientInsert(offset, utf8));
}

bool TCustomEdit::ClientDelete(size_t start, size_t end) {
  return ClientDone(model_.ClientDelete(start, end));
}

bool TCustomEdit::ClientSetSelection(size_t anchor, size_t caret) {
  if (anchor > model_.Length() || caret > model_.Length()) return false;
  Changed(model_.SetSelection(anchor, caret));
  return true;
}

uint32_t TCustomEdit::AccessibleStates() const {
  uint32_t s = TStyledControl::AccessibleStates() | platform::asSingleLine | platform::asSelectable;
  s |= model_.ReadOnly() ? platform::asReadOnly : platform::asEditable;
  return s;
}

std::unique_ptr<platform::AccessibleNode> TCustomEdit::CreateAccessible() {
  return std::make_unique<TEditAccessible>(*this);
}

TRectF TCustomEdit::CharacterRect(size_t index) {
  if (!content_ || index >= model_.Length()) return {};
  Layout();
  if (index < viewStart_ || index >= viewEnd_) return {};
  TRectF line = LineRect();
  // The character's own box from the glyphs laid out (where the direction changes, the
  // boundaries around a character need not be its edges).
  auto [left, right] = layout_->CharacterExtent(static_cast<int>(index - viewStart_));
  float x1 = left - scrollX_, x2 = right - scrollX_;
  TPointF origin = content_->LocalToAbsolute({0, 0});
  TPointF self = LocalToAbsolute({0, 0});
  return TRectF{x1, line.Top, x2, line.Bottom}.Offset(origin.X - self.X, origin.Y - self.Y);
}

void TCustomEdit::Gesture(platform::GestureKind kind, platform::GesturePhase phase, TPointF p) {
  // A gesture acts on the text without moving the focus: only Tab or a press that reaches the
  // field focuses it.
  SetTouchInput(true);
  ResetBlink();
  if (Composing()) {
    EndWindowComposition(*this);
    EndComposition();
  }
  if (kind == platform::GestureKind::LongTap) {
    // Caret positioning: the caret follows the pointer without selecting until the release.
    caretPositioning_ = phase != platform::GesturePhase::End;
    Changed(model_.SetCaret(static_cast<size_t>(IndexAt(p)), false));
  } else if (phase != platform::GesturePhase::Update) {
    Changed(model_.SelectWordForDoubleTap());
  }
}

void TCustomEdit::ShowContextMenu(TPointF p) {
  TCommonCustomForm* f = Root();
  if (!f || !f->Handle()) return;
  // The menu takes the keys while it is open: a composition ends first, as for a focus change.
  if (Composing()) {
    EndWindowComposition(*this);
    EndComposition();
  }
  PlatformClipboard clipboard(*this);
  EditMenu menu = model_.ContextMenu(clipboard);
  std::vector<platform::MenuItem> items;
  for (const EditMenuEntry& e : menu)
    items.push_back({e.Caption, e.Enabled, e.Item == EditMenuItem::Paste});
  TPointF abs = LocalToAbsolute(p);
  int chosen = platform::GetPlatform().TrackPopupMenu(*f->Handle(), abs, items);
  // The menu's own loop took the release of the press that opened it.
  f->ReleaseCapture();
  // While it was open the menu's items had assistive technology's focus: the field takes it
  // back, so a screen reader says where the keys go again.
  if (IsFocused() && AccessibilityListener())
    if (platform::AccessibleNode* node = Accessible()) {
      platform::AccessibleEventArgs back;
      back.Event = platform::AccessibleEvent::FocusChanged;
      back.Flag = true;
      NotifyAccessible(*node, back);
    }
  if (chosen < 0 || chosen >= static_cast<int>(menu.size()) ||
      !(menu[static_cast<size_t>(chosen)].Enabled ||
        menu[static_cast<size_t>(chosen)].Item == EditMenuItem::Paste))
    return;
  Changed(model_.ExecuteMenuItem(menu[static_cast<size_t>(chosen)].Item, clipboard));
}

} // namespace tvx
