#include "ui/EditModel.h"

#include "rtl/Utf.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace tvx {

namespace {

using platform::Key;
using platform::ssAlt;
using platform::ssCtrl;
using platform::ssShift;

constexpr char32_t Replacement = 0xFFFD;

} // namespace

std::u32string EditTextFromUtf8(std::string_view utf8) {
  std::u32string s = Utf8ToUtf32(utf8);
  // The swap is one for one and runs after decoding, so no index shifts.
  std::replace(s.begin(), s.end(), U'\0', Replacement);
  return s;
}

// The result is a view into the caller's buffer and must not outlive it. "a\nb\r\nc" gives "a\nb".
std::string_view PastePortion(std::string_view clipboardText) {
  size_t crlf = clipboardText.find("\r\n");
  return crlf == std::string_view::npos ? clipboardText : clipboardText.substr(0, crlf);
}

namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// The line's direction, from its first strong character, asked a stretch at a time (a stretch
// with no strong character says so by leaving a right-to-left mark after it in charge).
bool StartsRightToLeft(const EditText& text) {
  constexpr size_t kChunk = 4096;
  for (size_t at = 0; at < text.size(); at += kChunk) {
    std::u32string chunk = text.substr(at, kChunk);
    if (platform::StartsRightToLeft(chunk)) return true;
    chunk += U'\u200F';
    if (!platform::StartsRightToLeft(chunk)) return false;
  }
  return false;
}

// The simple one-to-one case pairs: ranges where upper and lower case lie at a fixed distance,
// and ranges where they alternate (even code point upper, odd lower).
struct CaseRange {
  char32_t Lo, Hi; // the upper-case letters
  int32_t Delta;   // lower = upper + Delta; 1 for alternating pairs
};
constexpr CaseRange kCaseRanges[] = {
    {U'A', U'Z', 32},    {0xC0, 0xD6, 32},    {0xD8, 0xDE, 32},   // Latin-1
    {0x100, 0x12F, 1},   {0x132, 0x137, 1},   {0x14A, 0x177, 1},  // Latin Extended-A
    {0x391, 0x3A1, 32},  {0x3A3, 0x3AB, 32},                      // Greek
    {0x400, 0x40F, 80},  {0x410, 0x42F, 32},  {0x460, 0x481, 1},  // Cyrillic
    {0x48A, 0x4BF, 1},   {0x4D0, 0x52F, 1},   {0x531, 0x556, 48}, // and Armenian
    {0x1E00, 0x1E95, 1}, {0x1EA0, 0x1EFF, 1},                     // Latin Extended Additional
};

bool Alternating(const CaseRange& r) {
  return r.Delta == 1;
}

} // namespace

char32_t ToLowerChar(char32_t c) {
  for (const CaseRange& r : kCaseRanges)
    if (c >= r.Lo && c <= r.Hi) {
      if (!Alternating(r)) return c + r.Delta;
      return (c - r.Lo) % 2 == 0 ? c + 1 : c;
    }
  // Latin Extended-A's odd-aligned stretches (U+0139..U+0148, U+0179..U+017E): upper is odd.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  return c;
}

char32_t ToUpperChar(char32_t c) {
  for (const CaseRange& r : kCaseRanges) {
    if (Alternating(r)) {
      if (c >= r.Lo && c <= r.Hi) return (c - r.Lo) % 2 == 1 ? c - 1 : c;
    } else if (c >= r.Lo + r.Delta && c <= r.Hi + r.Delta) {
      return c - r.Delta;
    }
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
  if (c == 0xFF) return 0x178;
  if (c == 0x3C2) return 0x3A3; // final sigma
  return c;
}

// ---- State

std::string EditModel::Text() const {
  return text_.Utf8();
}

std::string EditModel::SelectedText() const {
  return text_.Utf8(SelStart(), SelLength());
}

EditResult EditModel::Finish(const Snapshot& before, bool textChanged) const {
  EditResult r;
  r.Handled = true;
  r.TextChanged = textChanged;
  // Every change of the text starts where the selection started before it (SetText: at 0).
  if (textChanged) r.ChangeStart = std::min(before.selStart, text_.size());
  // The two flags are independent: with 2..5 selected and the caret at 5, Right leaves the caret
  // at 5 but collapses the selection, so only SelectionChanged is set.
  r.CaretChanged = caret_ != before.caret;
  r.SelectionChanged = SelStart() != before.selStart || SelLength() != before.selLength;
  return r;
}

// ---- Settings

EditResult EditModel::SetReadOnly(bool v) {
  readOnly_ = v;
  EditResult r{true};
  if (v) r.CompositionChanged = DropComposition();
  return r;
}

std::string EditModel::FilterChar() const {
  return Utf32ToUtf8(filter_);
}

void EditModel::SetFilterChar(std::string_view utf8) {
  filter_ = EditTextFromUtf8(utf8);
  std::sort(filter_.begin(), filter_.end());
  filter_.erase(std::unique(filter_.begin(), filter_.end()), filter_.end());
}

size_t EditModel::Room() const {
  if (maxLength_ == 0) return SIZE_MAX;
  size_t kept = text_.size() - SelLength();
  return maxLength_ > kept ? maxLength_ - kept : 0;
}

void EditModel::Admit(size_t at, size_t& n, size_t room) {
  if (!filter_.empty()) {
    size_t w = at;
    for (size_t r = at; r < at + n; ++r) {
      const char32_t c = text_[r];
      if (!std::binary_search(filter_.begin(), filter_.end(), c)) continue;
      if (w != r) text_.Set(w, c);
      ++w;
    }
    text_.Erase(w, at + n);
    n = w - at;
  }
  if (charCase_ != TEditCharCase::ecNormal) {
    const bool upper = charCase_ == TEditCharCase::ecUpperCase;
    for (size_t k = at; k < at + n; ++k) {
      const char32_t c = text_[k];
      const char32_t d = upper ? ToUpperChar(c) : ToLowerChar(c);
      if (d != c) text_.Set(k, d);
    }
  }
  // Code points, so the cut never falls inside a character outside the BMP; and at a caret
  // stop of what is inserted, so it never leaves half a cluster (a letter's marks, one of a
  // pair of regional indicators, a joiner). The stops are asked of a stretch around the cut.
  if (n > room) {
    size_t keep = room;
    if (services_.Stops && room > 0) {
      const size_t from = room > kWordReach ? room - kWordReach : 0;
      const size_t to = std::min(n, room + kWordReach);
      std::vector<platform::CursorPosition> stops =
          services_.Stops(text_.substr(at + from, to - from));
      size_t k = room - from;
      while (k > 0 && (k >= stops.size() || !stops[k].Stop))
        --k;
      keep = from + k;
    }
    text_.Erase(at + keep, at + n);
    n = keep;
  }
}

EditModel::Entry EditModel::EnterInPlace(const Incoming& in, bool emptyReplaces) {
  const size_t start = SelStart(), end = start + SelLength();
  const size_t room = Room();
  size_t n =
      in.IsUtf8 ? text_.InsertUtf8(end, in.Utf8) : (text_.Insert(end, in.Code), in.Code.size());
  const bool wasEmpty = n == 0;
  try {
    Admit(end, n, room);
  } catch (...) {
    text_.Erase(end, end + n);
    throw;
  }
  // What the limit or the filter left nothing of removes nothing either.
  if (n == 0 && !(wasEmpty && emptyReplaces)) return {};
  const bool changed = !(n == end - start && text_.RangeEquals(start, text_, end, n));
  if (changed) {
    if (recording_) {
      try {
        edits_.push_back({start, text_.Slice(start, end - start), text_.Slice(end, n)});
      } catch (...) {
        text_.Erase(end, end + n);
        throw;
      }
    }
    text_.Erase(start, end);
    // A text replaced whole need not keep the width of the text it replaced.
    if (start == 0 && n == text_.size()) text_.Narrow();
    boundariesValid_ = stopsValid_ = false;
  } else {
    text_.Erase(end, end + n);
  }
  caret_ = anchor_ = start + n;
  return {true, changed};
}

EditResult EditModel::Enter(const Incoming& in, bool emptyReplaces) {
  if (readOnly_) return EditResult{true, true};
  Snapshot before = Snap();
  Entry e = EnterInPlace(in, emptyReplaces);
  if (!e.Entered) return EditResult{true};
  return Finish(before, e.Changed);
}

// ---- Programmatic changes

EditResult EditModel::SetText(std::string_view utf8) {
  Snapshot before = Snap();
  EditText s = EditText::FromUtf8(utf8);
  bool changed = !(s == text_);
  if (recording_ && changed) edits_.push_back({0, std::move(text_), s});
  text_ = std::move(s);
  boundariesValid_ = stopsValid_ = false;
  caret_ = anchor_ = text_.size();
  EditResult r = Finish(before, changed);
  if (changed) r.ChangeStart = 0;
  return r;
}

EditResult EditModel::MoveCaret(size_t pos, bool extend) {
  Snapshot before = Snap();
  caret_ = std::min(pos, text_.size());
  // Copies the clamped caret, so the anchor stays within the text too.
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

void EditModel::Replace(size_t from, size_t to, std::u32string_view s) {
  if (recording_) edits_.push_back({from, text_.Slice(from, to - from), EditText(s)});
  text_.Replace(from, to, s);
  boundariesValid_ = stopsValid_ = false;
}

void EditModel::RecordEdits(bool on) {
  recording_ = on;
  edits_.clear();
  edits_.shrink_to_fit();
}

std::vector<TextEdit> EditModel::TakeEdits() {
  std::vector<TextEdit> out;
  out.swap(edits_);
  return out;
}

EditResult EditModel::InsertText(std::string_view utf8) {
  // A commit ends the composition it came from.
  bool composed = DropComposition();
  std::u32string s = EditTextFromUtf8(utf8);
  s.erase(std::remove_if(s.begin(), s.end(), IsControl), s.end());
  EditResult r;
  if (!s.empty()) {
    r = Enter({{}, s, false}, false);
    // Typed text into a read-only field is taken and goes no further, but is no refusal.
    r.Refused = false;
  } else {
    r.Handled = composed;
  }
  r.CompositionChanged = composed;
  return r;
}

// Takes its ends in either order. A range wholly past the end shrinks to nothing: 7..9 in a text
// of 5 becomes 5..5, which removes nothing but still puts the caret at 5.
EditResult EditModel::DeleteRange(size_t from, size_t to) {
  Snapshot before = Snap();
  if (from > to) std::swap(from, to);
  to = std::min(to, text_.size());
  from = std::min(from, to);
  if (to > from) Replace(from, to, {});
  caret_ = anchor_ = from;
  EditResult r = Finish(before, to > from);
  // Finish assumes the change begins at the old selection start, but Backspace with the caret at 4
  // removes 3..4, so the start is 3.
  if (r.TextChanged) r.ChangeStart = from;
  return r;
}

EditResult EditModel::DeleteSelection() {
  if (readOnly_) return EditResult{true, true};
  if (!HasSelection()) return EditResult{true};
  return DeleteRange(SelStart(), SelStart() + SelLength());
}

EditResult EditModel::Copy(IClipboard& clipboard) {
  if (HasSelection() && !password_) clipboard.SetText(SelectedText());
  return EditResult{true};
}

EditResult EditModel::Cut(IClipboard& clipboard) {
  if (!HasSelection() || password_ || readOnly_) return EditResult{true};
  clipboard.SetText(SelectedText());
  return DeleteSelection();
}

EditResult EditModel::Paste(IClipboard& clipboard) {
  if (readOnly_) return EditResult{true};
  std::optional<std::string> clip = clipboard.GetText();
  if (!clip) return EditResult{true};
  return PasteText(*clip);
}

EditResult EditModel::PasteText(std::string_view clipboardText) {
  // An empty text is no text, as for the menu's Paste: nothing to paste, the selection stays.
  if (clipboardText.empty()) return EditResult{true};
  // One search for the line break; the part before it is decoded once, into its place.
  EditResult r = Enter({PastePortion(clipboardText)}, true);
  r.Refused = false;
  return r;
}

// ---- Composition

bool EditModel::DropComposition() {
  if (comp_.empty()) return false;
  comp_.clear();
  comp_.shrink_to_fit();
  compCursor_ = compSegStart_ = compSegLength_ = 0;
  return true;
}

EditResult EditModel::SetComposition(std::string_view utf8, int cursor, int segStart,
                                     int segLength) {
  EditResult r{true};
  if (readOnly_) {
    r.CompositionChanged = DropComposition();
    return r;
  }
  // Decoded as typed text is (invalid or cut sequences become U+FFFD); control characters are
  // shown as U+FFFD so that the input method's positions still count the same characters.
  std::u32string t = EditTextFromUtf8(utf8.substr(0, std::min(utf8.size(), 4 * kMaxComposition)));
  if (t.size() > kMaxComposition) t.resize(kMaxComposition);
  for (char32_t& c : t)
    if (IsControl(c)) c = 0xFFFD;
  if (t.empty() && !Composing()) return r;
  const size_t n = t.size();
  auto clampPos = [n](int v) { return v <= 0 ? size_t{0} : std::min(static_cast<size_t>(v), n); };
  compCursor_ = clampPos(cursor);
  compSegStart_ = clampPos(segStart);
  compSegLength_ = segLength <= 0 ? 0 : std::min(static_cast<size_t>(segLength), n - compSegStart_);
  comp_ = std::move(t);
  r.CompositionChanged = true;
  return r;
}

EditResult EditModel::CancelComposition() {
  EditResult r{true};
  r.CompositionChanged = DropComposition();
  return r;
}

// ---- Assistive clients

EditResult EditModel::ClientSetText(std::string_view utf8) {
  if (readOnly_) return EditResult{true, true};
  const bool composed = DropComposition();
  Snapshot before = Snap();
  const size_t anchor = anchor_;
  // The client's text takes the place of the whole text.
  anchor_ = 0;
  caret_ = text_.size();
  Entry e = EnterInPlace({PastePortion(utf8)}, true);
  if (!e.Entered) {
    // Nothing of it was admitted: the text and the selection stay.
    caret_ = before.caret;
    anchor_ = anchor;
    EditResult r{true};
    r.CompositionChanged = composed;
    return r;
  }
  const bool changed = e.Changed;
  EditResult r = Finish(before, changed);
  if (changed) r.ChangeStart = 0;
  r.CompositionChanged = composed;
  return r;
}

EditResult EditModel::ClientInsert(size_t offset, std::string_view utf8) {
  if (readOnly_ || offset > text_.size()) return EditResult{true, true};
  const bool composed = DropComposition();
  Snapshot before = Snap();
  const size_t anchor = anchor_;
  anchor_ = caret_ = offset;
  bool changed = Enter({PastePortion(utf8)}, false).TextChanged;
  if (!changed && caret_ == offset) {
    // Nothing was inserted (the limit or the filter left nothing): the selection stays.
    caret_ = before.caret;
    anchor_ = anchor;
  }
  EditResult r = Finish(before, changed);
  if (changed) r.ChangeStart = offset;
  r.CompositionChanged = composed;
  return r;
}

EditResult EditModel::ClientDelete(size_t start, size_t end) {
  if (readOnly_ || start > end || end > text_.size()) return EditResult{true, true};
  const bool composed = DropComposition();
  EditResult r = DeleteRange(start, end);
  r.CompositionChanged = composed;
  return r;
}

std::pair<size_t, size_t> EditModel::UnitAt(size_t offset, TextUnit unit) const {
  const size_t n = text_.size();
  if (unit == TextUnit::Line || unit == TextUnit::Whole) return {0, n};
  if (offset >= n) return {n, n};
  if (unit == TextUnit::Character)
    return {PrevCharStop(NextCharStop(offset)), NextCharStop(offset)};
  // The word Ctrl+Left reaches from just after `offset`, up to where Ctrl+Right goes from it.
  size_t start = PrevWordStart(offset + 1);
  return {start, NextWordStart(start)};
}

// ---- Words

void EditModel::SetWordBreaker(WordBreaker breaker) {
  breaker_ = std::move(breaker);
  boundariesValid_ = stopsValid_ = false;
}

// Returns a reference to the cache, which a later call for a distant index overwrites.
const EditModel::BoundaryStretch& EditModel::BoundariesAround(size_t i) const {
  const size_t n = text_.size();
  // The stretch kept serves while the question lies at least half a reach inside it (or the
  // stretch reaches the text's end on that side).
  const size_t half = kWordReach / 2;
  // Asking for 5000 in a long text caches 3976..6025, which then serves indexes 4488 to 5513.
  bool covers = boundariesValid_ && (boundaries_.From == 0 || i >= boundaries_.From + half) &&
                (boundaries_.To == n || i + half <= boundaries_.To) && i >= boundaries_.From &&
                i <= boundaries_.To;
  if (!covers) {
    size_t from = i > kWordReach ? i - kWordReach : 0;
    size_t to = std::min(n, i + kWordReach + 1);
    std::u32string stretch = text_.substr(from, to - from);
    std::vector<bool> flags = breaker_ ? breaker_(stretch) : platform::ClassRunBoundaries(stretch);
    // Whatever the breaker answered, the walks below need one flag per index with both ends set.
    flags.resize(stretch.size() + 1, false);
    // These end flags stop the walks in SegmentAt from leaving the vector. Flags the breaker left
    // out count as no boundary.
    flags.front() = flags.back() = true;
    boundaries_ = {from, to, std::move(flags)};
    boundariesValid_ = true;
  }
  return boundaries_;
}

std::pair<size_t, size_t> EditModel::SegmentAt(size_t i) const {
  // A password field's text is one word: where its spaces and words lie is as hidden as its
  // characters, so word moves, deletes and selections take it whole.
  if (password_) return {0, text_.size()};
  const BoundaryStretch& b = BoundariesAround(i);
  size_t start = i, end = i + 1;
  while (!b.At(start))
    --start;
  while (!b.At(end))
    ++end;
  if (IsSpaceAt(i)) {
    // Neighbouring segments of spaces are one (within the stretch).
    while (start > b.From && IsSpaceAt(start - 1))
      for (--start; !b.At(start);)
        --start;
    while (end < b.To && IsSpaceAt(end))
      for (++end; !b.At(end);)
        ++end;
  }
  return {start, end};
}

size_t EditModel::NextCharStop(size_t pos) const {
  return NextStop(pos);
}

size_t EditModel::PrevCharStop(size_t pos) const {
  return PrevStop(pos);
}

// Looks at the character before the position, hence i - 1. In "ab  cd", 6 leads to 4, and 4 skips
// the spaces to 2 and ends at 0.
size_t EditModel::PrevWordStart(size_t pos) const {
  size_t i = std::min(pos, text_.size());
  if (i > 0 && IsSpaceAt(i - 1)) i = SegmentAt(i - 1).first;
  if (i > 0) i = SegmentAt(i - 1).first;
  return i;
}

size_t EditModel::NextWordStart(size_t pos) const {
  size_t n = text_.size();
  size_t i = std::min(pos, n);
  // In "ab  cd", 0 goes to 2 here and the next step carries it over the spaces to 4.
  if (i < n && !IsSpaceAt(i)) i = SegmentAt(i).second;
  if (i < n && IsSpaceAt(i)) i = SegmentAt(i).second;
  return i;
}

EditResult EditModel::SelectWordAt(size_t pos) {
  size_t n = text_.size();
  if (n == 0) return MoveCaret(0, false);
  auto [start, end] = SegmentAt(std::min(pos, n - 1));
  SnapToStops(start, end);
  return SetSelection(start, end);
}

void EditModel::SnapToStops(size_t& start, size_t& end) const {
  // Word boundaries that do not know the clusters (a class table's) must not cut one.
  if (start > 0 && !StopsAround(start).At(start).Stop) start = PrevStop(start);
  if (end < text_.size() && !StopsAround(end).At(end).Stop) end = NextStop(end);
}

EditResult EditModel::SelectWordForDoubleTap() {
  if (caret_ < text_.size()) {
    auto [start, end] = SegmentAt(caret_);
    if (password_ || ClassifyChar(text_[start]) == CharClass::Word) {
      SnapToStops(start, end);
      return SetSelection(start, end);
    }
  }
  return ClearSelection();
}

// ---- Caret stops

CaretServices CaretServices::FromLayout(platform::TextLayout& layout) {
  // The layout is given a stretch only when it is not the one it holds (a key asks for the
  // stops and the move on the same stretch).
  auto text = std::make_shared<std::u32string>();
  auto hold = [&layout, text](const std::u32string& t) {
    if (*text != t || text->empty()) {
      *text = t;
      layout.SetText(Utf32ToUtf8(t));
    }
  };
  CaretServices s;
  s.Stops = [&layout, hold](const std::u32string& t) {
    hold(t);
    return layout.CursorPositions();
  };
  s.MoveVisually = [&layout, hold](const std::u32string& t, size_t pos, int direction) {
    hold(t);
    int to = layout.MoveVisually(static_cast<int>(std::min(pos, t.size())), direction);
    return static_cast<size_t>(std::clamp(to, 0, static_cast<int>(t.size())));
  };
  return s;
}

void EditModel::SetCaretServices(CaretServices services) {
  services_ = std::move(services);
  stopsValid_ = false;
}

void EditModel::StretchAround(size_t i, size_t& from, size_t& to) const {
  from = i > kWordReach ? i - kWordReach : 0;
  to = std::min(text_.size(), i + kWordReach + 1);
}

const EditModel::StopStretch& EditModel::StopsAround(size_t i) const {
  const size_t n = text_.size(), half = kWordReach / 2;
  bool covers = stopsValid_ && (stops_.From == 0 || i >= stops_.From + half) &&
                (stops_.To == n || i + half <= stops_.To) && i >= stops_.From && i <= stops_.To;
  if (!covers) {
    size_t from, to;
    StretchAround(i, from, to);
    std::u32string stretch = text_.substr(from, to - from);
    std::vector<platform::CursorPosition> stops;
    if (services_.Stops) stops = services_.Stops(stretch);
    // One element per index whatever the services answered; the stretch's ends are stops.
    stops.resize(stretch.size() + 1);
    stops.front().Stop = stops.back().Stop = true;
    stops_ = {from, to, std::move(stops)};
    stopsValid_ = true;
  }
  return stops_;
}

size_t EditModel::PrevStop(size_t pos) const {
  size_t i = std::min(pos, text_.size());
  if (i == 0) return 0;
  const StopStretch& s = StopsAround(i);
  do
    --i;
  while (i > s.From && !s.At(i).Stop);
  return i;
}

size_t EditModel::NextStop(size_t pos) const {
  const size_t n = text_.size();
  size_t i = std::min(pos, n);
  if (i == n) return n;
  const StopStretch& s = StopsAround(i);
  do
    ++i;
  while (i < s.To && !s.At(i).Stop);
  return i;
}

size_t EditModel::VisualStep(size_t pos, int direction) const {
  const size_t n = text_.size();
  pos = std::min(pos, n);
  const size_t from = pos > kVisualReach ? pos - kVisualReach : 0;
  const size_t to = std::min(n, pos + kVisualReach);
  // Left to right all through, the screen's order is the logical one: no layout needed.
  const std::u32string near = text_.substr(from, to - from);
  const bool bidi = std::any_of(near.begin(), near.end(), [](char32_t c) {
    return platform::StartsRightToLeft(std::u32string_view(&c, 1));
  });
  if (!services_.MoveVisually || (!bidi && !StartsRightToLeft(text_)))
    return direction > 0 ? NextStop(pos) : PrevStop(pos);
  // A text layout's on-screen moves cost more than linear time in the line's length (Pango's
  // grow with its square), so a long text is asked about a stretch around the caret, led by a
  // mark of the whole line's direction so that the stretch runs the line's way. (A step across
  // a change of direction that the whole line would take further than the stretch reaches
  // stops at the stretch's end.)
  if (n <= 2 * kVisualReach)
    return std::min(services_.MoveVisually(text_.ToU32(), pos, direction), n);
  std::u32string stretch(1, StartsRightToLeft(text_) ? U'\u200F' : U'\u200E');
  stretch.append(near);
  size_t k = services_.MoveVisually(stretch, pos - from + 1, direction);
  k = std::clamp<size_t>(k, 1, stretch.size()) - 1;
  return from + k;
}

size_t EditModel::BackspaceFrom(size_t pos) const {
  const StopStretch& s = StopsAround(pos);
  const size_t start = PrevStop(pos);
  // Mark by mark where the script's convention says so (and the caret stands at a stop).
  if (pos - start > 1 && s.At(pos).Stop && s.At(pos).BackspaceDeletesCharacter) return pos - 1;
  return start;
}

// ---- Keys

EditResult EditModel::KeyDown(Key key, uint32_t shift, IClipboard& clipboard) {
  const uint32_t mods = shift & (ssShift | ssCtrl | ssAlt);
  if (mods & ssAlt) return {};
  const bool ctrl = (mods & ssCtrl) != 0;
  const bool sh = (mods & ssShift) != 0;
  const size_t n = text_.size();
  // The keys belong to the input method while it composes (a key it passes on still reaches
  // here on some systems): none edits the text or moves the caret under the composition.
  if (Composing()) return EditResult{true};

  switch (key) {
  case Key::Left: {
    size_t to;
    if (ctrl)
      to = PrevWordStart(caret_);
    else if (!sh && HasSelection())
      to = SelStart();
    else
      to = VisualStep(caret_, -1);
    return MoveCaret(to, sh);
  }
  case Key::Right: {
    size_t to;
    if (ctrl)
      to = NextWordStart(caret_);
    else if (!sh && HasSelection())
      to = SelStart() + SelLength();
    else
      to = VisualStep(caret_, 1);
    return MoveCaret(to, sh);
  }
  case Key::Home:
    return MoveCaret(0, sh);
  case Key::End:
    return MoveCaret(n, sh);
  case Key::Backspace:
    if (readOnly_ || HasSelection()) return DeleteSelection();
    if (caret_ == 0) return EditResult{true};
    return DeleteRange(ctrl ? PrevWordStart(caret_) : BackspaceFrom(caret_), caret_);
  case Key::Delete:
    if (sh && !ctrl) return Cut(clipboard);
    if (readOnly_ || HasSelection()) return DeleteSelection();
    if (caret_ == n) return EditResult{true};
    return DeleteRange(caret_, ctrl ? NextWordStart(caret_) : NextStop(caret_));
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
      {EditMenuItem::Cut, "Cut", sel && !password_ && !readOnly_},
      {EditMenuItem::Copy, "Copy", sel && !password_},
      {EditMenuItem::Paste, "Paste", !readOnly_ && clipboard.HasText()},
      {EditMenuItem::Delete, "Delete", sel && !readOnly_},
      {EditMenuItem::Separator, "-", false},
      {EditMenuItem::SelectAll, "Select All", !all},
  }};
}

// Enabled states are not checked here; Cut, Copy, Paste and Delete do nothing by themselves when
// they have nothing to work on.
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
