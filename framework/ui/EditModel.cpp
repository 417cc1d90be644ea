#include "ui/EditModel.h"

#include "rtl/Utf.h"

#include <algorithm>
#include <iterator>

namespace tvx {

namespace {

using platform::Key;
using platform::ssAlt;
using platform::ssCtrl;
using platform::ssShift;

constexpr char32_t Replacement = 0xFFFD;

struct ClassRange {
  char32_t Lo, Hi;
  CharClass Class;
};

// Code points >= 0x80 that are not word characters, sorted and disjoint. Everything above 0x7F
// that is not listed here is a word character.
constexpr ClassRange NonWordRanges[] = {
    {0x0080, 0x0084, CharClass::Other},    // C1 controls
    {0x0085, 0x0085, CharClass::Space},    // next line
    {0x0086, 0x009F, CharClass::Other},    // C1 controls
    {0x00A0, 0x00A0, CharClass::Space},    // no-break space
    {0x00A1, 0x00A9, CharClass::Other},    // Latin-1 punctuation and symbols
    {0x00AB, 0x00B4, CharClass::Other},    // (U+00AA feminine ordinal is a letter)
    {0x00B6, 0x00B9, CharClass::Other},    // (U+00B5 micro sign is a letter)
    {0x00BB, 0x00BF, CharClass::Other},    // (U+00BA masculine ordinal is a letter)
    {0x00D7, 0x00D7, CharClass::Other},    // multiplication sign
    {0x00F7, 0x00F7, CharClass::Other},    // division sign
    {0x02C2, 0x02C5, CharClass::Other},    // modifier symbols
    {0x02D2, 0x02DF, CharClass::Other},    //
    {0x037E, 0x037E, CharClass::Other},    // Greek question mark
    {0x0387, 0x0387, CharClass::Other},    // Greek ano teleia
    {0x055A, 0x055F, CharClass::Other},    // Armenian punctuation
    {0x0589, 0x058A, CharClass::Other},    //
    {0x05BE, 0x05BE, CharClass::Other},    // Hebrew punctuation
    {0x05C0, 0x05C0, CharClass::Other},    //
    {0x05C3, 0x05C3, CharClass::Other},    //
    {0x05C6, 0x05C6, CharClass::Other},    //
    {0x05F3, 0x05F4, CharClass::Other},    //
    {0x0600, 0x060F, CharClass::Other},    // Arabic signs and punctuation
    {0x061B, 0x061F, CharClass::Other},    //
    {0x066A, 0x066D, CharClass::Other},    //
    {0x06D4, 0x06D4, CharClass::Other},    //
    {0x0964, 0x0965, CharClass::Other},    // Devanagari danda
    {0x0970, 0x0970, CharClass::Other},    //
    {0x0E3F, 0x0E3F, CharClass::Other},    // Thai currency and punctuation
    {0x0E4F, 0x0E4F, CharClass::Other},    //
    {0x0E5A, 0x0E5B, CharClass::Other},    //
    {0x10FB, 0x10FB, CharClass::Other},    // Georgian paragraph separator
    {0x1360, 0x1368, CharClass::Other},    // Ethiopic punctuation
    {0x166D, 0x166E, CharClass::Other},    // Canadian syllabics punctuation
    {0x1680, 0x1680, CharClass::Space},    // Ogham space mark
    {0x16EB, 0x16ED, CharClass::Other},    // Runic punctuation
    {0x17D4, 0x17D6, CharClass::Other},    // Khmer punctuation
    {0x17D8, 0x17DB, CharClass::Other},    //
    {0x1800, 0x180A, CharClass::Other},    // Mongolian punctuation
    {0x2000, 0x200A, CharClass::Space},    // spaces of various widths
    {0x200B, 0x200B, CharClass::Other},    // zero width space (U+200C/D joiners stay in words)
    {0x200E, 0x2027, CharClass::Other},    // marks, dashes, quotes, bullets
    {0x2028, 0x2029, CharClass::Space},    // line and paragraph separators
    {0x202A, 0x202E, CharClass::Other},    // embedding controls
    {0x202F, 0x202F, CharClass::Space},    // narrow no-break space
    {0x2030, 0x205E, CharClass::Other},    // general punctuation
    {0x205F, 0x205F, CharClass::Space},    // medium mathematical space
    {0x2060, 0x206F, CharClass::Other},    // invisible operators and format controls
    {0x207A, 0x207E, CharClass::Other},    // superscript signs
    {0x208A, 0x208E, CharClass::Other},    // subscript signs
    {0x20A0, 0x20CF, CharClass::Other},    // currency
    {0x2190, 0x2BFF, CharClass::Other},    // arrows, maths, technical, shapes, dingbats ...
    {0x2CF9, 0x2CFF, CharClass::Other},    // Coptic punctuation
    {0x2E00, 0x2E7F, CharClass::Other},    // supplemental punctuation
    {0x2FF0, 0x2FFF, CharClass::Other},    // ideographic description characters
    {0x3000, 0x3000, CharClass::Space},    // ideographic space
    {0x3001, 0x3004, CharClass::Other},    // CJK punctuation
    {0x3008, 0x3020, CharClass::Other},    // CJK brackets and marks
    {0x3030, 0x3030, CharClass::Other},    //
    {0x3036, 0x3037, CharClass::Other},    //
    {0x303D, 0x303F, CharClass::Other},    //
    {0x30A0, 0x30A0, CharClass::Other},    // Katakana double hyphen
    {0x30FB, 0x30FB, CharClass::Other},    // Katakana middle dot
    {0xD800, 0xF8FF, CharClass::Other},    // surrogates, private use
    {0xFD3E, 0xFD3F, CharClass::Other},    // ornate parentheses
    {0xFE00, 0xFE19, CharClass::Other},    // variation selectors, vertical forms
    {0xFE30, 0xFE6F, CharClass::Other},    // CJK compatibility forms, small forms
    {0xFEFF, 0xFEFF, CharClass::Other},    // zero width no-break space
    {0xFF01, 0xFF0F, CharClass::Other},    // full-width punctuation
    {0xFF1A, 0xFF20, CharClass::Other},    //
    {0xFF3B, 0xFF3E, CharClass::Other},    //
    {0xFF40, 0xFF40, CharClass::Other},    //
    {0xFF5B, 0xFF65, CharClass::Other},    //
    {0xFFE0, 0xFFEE, CharClass::Other},    // full-width symbols
    {0xFFF0, 0xFFFF, CharClass::Other},    // specials, U+FFFD among them
    {0x1D000, 0x1D24F, CharClass::Other},  // musical symbols
    {0x1F000, 0x1FBFF, CharClass::Other},  // emoji, pictographs and other symbols
    {0xE0000, 0xE0FFF, CharClass::Other},  // tags, variation selectors supplement
    {0xF0000, 0x10FFFF, CharClass::Other}, // private use planes
};

bool IsAsciiWord(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

CharClass ClassifyChar(char32_t c) {
  if (c < 0x80) {
    if (IsAsciiWord(c)) return CharClass::Word;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
    return CharClass::Other;
  }
  // The last range whose start is <= c.
  auto it = std::upper_bound(std::begin(NonWordRanges), std::end(NonWordRanges), c,
                             [](char32_t v, const ClassRange& r) { return v < r.Lo; });
  if (it != std::begin(NonWordRanges)) {
    --it;
    if (c <= it->Hi) return it->Class;
  }
  return CharClass::Word;
}

std::u32string EditTextFromUtf8(std::string_view utf8) {
  std::u32string s = Utf8ToUtf32(utf8);
  std::replace(s.begin(), s.end(), U'\0', Replacement);
  return s;
}

std::string_view PastePortion(std::string_view clipboardText) {
  size_t crlf = clipboardText.find("\r\n");
  return crlf == std::string_view::npos ? clipboardText : clipboardText.substr(0, crlf);
}

// ---- State

std::string EditModel::Text() const {
  return Utf32ToUtf8(text_);
}

std::string EditModel::SelectedText() const {
  return Utf32ToUtf8(std::u32string_view(text_).substr(SelStart(), SelLength()));
}

EditResult EditModel::Finish(const Snapshot& before, bool textChanged) const {
  EditResult r;
  r.Handled = true;
  r.TextChanged = textChanged;
  r.CaretChanged = caret_ != before.caret;
  r.SelectionChanged = SelStart() != before.selStart || SelLength() != before.selLength;
  return r;
}

// ---- Programmatic changes

EditResult EditModel::SetText(std::string_view utf8) {
  Snapshot before = Snap();
  std::u32string s = EditTextFromUtf8(utf8);
  bool changed = s != text_;
  text_ = std::move(s);
  caret_ = anchor_ = text_.size();
  return Finish(before, changed);
}

EditResult EditModel::MoveCaret(size_t pos, bool extend) {
  Snapshot before = Snap();
  caret_ = std::min(pos, text_.size());
  if (!extend) anchor_ = caret_;
  return Finish(before, false);
}

EditResult EditModel::SetCaret(size_t pos, bool extend) {
  return MoveCaret(pos, extend);
}

EditResult EditModel::SetSelection(size_t anchor, size_t caret) {
  Snapshot before = Snap();
  anchor_ = std::min(anchor, text_.size());
  caret_ = std::min(caret, text_.size());
  return Finish(before, false);
}

EditResult EditModel::SelectAll() {
  return SetSelection(0, text_.size());
}

EditResult EditModel::ClearSelection() {
  return MoveCaret(caret_, false);
}

// ---- Editing

void EditModel::ReplaceSelection(std::u32string_view s) {
  size_t start = SelStart();
  text_.replace(start, SelLength(), s);
  caret_ = anchor_ = start + s.size();
}

EditResult EditModel::InsertText(std::string_view utf8) {
  if (utf8.empty()) return EditResult{true};
  Snapshot before = Snap();
  ReplaceSelection(EditTextFromUtf8(utf8));
  return Finish(before, true);
}

EditResult EditModel::DeleteRange(size_t from, size_t to) {
  Snapshot before = Snap();
  if (from > to) std::swap(from, to);
  to = std::min(to, text_.size());
  from = std::min(from, to);
  text_.erase(from, to - from);
  caret_ = anchor_ = from;
  return Finish(before, to > from);
}

EditResult EditModel::DeleteSelection() {
  if (!HasSelection()) return EditResult{true};
  return DeleteRange(SelStart(), SelStart() + SelLength());
}

EditResult EditModel::Copy(IClipboard& clipboard) {
  if (HasSelection()) clipboard.SetText(SelectedText());
  return EditResult{true};
}

EditResult EditModel::Cut(IClipboard& clipboard) {
  if (!HasSelection()) return EditResult{true};
  clipboard.SetText(SelectedText());
  return DeleteSelection();
}

EditResult EditModel::Paste(IClipboard& clipboard) {
  std::optional<std::string> clip = clipboard.GetText();
  if (!clip) return EditResult{true};
  // One search for the line break and one conversion of the part before it.
  std::u32string s = EditTextFromUtf8(PastePortion(*clip));
  clip.reset();
  Snapshot before = Snap();
  bool changed = std::u32string_view(text_).substr(SelStart(), SelLength()) != s;
  ReplaceSelection(s);
  return Finish(before, changed);
}

// ---- Words

size_t EditModel::PrevWordStart(size_t pos) const {
  size_t i = std::min(pos, text_.size());
  while (i > 0 && ClassifyChar(text_[i - 1]) == CharClass::Space)
    --i;
  if (i > 0) {
    CharClass c = ClassifyChar(text_[i - 1]);
    while (i > 0 && ClassifyChar(text_[i - 1]) == c)
      --i;
  }
  return i;
}

size_t EditModel::NextWordStart(size_t pos) const {
  size_t n = text_.size();
  size_t i = std::min(pos, n);
  if (i < n) {
    CharClass c = ClassifyChar(text_[i]);
    if (c != CharClass::Space)
      while (i < n && ClassifyChar(text_[i]) == c)
        ++i;
  }
  while (i < n && ClassifyChar(text_[i]) == CharClass::Space)
    ++i;
  return i;
}

EditResult EditModel::SelectWordAt(size_t pos) {
  size_t n = text_.size();
  if (n == 0) return MoveCaret(0, false);
  size_t i = std::min(pos, n - 1);
  CharClass c = ClassifyChar(text_[i]);
  size_t start = i, end = i + 1;
  while (start > 0 && ClassifyChar(text_[start - 1]) == c)
    --start;
  while (end < n && ClassifyChar(text_[end]) == c)
    ++end;
  return SetSelection(start, end);
}

EditResult EditModel::SelectWordForDoubleTap() {
  if (caret_ < text_.size() && ClassifyChar(text_[caret_]) == CharClass::Word)
    return SelectWordAt(caret_);
  return ClearSelection();
}

// ---- Keys

EditResult EditModel::KeyDown(Key key, uint32_t shift, IClipboard& clipboard) {
  const uint32_t mods = shift & (ssShift | ssCtrl | ssAlt);
  if (mods & ssAlt) return {};
  const bool ctrl = (mods & ssCtrl) != 0;
  const bool sh = (mods & ssShift) != 0;
  const size_t n = text_.size();

  switch (key) {
  case Key::Left: {
    size_t to;
    if (ctrl)
      to = PrevWordStart(caret_);
    else if (!sh && HasSelection())
      to = SelStart();
    else
      to = caret_ > 0 ? caret_ - 1 : 0;
    return MoveCaret(to, sh);
  }
  case Key::Right: {
    size_t to;
    if (ctrl)
      to = NextWordStart(caret_);
    else if (!sh && HasSelection())
      to = SelStart() + SelLength();
    else
      to = caret_ < n ? caret_ + 1 : n;
    return MoveCaret(to, sh);
  }
  case Key::Home:
    return MoveCaret(0, sh);
  case Key::End:
    return MoveCaret(n, sh);
  case Key::Backspace:
    if (HasSelection()) return DeleteSelection();
    if (caret_ == 0) return EditResult{true};
    return DeleteRange(ctrl ? PrevWordStart(caret_) : caret_ - 1, caret_);
  case Key::Delete:
    if (sh && !ctrl) return Cut(clipboard);
    if (HasSelection()) return DeleteSelection();
    if (caret_ == n) return EditResult{true};
    return DeleteRange(caret_, ctrl ? NextWordStart(caret_) : caret_ + 1);
  case Key::Insert:
    if (ctrl && !sh) return Copy(clipboard);
    if (sh && !ctrl) return Paste(clipboard);
    return {};
  case Key::A:
    if (mods == ssCtrl) return SelectAll();
    return {};
  case Key::C:
    if (mods == ssCtrl) return Copy(clipboard);
    return {};
  case Key::X:
    if (mods == ssCtrl) return Cut(clipboard);
    return {};
  case Key::V:
    if (mods == ssCtrl) return Paste(clipboard);
    return {};
  case Key::Z:
    // Undo (and Ctrl+Shift+Z, redo): the field keeps no history, so the key is taken and does
    // nothing.
    if (ctrl) return EditResult{true};
    return {};
  case Key::Enter:
    return EditResult{true};
  default:
    return {};
  }
}

// ---- Context menu

EditMenu EditModel::ContextMenu(IClipboard& clipboard) const {
  bool sel = HasSelection();
  bool all = SelStart() == 0 && SelLength() == text_.size();
  return {{
      {EditMenuItem::Cut, "Cut", sel},
      {EditMenuItem::Copy, "Copy", sel},
      {EditMenuItem::Paste, "Paste", clipboard.HasText()},
      {EditMenuItem::Delete, "Delete", sel},
      {EditMenuItem::Separator, "-", false},
      {EditMenuItem::SelectAll, "Select All", !all},
  }};
}

EditResult EditModel::ExecuteMenuItem(EditMenuItem item, IClipboard& clipboard) {
  switch (item) {
  case EditMenuItem::Cut:
    return Cut(clipboard);
  case EditMenuItem::Copy:
    return Copy(clipboard);
  case EditMenuItem::Paste:
    return Paste(clipboard);
  case EditMenuItem::Delete:
    return DeleteSelection();
  case EditMenuItem::SelectAll:
    return SelectAll();
  case EditMenuItem::Separator:
    break;
  }
  return EditResult{true};
}

} // namespace tvx
