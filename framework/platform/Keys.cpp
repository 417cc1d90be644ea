/*
 * Converts characters and numbers to keys by indexing small constant tables, and answers questions
 * about a key by searching those tables. Input outside a table's range gives Key::Unknown, or the
 * name "Unknown", rather than an error. The tables are fixed at compile time and nothing here
 * changes at run time, so calls may come in any order.
 */
#include "Keys.h"

#include <iterator>

namespace tvx::platform {

namespace {

// The position is the letter's distance from 'a' or 'A', so the entries must stay in alphabetical
// order.
constexpr Key kLetters[] = {Key::A, Key::B, Key::C, Key::D, Key::E, Key::F, Key::G, Key::H, Key::I,
                            Key::J, Key::K, Key::L, Key::M, Key::N, Key::O, Key::P, Key::Q, Key::R,
                            Key::S, Key::T, Key::U, Key::V, Key::W, Key::X, Key::Y, Key::Z};
constexpr Key kDigits[] = {Key::D0, Key::D1, Key::D2, Key::D3, Key::D4,
                           Key::D5, Key::D6, Key::D7, Key::D8, Key::D9};
constexpr Key kFunctionKeys[] = {Key::F1, Key::F2, Key::F3, Key::F4,  Key::F5,  Key::F6,
                                 Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
// These sizes match the ranges written into the lookup functions below, so a shortened table stops
// the build instead of being read past its end. Only the count is checked, not the order.
static_assert(std::size(kLetters) == 26 && std::size(kDigits) == 10 &&
              std::size(kFunctionKeys) == 12);

// Every key with its name, in the enumeration's order.
struct Named {
  Key key;
  // Refers to a string literal, so a view handed out by KeyName stays valid for the whole run.
  std::string_view name;
};
constexpr Named kNames[] = {{Key::Unknown, "Unknown"},
                            {Key::Backspace, "Backspace"},
                            {Key::Tab, "Tab"},
                            {Key::Enter, "Enter"},
                            {Key::Escape, "Escape"},
                            {Key::Space, "Space"},
                            {Key::PageUp, "PageUp"},
                            {Key::PageDown, "PageDown"},
                            {Key::End, "End"},
                            {Key::Home, "Home"},
                            {Key::Left, "Left"},
                            {Key::Up, "Up"},
                            {Key::Right, "Right"},
                            {Key::Down, "Down"},
                            {Key::Insert, "Insert"},
                            {Key::Delete, "Delete"},
                            {Key::Shift, "Shift"},
                            {Key::Control, "Control"},
                            {Key::Alt, "Alt"},
                            {Key::Apps, "Apps"},
                            {Key::D0, "D0"},
                            {Key::D1, "D1"},
                            {Key::D2, "D2"},
                            {Key::D3, "D3"},
                            {Key::D4, "D4"},
                            {Key::D5, "D5"},
                            {Key::D6, "D6"},
                            {Key::D7, "D7"},
                            {Key::D8, "D8"},
                            {Key::D9, "D9"},
                            {Key::A, "A"},
                            {Key::B, "B"},
                            {Key::C, "C"},
                            {Key::D, "D"},
                            {Key::E, "E"},
                            {Key::F, "F"},
                            {Key::G, "G"},
                            {Key::H, "H"},
                            {Key::I, "I"},
                            {Key::J, "J"},
                            {Key::K, "K"},
                            {Key::L, "L"},
                            {Key::M, "M"},
                            {Key::N, "N"},
                            {Key::O, "O"},
                            {Key::P, "P"},
                            {Key::Q, "Q"},
                            {Key::R, "R"},
                            {Key::S, "S"},
                            {Key::T, "T"},
                            {Key::U, "U"},
                            {Key::V, "V"},
                            {Key::W, "W"},
                            {Key::X, "X"},
                            {Key::Y, "Y"},
                            {Key::Z, "Z"},
                            {Key::F1, "F1"},
                            {Key::F2, "F2"},
                            {Key::F3, "F3"},
                            {Key::F4, "F4"},
                            {Key::F5, "F5"},
                            {Key::F6, "F6"},
                            {Key::F7, "F7"},
                            {Key::F8, "F8"},
                            {Key::F9, "F9"},
                            {Key::F10, "F10"},
                            {Key::F11, "F11"},
                            {Key::F12, "F12"}};
// The enumerators count up from 0, so F12, the last, is 67 and the table needs 68 rows. A key
// inserted before F12 without a row here fails the build; one appended after F12 must take its
// place in this check.
static_assert(std::size(kNames) == static_cast<size_t>(Key::F12) + 1);

} // namespace

Key LetterKey(char32_t letter) {
  // The range test keeps the index within 0..25: 'c' is 2 past 'a' and gives Key::C. An accented
  // letter fails both tests and ends as Unknown.
  if (letter >= U'a' && letter <= U'z') return kLetters[letter - U'a'];
  if (letter >= U'A' && letter <= U'Z') return kLetters[letter - U'A'];
  return Key::Unknown;
}

Key DigitKey(int digit) {
  return digit >= 0 && digit <= 9 ? kDigits[digit] : Key::Unknown;
}

Key FunctionKey(int n) {
  // Function keys count from 1 but the table from 0: 12 reads entry 11, while 0 and 13 are refused
  // before any indexing.
  return n >= 1 && n <= 12 ? kFunctionKeys[n - 1] : Key::Unknown;
}

bool IsLetterKey(Key key) {
  // Searching the table avoids relying on the letters being adjacent in the enumeration.
  for (Key k : kLetters)
    if (k == key) return true;
  return false;
}

std::string_view KeyName(Key key) {
  // Rows are matched by key, not by position, so a misplaced row would still give the right name.
  for (const Named& n : kNames)
    if (n.key == key) return n.name;
  // Reached only by a value cast from outside the enumeration; the caller cannot tell it from
  // Key::Unknown by name.
  return "Unknown";
}

} // namespace tvx::platform
