// The single-line edit control and its styled presentation: the editing model drives the text,
// caret and selection; the presentation finds its parts in the applied style, draws the text
// and selection into "content", scrolls sideways to keep the caret in view, and draws a
// caret in front of everything that blinks as the desktop's settings say.
#pragma once

#include "Controls.h"
#include "EditModel.h"
#include "Forms.h"
#include "Shapes.h"

#include <memory>

namespace tvx {

class TCustomEdit : public TStyledControl {
  TVX_DECLARE_CLASS(TCustomEdit)
public:
  explicit TCustomEdit(TComponent* owner);
  ~TCustomEdit() override;

  std::string Text() const { return model_.Text(); }
  void SetText(const std::string& v);
  const std::string& TextPrompt() const { return textPrompt_; }
  void SetTextPrompt(const std::string& v);
  // The editing settings are the model's (every path that edits follows them there).
  bool ReadOnly() const { return model_.ReadOnly(); }
  void SetReadOnly(bool v);
  int MaxLength() const { return static_cast<int>(model_.MaxLength()); }
  void SetMaxLength(int v) { model_.SetMaxLength(v < 0 ? 0 : static_cast<size_t>(v)); }
  std::string FilterChar() const { return model_.FilterChar(); }
  void SetFilterChar(const std::string& v) { model_.SetFilterChar(v); }
  TEditCharCase CharCase() const { return model_.CharCase(); }
  void SetCharCase(TEditCharCase v) { model_.SetCharCase(v); }
  // A password field shows each character as a bullet, and its text cannot be copied or cut.
  bool Password() const { return model_.Password(); }
  // What a password field shows (and tells assistive clients) in place of each character.
  static constexpr char32_t kPasswordChar = U'\u2022';
  void SetPassword(bool v);
  bool KillFocusByReturn() const { return killFocusByReturn_; }
  void SetKillFocusByReturn(bool v) { killFocusByReturn_ = v; }
  TTextSettings* TextSettings() const { return settings_.get(); }
  void SetTextSettings(TTextSettings* s);

  // Events (EditEvents.cpp): OnChange after each change of the text (not while it is read),
  // OnKeyDown before the field handles a key.
  TNotifyEvent OnChange;
  TKeyEvent OnKeyDown;

  const EditModel& Model() const { return model_; }
  size_t CaretPosition() const { return model_.CaretPos(); }
  size_t SelStart() const { return model_.SelStart(); }
  size_t SelLength() const { return model_.SelLength(); }
  void SelectAll();

  // Presentation state, for painting and tests.
  TControl* Content() const { return content_; }
  TControl* Buttons() const { return buttons_; }
  TControl* Prompt() const { return prompt_; }
  // The style's touch handles at the selection's two ends (null without them).
  TControl* LeftSelectionPoint() const { return leftPoint_; }
  TControl* RightSelectionPoint() const { return rightPoint_; }
  TAlphaColor SelectionColor() const { return selection_.Color(); }
  const TBrush& SelectionBrush() const { return selection_; }
  TAlphaColor TextColor() const { return textColor_; }
  TAlphaColor CaretColor() const { return caretColor_; }
  platform::FontDesc Font() const { return font_; }
  // The horizontal scroll, in the coordinates of the laid-out view (see ViewStart).
  float ScrollX() const { return scrollX_; }
  // The first character the layout holds: 0 unless the text is long (see Layout in Edit.cpp).
  size_t ViewStart() const { return viewStart_; }
  size_t ViewEnd() const { return viewEnd_; }
  // The text line's rectangle in content coordinates.
  TRectF LineRect();
  // The height of the text line: the text's height plus the larger of 1 and a tenth of it
  // (rounded to the nearest integer, halves to the even one), at most the content's height.
  static float LineHeight(float textHeight, float contentHeight);
  // The caret's rectangle in the field's coordinates: its strong place, where the next typed
  // character of the line's direction appears.
  TRectF CaretRect();
  // The weak caret's rectangle, where a character of the other direction would appear; empty
  // where both places are one (everywhere but at a change of direction) and while composing.
  TRectF WeakCaretRect();
  bool CaretShown() const;
  bool CaretPositioning() const { return caretPositioning_; }

  // The input method's composition (held by the model): what the user is composing, shown at
  // the caret but kept apart from the text until the input method commits, which arrives as
  // typed text.
  bool Composing() const { return model_.Composing(); }
  std::string CompositionText() const;
  size_t CompositionCursor() const { return model_.CompositionCursor(); }
  size_t CompositionSegStart() const { return model_.CompositionSegStart(); }
  size_t CompositionSegLength() const { return model_.CompositionSegLength(); }
  // The longest composition shown, in characters (what is committed arrives whole).
  static constexpr size_t kMaxComposition = EditModel::kMaxComposition;

  // Input.
  void MouseDown(platform::MouseButton button, uint32_t shift, TPointF p, int clicks) override;
  void MouseMove(uint32_t shift, TPointF p) override;
  void MouseUp(platform::MouseButton button, uint32_t shift, TPointF p) override;
  bool KeyDown(platform::Key key, uint32_t shift) override;
  bool TextInput(const std::string& utf8) override;
  bool TakesTextInput() const override { return !model_.ReadOnly(); }
  void CompositionInput(const std::string& utf8, int cursor, int segStart, int segLength) override;
  void EndComposition() override;
  TRectF TextInputCaret() override { return CaretRect(); }
  void Gesture(platform::GestureKind kind, platform::GesturePhase phase, TPointF p) override;
  void DoEnter() override;
  void DoExit() override;
  void Realign() override;
  void DesktopSettingsChanged() override;
  void FormActiveChanged() override;
  // The platform's metrics for an edit, or 100 x 22 where they supply none.
  std::optional<TSizeF> PlatformDefaultSize() const override;

  // Shows the built-in context menu at `p` (field coordinates) and runs the chosen item.
  void ShowContextMenu(TPointF p);
  // A clipboard's text has arrived for a paste this field asked for (EditClipboard.cpp).
  void ClipboardAnswered(const platform::Event& answer) override;

  // Assistive technology: an entry whose text, caret and selection a tool reads and edits; a
  // password field's is a password entry, read as bullets.
  platform::AccessibleRole AccessibleRole() const override {
    return Password() ? platform::AccessibleRole::PasswordEntry : platform::AccessibleRole::Entry;
  }
  std::string AccessibleName() const override { return textPrompt_; }
  uint32_t AccessibleStates() const override;
  // The bounds of character `index` in the field's coordinates (empty out of range).
  TRectF CharacterRect(size_t index);
  // The character index nearest to a point in the field's coordinates. CharacterRect is empty
  // for a character of a long text outside the stretch laid out around the caret (far off the
  // field's visible part).
  size_t CharacterAt(TPointF p) { return static_cast<size_t>(IndexAt(p)); }
  // An assistive client's calls: each is one call into the model (which decides, and refuses
  // what a read-only field or bad offsets do not allow), then the same repaint and
  // announcements as for a key. They return false when refused.
  bool ClientSetText(const std::string& utf8);
  bool ClientInsert(size_t offset, const std::string& utf8);
  bool ClientDelete(size_t start, size_t end);
  bool ClientSetSelection(size_t anchor, size_t caret);
  // While on, the model records each change of the text for the accessible node to announce.
  void RecordEdits(bool on) { model_.RecordEdits(on); }
  std::vector<TextEdit> TakeEdits() { return model_.TakeEdits(); }

protected:
  std::unique_ptr<platform::AccessibleNode> CreateAccessible() override;
  void ApplyStyle() override;
  void FreeStyle() override;
  void AfterPaint(platform::Canvas& canvas, float opacity) override;
  void Resized() override;

private:
  void PlaceParts();
  void PaintContent(TControl& content, platform::Canvas& canvas, float opacity);
  void Changed(const EditResult& r);
  // Ends an assistive client's call: repaints and announces, and tells the input method when
  // the call dropped its composition. False when the model refused the call.
  bool ClientDone(const EditResult& r);
  void EnsureCaretVisible();
  int IndexAt(TPointF fieldPoint);
  platform::TextLayout& Layout();
  // Lays out the view anew around the caret; keeps what is on screen where it was.
  void Relayout();
  // Whether the view still holds the caret with room on both sides.
  bool ViewFits() const;
  // How many characters the view reaches from the caret on either side.
  size_t ViewReach() const;
  // The x, in layout coordinates, of the boundary before character `index` of the whole text
  // (clamped to the view).
  float XOf(size_t index);
  // The x, in layout coordinates, of the caret at `index` (clamped to the view): its strong
  // place, where the next typed character of the line's direction appears.
  float CaretXOf(size_t index);
  // The caret services the model asks (made with their layout on first use).
  CaretServices& Caret();
  // The composition laid out in the field's font (at the caret, in front of the text after it).
  platform::TextLayout& CompLayout();
  float CompWidth() { return Composing() ? CompLayout().Width() : 0; }
  // Drops the composition without committing it.
  void ClearComposition();
  // The caret moved or the field's text input changed: the form tells the input method.
  void TextInputMoved();
  // Shows the caret and starts its blinking anew (input, focus, activation, new settings).
  void ResetBlink();
  void BlinkTick();
  void InvalidateCaret();
  void UpdatePrompt();
  // Shows the touch handles at the selection's ends while the selection comes from touch input,
  // and hides them otherwise.
  void PlaceSelectionPoints();
  void SetTouchInput(bool v);
  // The selection is offered as the desktop's selection while it is not empty, and withdrawn
  // when it empties (EditClipboard.cpp).
  void UpdateSelectionOffer();
  void WithdrawSelectionOffer();
  // A middle press: the caret goes to the pressed place and the desktop's selection is pasted
  // there.
  void PasteSelectionAt(TPointF p);

  EditModel model_;
  std::string textPrompt_;
  bool killFocusByReturn_ = false;
  std::unique_ptr<TTextSettings> settings_;

  TControl* content_ = nullptr;
  TControl* buttons_ = nullptr;
  TControl* leftButtons_ = nullptr;
  TControl* prompt_ = nullptr;
  TControl* leftPoint_ = nullptr;
  TControl* rightPoint_ = nullptr;
  bool touchInput_ = false; // the last input that acted on the text was a touch gesture
  static constexpr TAlphaColor DefaultSelectionColor = 0x802A8ADF;
  TBrush selection_{TBrushKind::Solid, DefaultSelectionColor};
  TAlphaColor textColor_ = colors::Black;
  TAlphaColor caretColor_ = colors::Null;
  platform::FontDesc font_;
  std::unique_ptr<platform::TextLayout> layout_;
  // The layout holds the view (the characters [viewStart_, viewEnd_) of the text) in the
  // current font unless this is set (laying out is the costly part of a change, so it is done
  // once per change, not once per query).
  bool layoutStale_ = true;
  bool hadView_ = false;
  size_t viewStart_ = 0, viewEnd_ = 0;
  size_t viewCaret_ = 0;                              // the caret when the view was laid out
  size_t changedFrom_ = SIZE_MAX;                     // the first character changed since then
  std::unique_ptr<platform::TextLayout> wordLayout_;  // for the word breaker
  std::unique_ptr<platform::TextLayout> caretLayout_; // for the caret stops and moves
  CaretServices caretServices_;
  float scrollX_ = 0;
  std::unique_ptr<platform::TextLayout> compLayout_;
  bool compLayoutStale_ = true;
  bool selecting_ = false;
  // EditEvents.cpp: the events' calls, apart from the editing.
  void DoChange();
  bool DoKeyDown(platform::Key& key, uint32_t shift);
  bool inChange_ = false;

  bool caretPositioning_ = false;
  bool caretBlinkOn_ = true;
  uint64_t blinkSince_ = 0; // the last input or focus change, for the blink timeout
  TTimer blink_;
  bool offeringSelection_ = false;
};

class TEdit : public TCustomEdit {
  TVX_DECLARE_CLASS(TEdit)
public:
  explicit TEdit(TComponent* owner);
};

} // namespace tvx
