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

} // namespace

DWriteTextLayout::DWriteTextLayout(IDWriteFactory* factory) : factory_(factory) {}

DWriteTextLayout::DWriteTextLayout(std::function<IDWriteFactory*()> factory)
    : getFactory_(std::move(factory)) {}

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
  layout_.Reset();
  carets_.clear();
}

void DWriteTextLayout::SetFont(const FontDesc& font) {
  font_ = font;
  format_.Reset();
  layout_.Reset();
  carets_.clear();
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
                                        format_.Get(), kLayoutExtent, kLayoutExtent, &layout_)))
    layout_.Reset();
  return layout_.Get();
}

float DWriteTextLayout::Width() {
  DWRITE_TEXT_METRICS m{};
  if (!Layout() || FAILED(layout_->GetMetrics(&m))) return 0;
  return m.widthIncludingTrailingWhitespace;
}

float DWriteTextLayout::Height() {
  DWRITE_TEXT_METRICS m{};
  if (!Layout() || FAILED(layout_->GetMetrics(&m))) return 0;
  return m.height;
}

const std::vector<float>& DWriteTextLayout::ClusterCarets() {
  if (!carets_.empty() || !Layout()) return carets_;
  UINT32 count = 0;
  std::vector<DWRITE_CLUSTER_METRICS> clusters;
  if (layout_->GetClusterMetrics(nullptr, 0, &count) == E_NOT_SUFFICIENT_BUFFER) {
    clusters.resize(count);
    if (FAILED(layout_->GetClusterMetrics(clusters.data(), count, &count))) clusters.clear();
  }
  // x of every UTF-16 position; inside a cluster of several units (a ligature, a surrogate
  // pair) the positions share its width evenly.
  std::vector<float> unitX(text_.size() + 1, 0.0f);
  size_t unit = 0;
  float x = 0;
  for (const auto& c : clusters) {
    for (UINT16 k = 0; k < c.length && unit < text_.size(); ++k)
      unitX[unit++] = x + c.width * k / c.length;
    x += c.width;
  }
  for (; unit <= text_.size(); ++unit)
    unitX[unit] = x;
  carets_.reserve(unitOf_.size());
  for (uint32_t u : unitOf_)
    carets_.push_back(unitX[u]);
  return carets_;
}

float DWriteTextLayout::CaretX(int index) {
  if (!Layout()) return 0;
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
  const auto& carets = ClusterCarets();
  return static_cast<size_t>(index) < carets.size() ? carets[static_cast<size_t>(index)] : 0;
}

int DWriteTextLayout::HitTest(float x) {
  if (!Layout() || Length() == 0 || !std::isfinite(x)) return 0;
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
  // The carets grow from left to right: the nearest is one of the two around x.
  const auto& carets = ClusterCarets();
  if (carets.empty()) return 0;
  size_t after =
      static_cast<size_t>(std::lower_bound(carets.begin(), carets.end(), x) - carets.begin());
  if (after == 0) return 0;
  if (after == carets.size()) return static_cast<int>(carets.size()) - 1;
  return static_cast<int>(x - carets[after - 1] <= carets[after] - x ? after - 1 : after);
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

std::vector<bool> DWriteTextLayout::WordBoundaries() {
  // Uniscribe's logical attributes, item by item: a boundary at each word stop (the start of a
  // word, by the script's own rules and dictionaries), and where white space begins or ends, at
  // a character stop only (never inside a cluster).
  const int n = Length();
  std::vector<bool> b(static_cast<size_t>(n) + 1, false);
  b.front() = b.back() = true;
  const int units = static_cast<int>(text_.size());
  if (units == 0) return b;
  const UniscribeFunctions& usp = Uniscribe();
  if (!usp.ScriptItemize || !usp.ScriptBreak) return ClassRunBoundaries(Utf8ToUtf32(Narrow(text_)));
  std::vector<SCRIPT_ITEM> items(static_cast<size_t>(units) + 2);
  int count = 0;
  if (FAILED(usp.ScriptItemize(text_.c_str(), units, static_cast<int>(items.size()) - 1, nullptr,
                               nullptr, items.data(), &count)))
    return ClassRunBoundaries(Utf8ToUtf32(Narrow(text_)));
  std::vector<SCRIPT_LOGATTR> attrs(static_cast<size_t>(units));
  for (int k = 0; k < count; ++k) {
    int start = items[k].iCharPos, end = items[k + 1].iCharPos;
    if (end > start && FAILED(usp.ScriptBreak(text_.c_str() + start, end - start, &items[k].a,
                                              attrs.data() + start)))
      return ClassRunBoundaries(Utf8ToUtf32(Narrow(text_)));
  }
  for (int i = 1; i < n; ++i) {
    const SCRIPT_LOGATTR& a = attrs[unitOf_[i]];
    const SCRIPT_LOGATTR& before = attrs[unitOf_[i - 1]];
    b[i] = a.fCharStop && (a.fWordStop || a.fWhiteSpace != before.fWhiteSpace) &&
           !JoinsPrevious(CodePointAt(unitOf_[i]), CodePointAt(unitOf_[i - 1]));
  }
  return b;
}

} // namespace tvx::platform::win32
