// One table of how every way text enters or leaves the field acts under each editing setting,
// run on the edit model (unit tests) and again through the real form on the headless backend
// (integration tests), so both give one result per row.
//
// Every case starts from the text "abcdef" with the clipboard holding "XYZ", and one of three
// selections: none (the caret after "ab"), some ("cd", the caret after it) or the whole text.
// A path that inserts inserts "XYZ" (an assistive client at offset 2); an assistive client's
// deletion removes [2, 4). A result is written as the text with the caret as "|" or the
// selection in "<>", then " clip=..." when the clipboard no longer holds "XYZ", then " refused"
// when an assistive client's call failed.
#pragma once

#include "rtl/Utf.h"
#include "ui/EditModel.h"

#include <algorithm>
#include <optional>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace tvx::editpaths {

enum class Path {
  Type,          // typed text
  CtrlV,         // Ctrl+V
  ShiftInsert,   // Shift+Insert
  MenuPaste,     // the context menu's "Paste"
  Commit,        // an input method's composition, then its commit
  ClientInsert,  // an assistive client inserts at offset 2
  ClientSetText, // an assistive client (or UI Automation's SetValue) replaces the text
  CtrlX,         // Ctrl+X
  ShiftDelete,   // Shift+Delete
  MenuCut,       // the context menu's "Cut"
  CtrlC,         // Ctrl+C
  CtrlInsert,    // Ctrl+Insert
  MenuCopy,      // the context menu's "Copy"
  DeleteKey,     // Delete
  Backspace,     // Backspace
  MenuDelete,    // the context menu's "Delete"
  ClientDelete,  // an assistive client deletes [2, 4)
};

inline const char* PathName(Path p) {
  static const char* const names[] = {
      "typing",     "Ctrl+V", "Shift+Insert", "menu Paste",  "commit",       "client insert",
      "client set", "Ctrl+X", "Shift+Delete", "menu Cut",    "Ctrl+C",       "Ctrl+Insert",
      "menu Copy",  "Delete", "Backspace",    "menu Delete", "client delete"};
  return names[static_cast<int>(p)];
}

// The context menu's item for a menu path, as its index in the menu.
inline int MenuIndex(Path p) {
  switch (p) {
  case Path::MenuCut:
    return 0;
  case Path::MenuCopy:
    return 1;
  case Path::MenuPaste:
    return 2;
  case Path::MenuDelete:
    return 3;
  default:
    return -1;
  }
}

struct Setting {
  const char* name;
  int maxLength = 0;
  bool readOnly = false;
  const char* filterChar = "";
  TEditCharCase charCase = TEditCharCase::ecNormal;
  bool password = false;
};

inline const Setting kPlain{"no setting"};
inline const Setting kRoom{"MaxLength 10 (room)", 10};
inline const Setting kPartial{"MaxLength 8 (room for 2)", 8};
inline const Setting kFull{"MaxLength 6 (no room)", 6};
inline const Setting kBelow{"MaxLength 2 (below the text)", 2};
inline const Setting kReadOnly{"ReadOnly", 0, true};
inline const Setting kFilter{"FilterChar XZ", 0, false, "XZ"};
inline const Setting kLower{"CharCase ecLowerCase", 0, false, "", TEditCharCase::ecLowerCase};
inline const Setting kPassword{"Password", 0, false, "", TEditCharCase::ecNormal, true};

enum class Sel { None, Some, Whole };
inline const char* SelName(Sel s) {
  return s == Sel::None ? "no selection" : s == Sel::Some ? "\"cd\" selected" : "all selected";
}
// The selection a case starts from, as anchor and caret.
inline std::pair<size_t, size_t> SelRange(Sel s) {
  return s == Sel::None   ? std::pair<size_t, size_t>{2, 2}
         : s == Sel::Some ? std::pair<size_t, size_t>{2, 4}
                          : std::pair<size_t, size_t>{0, 6};
}

struct Row {
  std::vector<Path> paths; // each path of the row gives the same results
  const Setting* setting;
  std::array<const char*, 3> results; // with no selection, with "cd" selected, with all
};

constexpr std::initializer_list<Path> kInserting = {Path::Type, Path::CtrlV, Path::ShiftInsert,
                                                    Path::MenuPaste, Path::Commit};
constexpr std::initializer_list<Path> kCutting = {Path::CtrlX, Path::ShiftDelete, Path::MenuCut};
constexpr std::initializer_list<Path> kCopying = {Path::CtrlC, Path::CtrlInsert, Path::MenuCopy};

inline const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Typing, the three pastes and a commit: one rule.
      {kInserting, &kPlain, {"abXYZ|cdef", "abXYZ|ef", "XYZ|"}},
      {kInserting, &kRoom, {"abXYZ|cdef", "abXYZ|ef", "XYZ|"}},
      {kInserting, &kPartial, {"abXY|cdef", "abXYZ|ef", "XYZ|"}},
      {kInserting, &kFull, {"ab|cdef", "abXY|ef", "XYZ|"}},
      {kInserting, &kBelow, {"ab|cdef", "ab<cd>ef", "XY|"}},
      {kInserting, &kReadOnly, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {kInserting, &kFilter, {"abXZ|cdef", "abXZ|ef", "XZ|"}},
      {kInserting, &kLower, {"abxyz|cdef", "abxyz|ef", "xyz|"}},
      {kInserting, &kPassword, {"abXYZ|cdef", "abXYZ|ef", "XYZ|"}},
      // An assistive client's insertion at offset 2 leaves the selection out of it.
      {{Path::ClientInsert}, &kPlain, {"abXYZ|cdef", "abXYZ|cdef", "abXYZ|cdef"}},
      {{Path::ClientInsert}, &kRoom, {"abXYZ|cdef", "abXYZ|cdef", "abXYZ|cdef"}},
      {{Path::ClientInsert}, &kPartial, {"abXY|cdef", "abXY|cdef", "abXY|cdef"}},
      {{Path::ClientInsert}, &kFull, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {{Path::ClientInsert}, &kBelow, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {{Path::ClientInsert},
       &kReadOnly,
       {"ab|cdef refused", "ab<cd>ef refused", "<abcdef> refused"}},
      {{Path::ClientInsert}, &kFilter, {"abXZ|cdef", "abXZ|cdef", "abXZ|cdef"}},
      {{Path::ClientInsert}, &kLower, {"abxyz|cdef", "abxyz|cdef", "abxyz|cdef"}},
      {{Path::ClientInsert}, &kPassword, {"abXYZ|cdef", "abXYZ|cdef", "abXYZ|cdef"}},
      // An assistive client's new text replaces the whole.
      {{Path::ClientSetText}, &kPlain, {"XYZ|", "XYZ|", "XYZ|"}},
      {{Path::ClientSetText}, &kPartial, {"XYZ|", "XYZ|", "XYZ|"}},
      {{Path::ClientSetText}, &kBelow, {"XY|", "XY|", "XY|"}},
      {{Path::ClientSetText},
       &kReadOnly,
       {"ab|cdef refused", "ab<cd>ef refused", "<abcdef> refused"}},
      {{Path::ClientSetText}, &kFilter, {"XZ|", "XZ|", "XZ|"}},
      {{Path::ClientSetText}, &kLower, {"xyz|", "xyz|", "xyz|"}},
      // Cut and copy: nothing of a password leaves; a read-only field is copied, not cut.
      {kCutting, &kPlain, {"ab|cdef", "ab|ef clip=cd", "| clip=abcdef"}},
      {kCutting, &kFull, {"ab|cdef", "ab|ef clip=cd", "| clip=abcdef"}},
      {kCutting, &kReadOnly, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {kCutting, &kPassword, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {kCopying, &kPlain, {"ab|cdef", "ab<cd>ef clip=cd", "<abcdef> clip=abcdef"}},
      {kCopying, &kReadOnly, {"ab|cdef", "ab<cd>ef clip=cd", "<abcdef> clip=abcdef"}},
      {kCopying, &kPassword, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      // Removal: a limit never stops it, a read-only field refuses it.
      {{Path::DeleteKey}, &kPlain, {"ab|def", "ab|ef", "|"}},
      {{Path::DeleteKey}, &kFull, {"ab|def", "ab|ef", "|"}},
      {{Path::DeleteKey}, &kReadOnly, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {{Path::DeleteKey}, &kPassword, {"ab|def", "ab|ef", "|"}},
      {{Path::Backspace}, &kPlain, {"a|cdef", "ab|ef", "|"}},
      {{Path::Backspace}, &kBelow, {"a|cdef", "ab|ef", "|"}},
      {{Path::Backspace}, &kReadOnly, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {{Path::MenuDelete}, &kPlain, {"ab|cdef", "ab|ef", "|"}},
      {{Path::MenuDelete}, &kReadOnly, {"ab|cdef", "ab<cd>ef", "<abcdef>"}},
      {{Path::MenuDelete}, &kPassword, {"ab|cdef", "ab|ef", "|"}},
      {{Path::ClientDelete}, &kPlain, {"ab|ef", "ab|ef", "ab|ef"}},
      {{Path::ClientDelete}, &kFull, {"ab|ef", "ab|ef", "ab|ef"}},
      {{Path::ClientDelete},
       &kReadOnly,
       {"ab|cdef refused", "ab<cd>ef refused", "<abcdef> refused"}},
  };
  return rows;
}

// The result as a row writes it.
inline std::string Describe(const std::u32string& text, size_t anchor, size_t caret,
                            const std::optional<std::string>& clipboard, bool refused) {
  std::u32string t = text;
  if (anchor == caret) {
    t.insert(caret, U"|");
  } else {
    size_t a = std::min(anchor, caret), b = std::max(anchor, caret);
    t.insert(b, U">");
    t.insert(a, U"<");
  }
  std::string out = Utf32ToUtf8(t);
  if (clipboard != std::optional<std::string>("XYZ"))
    out += " clip=" + clipboard.value_or("(none)");
  if (refused) out += " refused";
  return out;
}

} // namespace tvx::editpaths
