// One table of caret-stop cases for the edit model driven by a platform's text layout: the
// arrows' stops (on screen, in mixed and right-to-left text too), Delete and Backspace over
// combining marks, Devanagari, Thai, joined emoji, flags and skin tones, and Shift+arrow
// selection. The Linux unit test runs it with the Pango layout and the headless one;
// tvx_word_check.exe under Wine with the Uniscribe one.
//
// Expectations are written as text: for the arrows, the caret's places after each press until
// it stops moving ("" when the first press leaves it where it is); for a deletion, the whole
// text afterwards; for Shift+arrow and the double click (at the character `at`), the selected
// text.
#pragma once

#include "EmptyClipboard.h"
#include "rtl/Utf.h"
#include "ui/EditModel.h"

#include <optional>
#include <string>

namespace tvx::caretcases {

enum class Op { RightStops, LeftStops, Delete, Backspace, ShiftRight, ShiftLeft, DoubleClick };

struct CaretCase {
  const char* name;
  const char* text;
  Op op;
  size_t at;             // the caret, in characters
  const char* pango;     // the expectation with Pango's clusters and visual order
  const char* uniscribe; // with the Win32 layout under Wine, where it differs (nullptr: same)
};

// x, e with a combining acute, y.
#define TVX_ACCENT "xe\u0301y"
// नमस्ते: na, ma, sa with a virama, ta with the vowel sign e.
#define TVX_DEVA "\u0928\u092E\u0938\u094D\u0924\u0947"
// ที่นี่: two consonants, each with a vowel and a tone mark above it.
#define TVX_THAI "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48"
// A family of three joined by zero-width joiners; the flags of Germany and France; a thumbs-up
// with a skin-tone modifier.
#define TVX_FAMILY "\U0001F468\u200D\U0001F469\u200D\U0001F467"
#define TVX_FLAGS "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"
#define TVX_THUMB "\U0001F44D\U0001F3FD"
// שלום (Hebrew), مرحبا (Arabic), and Latin followed by Hebrew.
#define TVX_HEBREW "\u05E9\u05DC\u05D5\u05DD"
#define TVX_ARABIC "\u0645\u0631\u062D\u0628\u0627"
#define TVX_MIXED "ab \u05E9\u05DC\u05D5\u05DD"

inline const CaretCase kCaretCases[] = {
    {"accent right", TVX_ACCENT, Op::RightStops, 0, "1 3 4", nullptr},
    {"accent left", TVX_ACCENT, Op::LeftStops, 4, "3 1 0", nullptr},
    {"accent delete", TVX_ACCENT, Op::Delete, 1, "xy", nullptr},
    {"accent backspace", TVX_ACCENT, Op::Backspace, 3, "xy", nullptr},
    {"accent shift right", TVX_ACCENT, Op::ShiftRight, 1, "e\u0301", nullptr},
    {"accent shift left", TVX_ACCENT, Op::ShiftLeft, 3, "e\u0301", nullptr},
    {"Devanagari right", TVX_DEVA, Op::RightStops, 0, "1 2 4 6", nullptr},
    {"Devanagari delete", TVX_DEVA, Op::Delete, 2, "\u0928\u092E\u0924\u0947", nullptr},
    // Backspace takes an Indic cluster mark by mark.
    {"Devanagari backspace", TVX_DEVA, Op::Backspace, 6, "\u0928\u092E\u0938\u094D\u0924", nullptr},
    {"Thai right", TVX_THAI, Op::RightStops, 0, "3 6", nullptr},
    {"Thai delete", TVX_THAI, Op::Delete, 0, "\u0E19\u0E35\u0E48", nullptr},
    {"Thai backspace", TVX_THAI, Op::Backspace, 6, "\u0E17\u0E35\u0E48\u0E19\u0E35", nullptr},
    {"family right", TVX_FAMILY, Op::RightStops, 0, "5", nullptr},
    {"family backspace", TVX_FAMILY, Op::Backspace, 5, "", nullptr},
    {"family delete", TVX_FAMILY, Op::Delete, 0, "", nullptr},
    {"flags right", TVX_FLAGS, Op::RightStops, 0, "2 4", nullptr},
    {"flags backspace", TVX_FLAGS, Op::Backspace, 4, "\U0001F1E9\U0001F1EA", nullptr},
    {"flags delete", TVX_FLAGS, Op::Delete, 0, "\U0001F1EB\U0001F1F7", nullptr},
    {"skin tone right", TVX_THUMB, Op::RightStops, 0, "2", nullptr},
    {"skin tone backspace", TVX_THUMB, Op::Backspace, 2, "", nullptr},
    // A right-to-left line starts at its right end: Right from Home goes nowhere, Left goes
    // on into the text.
    {"Hebrew right from home", TVX_HEBREW, Op::RightStops, 0, "", nullptr},
    {"Hebrew left from home", TVX_HEBREW, Op::LeftStops, 0, "1 2 3 4", nullptr},
    {"Hebrew right from end", TVX_HEBREW, Op::RightStops, 4, "3 2 1 0", nullptr},
    {"Arabic left from home", TVX_ARABIC, Op::LeftStops, 0, "1 2 3 4 5", nullptr},
    // Left to right through the Latin, then across the Hebrew word from its left end.
    {"mixed right", TVX_MIXED, Op::RightStops, 0, "1 2 3 6 5 4 7", nullptr},
    {"mixed left", TVX_MIXED, Op::LeftStops, 7, "4 5 6 3 2 1 0", nullptr},
    // A keycap (1, a variation selector, the enclosing keycap) is one cluster: a double click
    // on the digit takes it whole whatever the word boundaries say.
    {"keycap click", "ab 1\uFE0F\u20E3 cd", Op::DoubleClick, 3, "1\uFE0F\u20E3", nullptr},
    {"mixed shift right", TVX_MIXED, Op::ShiftRight, 7, "", nullptr},
    // Selections stay logical: the Hebrew word's visual right end is its logical start.
    {"mixed shift left", TVX_MIXED, Op::ShiftLeft, 7, "\u05DC\u05D5\u05DD", nullptr},
};

#undef TVX_ACCENT
#undef TVX_DEVA
#undef TVX_THAI
#undef TVX_FAMILY
#undef TVX_FLAGS
#undef TVX_THUMB
#undef TVX_HEBREW
#undef TVX_ARABIC
#undef TVX_MIXED

// Runs a case on a model whose caret services come from `services`; returns the result as the
// case's expectation writes it.
inline std::string RunCaretCase(const CaretCase& c, CaretServices services) {
  EmptyClipboard clipboard;
  EditModel m;
  m.SetCaretServices(std::move(services));
  m.SetText(c.text);
  m.SetCaret(c.at, false);
  auto key = [&](platform::Key k, uint32_t shift) { m.KeyDown(k, shift, clipboard); };
  switch (c.op) {
  case Op::RightStops:
  case Op::LeftStops: {
    std::string out;
    const platform::Key k = c.op == Op::RightStops ? platform::Key::Right : platform::Key::Left;
    // At most one press a character and one more: a caret that goes round in circles shows.
    for (size_t i = 0; i <= m.Length(); ++i) {
      size_t before = m.CaretPos();
      key(k, 0);
      if (m.CaretPos() == before) break;
      if (!out.empty()) out.push_back(' ');
      out.append(std::to_string(m.CaretPos()));
    }
    return out;
  }
  case Op::Delete:
    key(platform::Key::Delete, 0);
    return m.Text();
  case Op::Backspace:
    key(platform::Key::Backspace, 0);
    return m.Text();
  case Op::ShiftRight:
    key(platform::Key::Right, platform::ssShift);
    return m.SelectedText();
  case Op::ShiftLeft:
    key(platform::Key::Left, platform::ssShift);
    return m.SelectedText();
  case Op::DoubleClick:
    m.SelectWordAt(c.at);
    return m.SelectedText();
  }
  return {};
}

} // namespace tvx::caretcases
