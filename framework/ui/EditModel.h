// The editing behaviour of the single-line edit field as a state machine over a text buffer
// with a caret, a selection and an input method's composition. It neither draws nor touches a
// window: the styled presentation feeds it keys, committed text, compositions and pointer
// positions (as character indexes), and repaints and notifies from the EditResult it gets back.
// The host supplies what needs the platform (the clipboard, the word boundaries of its text
// layout); the model decides.
//
// Every editing rule lives here, and each way text enters or leaves the field is one call:
// typed text and an input method's commit (InsertText), the editing keys (KeyDown), a paste
// from any key or the menu (PasteText, through Paste), cut, copy and delete, the composition
// (SetComposition, CancelComposition) and an assistive client's edits (ClientSetText,
// ClientInsert, ClientDelete). The settings (ReadOnly, MaxLength, FilterChar, CharCase,
// Password) apply to all of them alike:
//   - a read-only field changes on no path (an assistive client's edit is refused);
//   - what is inserted keeps only the characters FilterChar lists (when it lists any) and is
//     put in the case CharCase asks for;
//   - with MaxLength, what does not fit is cut from the end of what is inserted; text already
//     in the field is never removed by the limit, and when nothing of the insertion is left the
//     selection stays as it was;
//   - with Password, nothing may be copied or cut.
//
// The text is held as code points, so a character outside the Basic Multilingual Plane is one
// character for every key and every index; it is stored compactly (EditText: a byte a code
// point for Latin-1 text), and text entering it is decoded straight into its place. Text
// crosses the API as UTF-8; invalid UTF-8 becomes U+FFFD and U+0000 is stored as U+FFFD too, so
// the buffer never holds a NUL that would cut the text short when it is handed to C interfaces.
//
// The selection is an anchor and a caret: the selected range runs between them, the caret being
// the end that moves. With anchor == caret nothing is selected. There is no undo history, so the
// memory the model holds is the text and nothing else.
#pragma once

#include "platform/Platform.h"
#include "ui/EditText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx {

// The clipboard as plain UTF-8 text. The presentation adapts the platform's clipboard to it;
// tests use one in memory.
struct IClipboard {
  virtual ~IClipboard() = default;
  // nullopt when the clipboard holds no text.
  virtual std::optional<std::string> GetText() = 0;
  virtual void SetText(const std::string& utf8) = 0;
  virtual bool HasText() = 0;
};

// What an operation did. Handled: the key belongs to the field and goes no further (a key that
// is not handled goes on to the form). The other flags tell the presentation what to repaint
// and which change notifications to fire.
struct EditResult {
  bool Handled = false;
  // An assistive client's edit that was not made (read-only field, offsets out of range).
  bool Refused = false;
  bool TextChanged = false;
  size_t ChangeStart = SIZE_MAX; // with TextChanged: the first index whose character changed
  bool CaretChanged = false;     // the caret index moved
  bool SelectionChanged = false; // SelStart or SelLength changed
  bool CompositionChanged = false;
  bool Changed() const {
    return TextChanged || CaretChanged || SelectionChanged || CompositionChanged;
  }
};

// Character classes (see Platform.h): they name the kind of a segment between two word
// boundaries.
using platform::CharClass;
using platform::ClassifyChar;

// The word boundaries of a text: element i (0..length) is true where a boundary falls before
// character i (see platform::TextLayout::WordBoundaries). The model asks about a stretch of its
// text around the position in question (see kWordReach), never about the whole of a long one.
using WordBreaker = std::function<std::vector<bool>(const std::u32string& text)>;

// How far from the caret the arrows' on-screen movement looks in a long text (see
// EditModel::VisualStep): a text of up to twice this many characters is asked about whole.
constexpr size_t kVisualReach = 1024;

// The caret stops of a text and the arrows' on-screen movement in it, from the platform's text
// layout (see platform::TextLayout::CursorPositions and MoveVisually). The model asks about a
// stretch of its text around the position in question (see kWordReach), as for words.
struct CaretServices {
  // One element per index 0..text.size().
  std::function<std::vector<platform::CursorPosition>(const std::u32string& text)> Stops;
  // The stop one press of Right (direction > 0) or Left reaches from `pos` in `text`.
  std::function<size_t(const std::u32string& text, size_t pos, int direction)> MoveVisually;
  // Both from a layout that lives as long as the services (it is given each stretch in turn).
  static CaretServices FromLayout(platform::TextLayout& layout);
};

// How far from a position the model looks for word boundaries: a stretch of up to this many
// characters on either side is handed to the breaker, and the ends of the stretch count as
// boundaries. A word longer than this is cut there; what each key costs stays independent of
// the text's length.
constexpr size_t kWordReach = 1024;

// One change of the text, as assistive technology hears it: `Removed` taken out at `Start`,
// then `Inserted` put in there.
struct TextEdit {
  size_t Start = 0;
  EditText Removed, Inserted;
};

// How inserted text is put in case.
enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The units an assistive client asks about (see EditModel::UnitAt).
using platform::TextUnit;

// The items of the field's context menu, in their order.
enum class EditMenuItem { Cut, Copy, Paste, Delete, Separator, SelectAll };
struct EditMenuEntry {
  EditMenuItem Item;
  const char* Caption; // "Cut", "Copy", "Paste", "Delete", "-", "Select All"
  bool Enabled;        // the separator is never enabled
};
using EditMenu = std::array<EditMenuEntry, 6>;

class EditModel {
public:
  using Key = platform::Key;

  // ---- State
  // The whole text as UTF-8.
  std::string Text() const;
  // The text as code points (what every index counts): read a character or copy a stretch.
  const EditText& Text32() const { return text_; }
  size_t Length() const { return text_.size(); }
  size_t CaretPos() const { return caret_; }
  size_t Anchor() const { return anchor_; }
  size_t SelStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  size_t SelLength() const { return caret_ < anchor_ ? anchor_ - caret_ : caret_ - anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::string SelectedText() const;

  // ---- Settings
  bool ReadOnly() const { return readOnly_; }
  // Switching read-only on drops a composition under way (nothing of it was text yet).
  EditResult SetReadOnly(bool v);
  // 0: no limit. Lowering it below the text's length keeps the text.
  size_t MaxLength() const { return maxLength_; }
  void SetMaxLength(size_t v) { maxLength_ = v; }
  // The characters that may be inserted; empty: every character.
  std::string FilterChar() const;
  void SetFilterChar(std::string_view utf8);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase v) { charCase_ = v; }
  bool Password() const { return password_; }
  void SetPassword(bool v) { password_ = v; }
  // How many characters may stand in place of the selection under MaxLength.
  size_t Room() const;

  // ---- Programmatic changes
  // Replaces the whole text, as a program assigns it: the settings do not apply. The caret
  // goes to the end and nothing is selected.
  EditResult SetText(std::string_view utf8);
  // Moves the caret to pos (clamped to 0..Length()). With extend the anchor stays, so the
  // selection grows or shrinks (Shift+click, drag, Shift+keys); without it the selection is
  // cleared (click, caret positioning by a long tap).
  EditResult SetCaret(size_t pos, bool extend);
  // Sets anchor and caret (each clamped).
  EditResult SetSelection(size_t anchor, size_t caret);
  EditResult SelectAll();
  // Collapses the selection at the caret.
  EditResult ClearSelection();

  // ---- Input
  // Typed text or an input method's commit, in place of the selection; the caret ends after
  // it. It ends a composition under way. Control characters never enter; empty text (or text
  // of control characters only) is not handled and changes nothing.
  EditResult InsertText(std::string_view utf8);
  // One key press. shift holds platform::ShiftState bits. Keys with Alt are never handled.
  //   Left/Right       caret to the next stop on screen in the arrow's direction (see
  //                    SetCaretServices); with a selection and no Shift the selection
  //                    collapses to its start (Left) or end (Right) instead
  //   Ctrl+Left/Right  caret to the previous word start / the next word start
  //   Home/End         caret to the start / end of the text
  //   +Shift           the same moves extend the selection from the anchor
  //   Backspace/Delete remove the selection, else the cluster before / after the caret
  //                    (Backspace: only its last character where the stop says so); with
  //                    Ctrl, else up to the word boundary Ctrl+Left / Ctrl+Right reaches
  //   Ctrl+A           select all
  //   Ctrl+C, Ctrl+Insert   copy;  Ctrl+X, Shift+Delete   cut;  Ctrl+V, Shift+Insert   paste
  //   Ctrl+Z           handled, changes nothing (no undo)
  //   Enter            handled, changes nothing (focus and text stay)
  // Up, Down, Page Up, Page Down, Escape, Tab, Insert alone and every other key are not handled
  // and change nothing. While composing every key is handled and changes nothing: the keys are
  // the input method's.
  EditResult KeyDown(Key key, uint32_t shift, IClipboard& clipboard);

  // ---- Clipboard
  // Copy and cut put the selection on the clipboard; with nothing selected, or in a password
  // field, they do nothing and leave the clipboard alone. A read-only field is not cut.
  EditResult Copy(IClipboard& clipboard);
  EditResult Cut(IClipboard& clipboard);
  // Reads the clipboard and pastes its text (PasteText). No text on the clipboard: nothing
  // changes.
  EditResult Paste(IClipboard& clipboard);
  // The one way a paste enters: the clipboard's text, up to but not including its first CR LF
  // pair, in place of the selection (a lone CR or LF is kept). An empty text changes nothing;
  // a text whose first line is empty removes the selection. The work is linear in the text's
  // length.
  EditResult PasteText(std::string_view clipboardText);
  // Removes the selection without touching the clipboard.
  EditResult DeleteSelection();

  // ---- Composition
  // What an input method is composing is kept apart from the text: shown at the caret, it is
  // no part of the text, the selection or the clipboard until it is committed (InsertText).
  // The cursor and the segment being converted count characters of the composition.
  static constexpr size_t kMaxComposition = 4096;
  // Starts or updates the composition: `utf8` is decoded as typed text is, control characters
  // become U+FFFD (so the input method's positions still count the same characters), and what
  // is longer than kMaxComposition is cut there; the positions are clamped to it. An empty
  // composition ends one under way. A read-only field composes nothing.
  EditResult SetComposition(std::string_view utf8, int cursor, int segStart, int segLength);
  // Drops the composition without committing it (focus lost, the input method gone, a press).
  EditResult CancelComposition();
  bool Composing() const { return !comp_.empty(); }
  const std::u32string& Composition() const { return comp_; }
  size_t CompositionCursor() const { return compCursor_; }
  size_t CompositionSegStart() const { return compSegStart_; }
  size_t CompositionSegLength() const { return compSegLength_; }

  // ---- Assistive clients
  // A client's edits, under the same rules (and, as a paste, cut before the first CR LF).
  // Refused in a read-only field and for offsets out of range. An edit that is made drops a
  // composition under way (CompositionChanged says so).
  // Replaces the whole text (what does not fit MaxLength is cut).
  EditResult ClientSetText(std::string_view utf8);
  // Inserts at `offset`; the caret ends after what was inserted (when nothing was, the
  // selection stays).
  EditResult ClientInsert(size_t offset, std::string_view utf8);
  // Removes [start, end); the caret ends at start.
  EditResult ClientDelete(size_t start, size_t end);
  // The unit of text around `offset` as [first, second): a character, the word that Ctrl+Left
  // and Ctrl+Right step over (its spaces after it included; the same boundaries as the keys and
  // the double click), or the whole text for a line or the whole. At or past the end of the
  // text a character or word unit is the empty range at the end.
  std::pair<size_t, size_t> UnitAt(size_t offset, TextUnit unit) const;

  // ---- Words
  // The text between two neighbouring word boundaries is a segment; neighbouring segments of
  // spaces count as one. The boundaries come from the word breaker (the platform's text
  // services, given by the presentation); without one, from runs of one character class
  // (ClassifyChar). A segment's kind is the class of its first character.
  void SetWordBreaker(WordBreaker breaker);
  // Double click: selects the segment that holds the character at index pos (widened to the
  // caret stops around it); at or past the end of the text the character before the end is
  // taken. Empty text: the caret goes to 0.
  EditResult SelectWordAt(size_t pos);
  // Double tap: when the character after the caret starts or lies in a word segment that word
  // is selected; when it is a space, a punctuation mark or a symbol, or when the caret is at the
  // end of the text, the selection is cleared and the caret stays where it is.
  EditResult SelectWordForDoubleTap();
  // Word boundaries as Ctrl+Left / Ctrl+Right find them from pos. PrevWordStart skips spaces
  // backwards, then goes to the start of the segment before them; NextWordStart goes to the end
  // of the segment at pos (unless it is spaces), then skips the spaces after it.
  size_t PrevWordStart(size_t pos) const;
  size_t NextWordStart(size_t pos) const;

  // ---- Caret stops
  // Where the caret may stand and how the arrows move it. Without services every code point
  // boundary is a stop, Backspace takes one code point, and Left and Right move in logical
  // order.
  void SetCaretServices(CaretServices services);
  // The stop before / after pos (0 and Length() at the ends).
  size_t PrevStop(size_t pos) const;
  size_t NextStop(size_t pos) const;

  // ---- Change records
  // While on, every change of the text is recorded (each costs what it removed and inserted,
  // never the whole text); switching it on or off drops what was recorded.
  void RecordEdits(bool on);
  // The changes recorded since the last call, oldest first.
  std::vector<TextEdit> TakeEdits();

  // ---- Context menu
  // The items with their enabled state: Cut, Copy and Delete need a non-empty selection, Paste
  // needs text on the clipboard, Select All needs a selection that is not already the whole
  // text (so it is disabled on empty text).
  EditMenu ContextMenu(IClipboard& clipboard) const;
  // Runs a menu item's action (the separator does nothing).
  EditResult ExecuteMenuItem(EditMenuItem item, IClipboard& clipboard);

private:
  struct Snapshot {
    size_t caret, selStart, selLength;
  };
  Snapshot Snap() const { return {caret_, SelStart(), SelLength()}; }
  EditResult Finish(const Snapshot& before, bool textChanged) const;
  EditResult MoveCaret(size_t pos, bool extend);
  EditResult DeleteRange(size_t from, size_t to);
  // The caret stops next to pos: where Delete, Backspace (see BackspaceFrom) and a character
  // unit step to; the host's caret stops (clusters, see SetCaretServices).
  size_t NextCharStop(size_t pos) const;
  size_t PrevCharStop(size_t pos) const;
  // Text on its way in (already through the path's own rule): UTF-8 or code points.
  struct Incoming {
    std::string_view Utf8;
    std::u32string_view Code;
    bool IsUtf8 = true;
  };
  // Applies FilterChar and CharCase to the `n` characters just put in the text at `at`, then
  // cuts them to `room`; `n` follows what is left of them (also when a step throws).
  void Admit(size_t at, size_t& n, size_t room);
  struct Entry {
    bool Entered = false; // something was left to go in (or an empty insertion replaces)
    bool Changed = false;
  };
  // The common end of every insertion: the text is put in just after the selection, through
  // the settings there, and then takes the selection's place (or, when it is the same, is
  // dropped again), so it is decoded once, into its place, and never copied beside the text.
  // With `emptyReplaces`, an insertion that was empty before the settings acted removes the
  // selection (a paste of an empty first line).
  Entry EnterInPlace(const Incoming& in, bool emptyReplaces);
  EditResult Enter(const Incoming& in, bool emptyReplaces);
  bool DropComposition();

  // The boundaries of the stretch of text around character i (see kWordReach), computed when
  // first needed after a change and kept while the next question falls well inside it.
  struct BoundaryStretch {
    size_t From = 0, To = 0; // the stretch [From, To) of the text
    std::vector<bool> Flags; // To - From + 1 flags: before each character and at To
    bool At(size_t k) const { return Flags[k - From]; }
  };
  const BoundaryStretch& BoundariesAround(size_t i) const;
  // Replaces [from, to) by `s` (recorded when recording is on).
  void Replace(size_t from, size_t to, std::u32string_view s);
  // The segment [start, end) holding character i (i < Length()), spaces merged.
  std::pair<size_t, size_t> SegmentAt(size_t i) const;
  bool IsSpaceAt(size_t i) const {
    return !password_ && ClassifyChar(text_[i]) == CharClass::Space;
  }

  // The caret stops of the stretch around character i, kept as the word boundaries are.
  struct StopStretch {
    size_t From = 0, To = 0;
    std::vector<platform::CursorPosition> Stops; // To - From + 1
    const platform::CursorPosition& At(size_t k) const { return Stops[k - From]; }
  };
  const StopStretch& StopsAround(size_t i) const;
  // The stretch [from, to) of the text that questions about position i are asked on.
  void StretchAround(size_t i, size_t& from, size_t& to) const;
  // The caret's place after one press of Right (direction > 0) or Left.
  size_t VisualStep(size_t pos, int direction) const;
  // Widens [start, end) to the caret stops around it.
  void SnapToStops(size_t& start, size_t& end) const;
  // Where Backspace at pos (> 0, no selection) starts deleting.
  size_t BackspaceFrom(size_t pos) const;

  EditText text_;
  bool readOnly_ = false;
  size_t maxLength_ = 0;
  std::u32string filter_; // sorted
  TEditCharCase charCase_ = TEditCharCase::ecNormal;
  bool password_ = false;
  std::u32string comp_;
  size_t compCursor_ = 0, compSegStart_ = 0, compSegLength_ = 0;
  WordBreaker breaker_;
  CaretServices services_;
  mutable StopStretch stops_;
  mutable bool stopsValid_ = false;
  mutable BoundaryStretch boundaries_;
  mutable bool boundariesValid_ = false;
  bool recording_ = false;
  std::vector<TextEdit> edits_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
};

// Text entering the model: UTF-8 decoded with invalid sequences and U+0000 as U+FFFD.
std::u32string EditTextFromUtf8(std::string_view utf8);
// The part of a clipboard text that a paste inserts: everything before the first CR LF.
std::string_view PastePortion(std::string_view clipboardText);
// A character in upper or lower case (one character for one: letters whose other case is
// longer, such as U+00DF, stay as they are). Covers Latin, Greek, Cyrillic and Armenian.
char32_t ToUpperChar(char32_t c);
char32_t ToLowerChar(char32_t c);

} // namespace tvx
