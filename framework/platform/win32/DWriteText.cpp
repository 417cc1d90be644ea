#include "DWriteText.h"

#include "rtl/Utf.h"

#include "Uniscribe.h"

#include <algorithm>
#include <cmath>

namespace tvx::platform::win32 {

namespace {

// Room for the single line: wide enough that no text ever wraps or is cut.
constexpr float kLayoutExtent = 1.0e7f;

bool HasFamily(IDWriteFontCollection* fonts, const std::wstring& family) {
  UINT32 index = 0;
  BOOL exists = FALSE;
  return SUCCEEDED(fonts->FindFamilyName(family.c_str(), &index, &exists)) && exists;
}

// The family to lay text out with: the one asked for when the system has it, else a common
// interface family, else the first installed one. (A family the system lacks would otherwise
// leave the text unmeasured wherever the system does no font fallback of its own.)
std::wstring ResolveFamily(IDWriteFactory* factory, const std::wstring& wanted) {
  ComPtr<IDWriteFontCollection> fonts;
  if (FAILED(factory->GetSystemFontCollection(&fonts, FALSE)) || !fonts) return wanted;
  if (!wanted.empty() && HasFamily(fonts.Get(), wanted)) return wanted;
  for (const wchar_t* f : {L"Segoe UI", L"Tahoma", L"Arial", L"Liberation Sans", L"DejaVu Sans"})
    if (HasFamily(fonts.Get(), f)) return f;
  ComPtr<IDWriteFontFamily> first;
  ComPtr<IDWriteLocalizedStrings> names;
  UINT32 length = 0;
  if (fonts->GetFontFamilyCount() == 0 || FAILED(fonts->GetFontFamily(0, &first)) ||
      FAILED(first->GetFamilyNames(&names)) || FAILED(names->GetStringLength(0, &length)))
    return wanted;
  std::wstring name(length + 1, L'\0');
  if (FAILED(names->GetString(0, name.data(), length + 1))) return wanted;
  name.resize(length);
  return name;
}

// The layouts alive, all on the main thread, for PrepareTextLayouts. Never destroyed: a layout
// held by an object that outlives the statics (destroyed at exit) still leaves it.
std::vector<DWriteTextLayout*>& LiveLayouts() {
  static auto* live = new std::vector<DWriteTextLayout*>;
  return *live;
}

} // namespace

void PrepareTextLayouts() {
  // A copy: making a layout creates none and frees none, but stay safe against it.
  std::vector<DWriteTextLayout*> live = LiveLayouts();
  for (DWriteTextLayout* layout : live)
    // Opens the font itself (its metrics), not only the text format that names it.
    (void)layout->Height();
}

int RealizedTextLayoutCount() {
  const auto& live = LiveLayouts();
  return static_cast<int>(std::count_if(live.begin(), live.end(),
                                        [](const DWriteTextLayout* l) { return l->Realized(); }));
}

DWriteTextLayout::DWriteTextLayout(IDWriteFactory* factory) : factory_(factory) {
  LiveLayouts().push_back(this);
}

DWriteTextLayout::DWriteTextLayout(std::function<IDWriteFactory*()> factory)
    : getFactory_(std::move(factory)) {
  LiveLayouts().push_back(this);
}

DWriteTextLayout::~DWriteTextLayout() {
  std::erase(LiveLayouts(), this);
}

void DWriteTextLayout::SetText(const std::string& utf8) {
  text_ = Widen(utf8);
  unitOf_.clear();
  unitOf_.push_back(0);
  for (size_t i = 0; i < text_.size(); ++i) {
    // A surrogate pair is one character.
    if (text_[i] >= 0xD800 && text_[i] <= 0xDBFF && i + 1 < text_.size() &&
        text_[i + 1] >= 0xDC00 && text_[i + 1] <= 0xDFFF)
      ++i;
    unitOf_.push_back(static_cast<uint32_t>(i + 1));
  }
  std::u32string codePoints;
  for (size_t i = 0; i + 1 < unitOf_.size(); ++i)
    codePoints.push_back(CodePointAt(unitOf_[i]));
  rtl_ = StartsRightToLeft(codePoints);
  layout_.Reset();
  edgesMade_ = false;
}

void DWriteTextLayout::SetFont(const FontDesc& font) {
  font_ = font;
  format_.Reset();
  layout_.Reset();
  edgesMade_ = false;
}

IDWriteTextLayout* DWriteTextLayout::Layout() {
  if (layout_) return layout_.Get();
  if (!factory_ && getFactory_) {
    factory_ = getFactory_();
    getFactory_ = nullptr;
  }
  if (!factory_) return nullptr;
  if (!format_) {
    std::wstring family = ResolveFamily(factory_, Widen(font_.Family));
    float size = std::isfinite(font_.Size) ? std::clamp(font_.Size, 0.5f, 10000.0f) : 12.0f;
    if (FAILED(factory_->CreateTextFormat(
            family.c_str(), nullptr,
            font_.Bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
            font_.Italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
            DWRITE_FONT_STRETCH_NORMAL, size, L"en-us", &format_)))
      return nullptr;
    format_->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  }
  if (FAILED(factory_->CreateTextLayout(text_.c_str(), static_cast<UINT32>(text_.size()),
                                        format_.Get(), kLayoutExtent, kLayoutExtent, &layout_))) {
    layout_.Reset();
    return nullptr;
  }
  // A line whose first strong character is right-to-left runs right to left (as on Linux);
  // aligned at its trailing side, that is the layout box's left edge, it starts at x 0 still.
  if (rtl_) {
    layout_->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    layout_->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
  }
  return layout_.Get();
}

float DWriteTextLayout::Width() {
  if (text_.empty()) return 0; // no text: no font needed
  DWRITE_TEXT_METRICS m{};
  if (!Layout() || FAILED(layout_->GetMetrics(&m))) return 0;
  return m.widthIncludingTrailingWhitespace;
}

float DWriteTextLayout::Height() {
  // The font's line height, text or not.
  DWRITE_TEXT_METRICS m{};
  if (!Layout() || FAILED(layout_->GetMetrics(&m))) return 0;
  return m.height;
}

const DWriteTextLayout::CharEdges& DWriteTextLayout::ClusterEdges() {
  if (edgesMade_) return edges_;
  edgesMade_ = true;
  const size_t n = static_cast<size_t>(Length());
  edges_.Lead.assign(n, 0);
  edges_.Trail.assign(n, 0);
  edges_.Level.assign(n, 0);
  if (!Layout()) return edges_;
  UINT32 count = 0;
  std::vector<DWRITE_CLUSTER_METRICS> clusters;
  if (layout_->GetClusterMetrics(nullptr, 0, &count) == E_NOT_SUFFICIENT_BUFFER) {
    clusters.resize(count);
    if (FAILED(layout_->GetClusterMetrics(clusters.data(), count, &count))) clusters.clear();
  }
  // The advance of every UTF-16 unit; inside a cluster of several units (a ligature, a
  // surrogate pair) the units share its width evenly.
  std::vector<float> unitW(text_.size(), 0.0f);
  size_t unit = 0;
  for (const auto& c : clusters)
    for (UINT16 k = 0; k < c.length && unit < text_.size(); ++k)
      unitW[unit++] = c.length ? c.width / c.length : 0;
  std::vector<float> charW(n, 0.0f);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t u = unitOf_[i]; u < unitOf_[i + 1]; ++u)
      charW[i] += unitW[u];
  // The runs of one bidi level, in logical order, then in the order they are shown.
  const int units = static_cast<int>(text_.size());
  std::vector<SCRIPT_ITEM> items(static_cast<size_t>(units) + 2);
  int itemCount = 0;
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  state.uBidiLevel = rtl_ ? 1 : 0;
  const UniscribeFunctions& usp = Uniscribe();
  if (units == 0 || !usp.ScriptItemize ||
      FAILED(usp.ScriptItemize(text_.c_str(), units, static_cast<int>(items.size()) - 1, &control,
                               &state, items.data(), &itemCount)) ||
      itemCount <= 0) {
    itemCount = 1;
    items[0] = SCRIPT_ITEM{};
    items[1].iCharPos = units;
  }
  std::vector<BYTE> levels(static_cast<size_t>(itemCount));
  for (int k = 0; k < itemCount; ++k)
    levels[static_cast<size_t>(k)] = static_cast<BYTE>(items[k].a.s.uBidiLevel);
  std::vector<int> visualToLogical(static_cast<size_t>(itemCount));
  if (!usp.ScriptLayout ||
      FAILED(usp.ScriptLayout(itemCount, levels.data(), visualToLogical.data(), nullptr)))
    for (int k = 0; k < itemCount; ++k)
      visualToLogical[static_cast<size_t>(k)] = k;
  // The character of each UTF-16 position.
  auto charOf = [this](int u) {
    auto it = std::upper_bound(unitOf_.begin(), unitOf_.end(), static_cast<uint32_t>(u));
    return static_cast<size_t>(it - unitOf_.begin()) - 1;
  };
  float x = 0;
  for (int v = 0; v < itemCount; ++v) {
    const int k = visualToLogical[static_cast<size_t>(v)];
    const size_t from = charOf(items[k].iCharPos), to = charOf(items[k + 1].iCharPos);
    const bool rtl = levels[static_cast<size_t>(k)] % 2 != 0;
    float runW = 0;
    for (size_t i = from; i < to && i < n; ++i)
      runW += charW[i];
    float acc = 0;
    for (size_t i = from; i < to && i < n; ++i) {
      edges_.Lead[i] = rtl ? x + runW - acc : x + acc;
      acc += charW[i];
      edges_.Trail[i] = rtl ? x + runW - acc : x + acc;
      edges_.Level[i] = levels[static_cast<size_t>(k)];
    }
    x += runW;
  }
  return edges_;
}

float DWriteTextLayout::FallbackCaretX(int index) {
  const CharEdges& e = ClusterEdges();
  const int n = static_cast<int>(e.Lead.size());
  if (n == 0) return 0;
  // The leading edge of the character after the boundary; at the end the trailing edge of the
  // last one.
  return index < n ? e.Lead[static_cast<size_t>(index)] : e.Trail[static_cast<size_t>(n) - 1];
}

float DWriteTextLayout::CaretX(int index) {
  if (text_.empty() || !Layout()) return 0; // no text: the caret stands at the start
  index = std::clamp(index, 0, Length());
  if (!hitTestMissing_) {
    UINT32 pos = unitOf_[static_cast<size_t>(index)];
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS hm{};
    HRESULT hr;
    if (pos > 0 && pos == text_.size()) // the end: the trailing edge of the last character
      hr = layout_->HitTestTextPosition(unitOf_[static_cast<size_t>(index) - 1], TRUE, &x, &y, &hm);
    else
      hr = layout_->HitTestTextPosition(pos, FALSE, &x, &y, &hm);
    if (SUCCEEDED(hr)) return x;
    hitTestMissing_ = true;
  }
  return FallbackCaretX(index);
}

int DWriteTextLayout::HitTest(float x) {
  if (Length() == 0 || !std::isfinite(x) || !Layout()) return 0;
  if (!hitTestMissing_) {
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS hm{};
    if (SUCCEEDED(layout_->HitTestPoint(x, Height() / 2, &trailing, &inside, &hm))) {
      UINT32 unit = hm.textPosition + (trailing ? hm.length : 0);
      // The character boundary at or before that UTF-16 position.
      auto it = std::upper_bound(unitOf_.begin(), unitOf_.end(), unit);
      return static_cast<int>(it - unitOf_.begin()) - 1;
    }
    hitTestMissing_ = true;
  }
  // The boundary whose caret is nearest to x (in mixed text they do not grow from left to
  // right).
  const int n = Length();
  int best = 0;
  float bestD = std::fabs(FallbackCaretX(0) - x);
  for (int i = 1; i <= n; ++i) {
    float d = std::fabs(FallbackCaretX(i) - x);
    if (d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

char32_t DWriteTextLayout::CodePointAt(uint32_t unit) const {
  char32_t c = text_[unit];
  if (c >= 0xD800 && c <= 0xDBFF && unit + 1 < text_.size())
    return 0x10000 + ((c - 0xD800) << 10) + (text_[unit + 1] - 0xDC00);
  return c;
}

namespace {
// Whether a character belongs to the grapheme cluster of the one before it, by the parts of the
// cluster rules that some implementations of ScriptBreak (Wine's among them) leave out: a joiner
// and what it joins, skin-tone modifiers, variation selectors, tag characters and the common
// combining marks.
bool JoinsPrevious(char32_t c, char32_t previous) {
  return previous == 0x200D || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x0300 && c <= 0x036F) ||
         (c >= 0x20D0 && c <= 0x20FF);
}
} // namespace

bool DWriteTextLayout::LogAttrs(std::vector<SCRIPT_LOGATTR>& attrs) const {
  const int units = static_cast<int>(text_.size());
  attrs.assign(static_cast<size_t>(units), SCRIPT_LOGATTR{});
  if (units == 0) return true;
  const UniscribeFunctions& usp = Uniscribe();
  if (!usp.ScriptItemize || !usp.ScriptBreak) return false;
  std::vector<SCRIPT_ITEM> items(static_cast<size_t>(units) + 2);
  int count = 0;
  if (FAILED(usp.ScriptItemize(text_.c_str(), units, static_cast<int>(items.size()) - 1, nullptr,
                               nullptr, items.data(), &count)))
    return false;
  for (int k = 0; k < count; ++k) {
    int start = items[k].iCharPos, end = items[k + 1].iCharPos;
    if (end > start && FAILED(usp.ScriptBreak(text_.c_str() + start, end - start, &items[k].a,
                                              attrs.data() + start)))
      return false;
  }
  return true;
}

std::vector<bool> DWriteTextLayout::WordBoundaries() {
  // Uniscribe's logical attributes, item by item: a boundary at each word stop (the start of a
  // word, by the script's own rules and dictionaries), and where white space begins or ends, at
  // a character stop only (never inside a cluster).
  const int n = Length();
  std::vector<bool> b(static_cast<size_t>(n) + 1, false);
  b.front() = b.back() = true;
  if (text_.empty()) return b;
  std::vector<SCRIPT_LOGATTR> attrs;
  if (!LogAttrs(attrs)) return ClassRunBoundaries(Utf8ToUtf32(Narrow(text_)));
  for (int i = 1; i < n; ++i) {
    const SCRIPT_LOGATTR& a = attrs[unitOf_[i]];
    const SCRIPT_LOGATTR& before = attrs[unitOf_[i - 1]];
    b[i] = a.fCharStop && (a.fWordStop || a.fWhiteSpace != before.fWhiteSpace) &&
           !JoinsPrevious(CodePointAt(unitOf_[i]), CodePointAt(unitOf_[i - 1]));
  }
  return b;
}

std::vector<CursorPosition> DWriteTextLayout::CursorPositions() {
  // Uniscribe's character stops (fCharStop), with the cluster rules some implementations leave
  // out (Wine's ScriptBreak splits joined emoji and flag pairs); Backspace's convention by the
  // cluster's script, as on Linux (Uniscribe has no field for it).
  const int n = Length();
  std::u32string text = Utf8ToUtf32(Narrow(text_));
  std::vector<CursorPosition> table = GraphemeCursorPositions(text);
  std::vector<SCRIPT_LOGATTR> attrs;
  if (text.size() != static_cast<size_t>(n) || !LogAttrs(attrs)) return table;
  std::vector<CursorPosition> out(static_cast<size_t>(n) + 1);
  int clusterStart = 0;
  for (int i = 0; i <= n; ++i) {
    // A stop where neither Uniscribe nor the table sees a cluster going on.
    bool stop =
        i == 0 || i == n || (attrs[unitOf_[i]].fCharStop && table[static_cast<size_t>(i)].Stop);
    CursorPosition& p = out[static_cast<size_t>(i)];
    p.Stop = stop;
    if (stop) {
      p.BackspaceDeletesCharacter =
          i == 0 || BackspaceDeletesCharacter(text[static_cast<size_t>(clusterStart)]);
      clusterStart = i;
    }
  }
  return out;
}

bool DWriteTextLayout::Edge(int index, bool trailing, float& x, unsigned& level) {
  FLOAT px = 0, py = 0;
  DWRITE_HIT_TEST_METRICS hm{};
  if (!Layout()) return false;
  if (!hitTestMissing_) {
    if (SUCCEEDED(layout_->HitTestTextPosition(unitOf_[static_cast<size_t>(index)], trailing, &px,
                                               &py, &hm))) {
      x = px;
      level = hm.bidiLevel;
      return true;
    }
    hitTestMissing_ = true;
  }
  const CharEdges& e = ClusterEdges();
  if (static_cast<size_t>(index) >= e.Lead.size()) return false;
  x = trailing ? e.Trail[static_cast<size_t>(index)] : e.Lead[static_cast<size_t>(index)];
  level = e.Level[static_cast<size_t>(index)];
  return true;
}

CaretPlaces DWriteTextLayout::Carets(int index) {
  const int n = Length();
  index = std::clamp(index, 0, n);
  // The trailing edge of the character before and the leading edge of the one after (the line's
  // own ends, in its direction, beyond the text). The strong caret is the one before where that
  // character runs the line's way, else the one after.
  const float width = Width();
  float before = rtl_ ? width : 0, after = rtl_ ? 0 : width;
  unsigned levelBefore = rtl_ ? 1 : 0, levelAfter = levelBefore;
  bool ok = (index == 0 || Edge(index - 1, true, before, levelBefore)) &&
            (index == n || Edge(index, false, after, levelAfter));
  if (!ok) {
    float x = CaretX(index);
    return {x, x};
  }
  const bool beforeRunsTheLinesWay = (levelBefore % 2 != 0) == rtl_;
  return beforeRunsTheLinesWay ? CaretPlaces{before, after} : CaretPlaces{after, before};
}

int DWriteTextLayout::MoveVisually(int index, int direction) {
  // DirectWrite gives no visual order of caret stops: the strong carets do.
  return MoveVisuallyByCarets(*this, CursorPositions(), index, direction);
}

std::pair<float, float> DWriteTextLayout::CharacterExtent(int index) {
  const int n = Length();
  if (index < 0 || index >= n) return {0, 0};
  std::vector<CursorPosition> stops = CursorPositions();
  int start = index, end = index + 1;
  while (start > 0 && !stops[static_cast<size_t>(start)].Stop)
    --start;
  while (end < n && !stops[static_cast<size_t>(end)].Stop)
    ++end;
  // The cluster's edges from the glyphs laid out; its characters share it in its direction.
  float lead = 0, trail = 0;
  unsigned level = 0, ignored = 0;
  if (!Edge(start, false, lead, level) || !Edge(end - 1, true, trail, ignored)) {
    lead = CaretX(start);
    trail = CaretX(end);
  }
  const float part = (trail - lead) / static_cast<float>(end - start);
  float a = lead + part * static_cast<float>(index - start), b = a + part;
  return {std::min(a, b), std::max(a, b)};
}

} // namespace tvx::platform::win32
