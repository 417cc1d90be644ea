// One table of word-boundary cases for the edit model driven by a platform's text services:
// Ctrl+Left/Right, Ctrl+Backspace/Delete and double click over Latin text with punctuation,
// apostrophes and digits, CJK, Thai and emoji with modifiers and joiners. The Linux unit test
// runs it with the Pango layout, tvx_word_check.exe under Wine with the Uniscribe one.
//
// Expectations are written as text: for a caret move, the text before the caret afterwards; for
// a deletion, the whole text afterwards; for a double click, the selected text. Where the two
// text services legitimately differ a case carries a second expectation for Uniscribe.
//
// RunWordCaseByUnits runs the same table through an assistive client's word units (the
// accessibility bridges), so a screen reader's words are checked to be the keys' words.
#pragma once

#include "EmptyClipboard.h"
#include "rtl/Utf.h"
#include "ui/EditModel.h"

#include <optional>
#include <string>
#include <utility>

namespace tvx::wordcases {

enum class Op { CtrlLeft, CtrlRight, CtrlBackspace, CtrlDelete, DoubleClick };

struct WordCase {
  const char* name;
  const char* text;
  Op op;
  size_t at;             // the caret (or the double-clicked character), in characters
  const char* pango;     // the expectation with Pango's word boundaries
  const char* uniscribe; // with Uniscribe's as the Wine tests run it, where it differs
                         // (nullptr: the same)
};

// 日本語テキスト: three ideographs and a katakana word.
#define TVX_CJK "\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"
// สวัสดีครับ: "สวัสดี" and "ครับ", which only a dictionary tells apart.
#define TVX_THAI "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"
// "a 👍🏽 👨‍👩‍👧 b": a thumbs-up with a skin-tone modifier (characters 2-3) and a
// family of three joined by zero-width joiners (characters 5-9).
#define TVX_EMOJI "a \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 b"

inline const WordCase kWordCases[] = {
    {"latin right", "hello, world", Op::CtrlRight, 0, "hello", "hello, "},
    {"punctuation right", "hello, world", Op::CtrlRight, 5, "hello, ", nullptr},
    {"latin left", "hello, world", Op::CtrlLeft, 12, "hello, ", nullptr},
    {"punctuation left", "hello, world", Op::CtrlLeft, 7, "hello", ""},
    {"apostrophe click", "don't stop", Op::DoubleClick, 2, "don't", nullptr},
    {"apostrophe right", "don't stop", Op::CtrlRight, 0, "don't ", nullptr},
    {"decimal click", "pi 3.14 v2", Op::DoubleClick, 4, "3.14", nullptr},
    {"letters and digits click", "pi 3.14 v2", Op::DoubleClick, 9, "v2", nullptr},
    {"digits backspace", "pi 3.14 v2", Op::CtrlBackspace, 10, "pi 3.14 ", nullptr},
    {"CJK right", TVX_CJK, Op::CtrlRight, 0, "\u65E5", nullptr},
    // Wine's line breaking puts a word stop between any two kana.
    {"CJK click", TVX_CJK, Op::DoubleClick, 4, "\u30C6\u30AD\u30B9\u30C8", "\u30AD"},
    // Pango's dictionary (libthai) splits สวัสดีครับ into "สวัสดี" and "ครับ"; Wine's ScriptBreak has
    // no Thai dictionary and keeps the run whole.
    {"Thai right", TVX_THAI, Op::CtrlRight, 0, "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", TVX_THAI},
    {"Thai click", TVX_THAI, Op::DoubleClick, 8, "\u0E04\u0E23\u0E31\u0E1A", TVX_THAI},
    {"Thai delete", TVX_THAI, Op::CtrlDelete, 0, "\u0E04\u0E23\u0E31\u0E1A", ""},
    {"emoji right", TVX_EMOJI, Op::CtrlRight, 2, "a \U0001F44D\U0001F3FD ", nullptr},
    {"emoji backspace", TVX_EMOJI, Op::CtrlBackspace, 4,
     "a  \U0001F468\u200D\U0001F469\u200D\U0001F467 b", nullptr},
    {"emoji delete", TVX_EMOJI, Op::CtrlDelete, 5, "a \U0001F44D\U0001F3FD b", nullptr},
    {"joined emoji click", TVX_EMOJI, Op::DoubleClick, 7,
     "\U0001F468\u200D\U0001F469\u200D\U0001F467", nullptr},
};

#undef TVX_CJK
#undef TVX_THAI
#undef TVX_EMOJI

// Runs a case on a model whose boundaries come from `breaker`; returns the result as the case's
// expectation writes it.
inline std::string RunWordCase(const WordCase& c, WordBreaker breaker) {
  EmptyClipboard clipboard;
  EditModel m;
  m.SetWordBreaker(std::move(breaker));
  m.SetText(c.text);
  m.SetCaret(c.at, false);
  auto key = [&](platform::Key k) { m.KeyDown(k, platform::ssCtrl, clipboard); };
  switch (c.op) {
  case Op::CtrlLeft:
    key(platform::Key::Left);
    return Utf32ToUtf8(m.Text32().substr(0, m.CaretPos()));
  case Op::CtrlRight:
    key(platform::Key::Right);
    return Utf32ToUtf8(m.Text32().substr(0, m.CaretPos()));
  case Op::CtrlBackspace:
    key(platform::Key::Backspace);
    return m.Text();
  case Op::CtrlDelete:
    key(platform::Key::Delete);
    return m.Text();
  case Op::DoubleClick:
    m.SelectWordAt(c.at);
    return m.SelectedText();
  }
  return {};
}

// Runs a case through word units as a client reads them: `wordAt(offset)` gives the word unit
// [start, end) around a character offset, its spaces after it included. What each key does
// follows from the units: Ctrl+Right and Ctrl+Delete reach the end of the unit at the caret,
// Ctrl+Left and Ctrl+Backspace the start of the unit before it; a double click selects the
// unit without the spaces after it. The result is written as RunWordCase writes it.
template <class WordAt> std::string RunWordCaseByUnits(const WordCase& c, WordAt wordAt) {
  const std::u32string t = Utf8ToUtf32(c.text);
  const size_t n = t.size(), at = std::min(c.at, n);
  auto endAfter = [&] { return at < n ? wordAt(at).second : n; };
  auto startBefore = [&] { return at > 0 ? wordAt(at - 1).first : size_t{0}; };
  switch (c.op) {
  case Op::CtrlLeft:
    return Utf32ToUtf8(t.substr(0, startBefore()));
  case Op::CtrlRight:
    return Utf32ToUtf8(t.substr(0, endAfter()));
  case Op::CtrlBackspace:
    return Utf32ToUtf8(t.substr(0, startBefore()) + t.substr(at));
  case Op::CtrlDelete:
    return Utf32ToUtf8(t.substr(0, at) + t.substr(std::min(endAfter(), n)));
  case Op::DoubleClick: {
    if (n == 0) return {};
    auto [start, end] = wordAt(std::min(at, n - 1));
    while (end > start && platform::ClassifyChar(t[end - 1]) == platform::CharClass::Space)
      --end;
    return Utf32ToUtf8(t.substr(start, end - start));
  }
  }
  return {};
}

} // namespace tvx::wordcases
