// What assistive technology (screen readers, braille displays, test automation) sees of the
// program, independent of the platform that serves it.
//
// The framework's controls describe themselves as AccessibleNode objects: a role, a name,
// states, bounds on the screen, children, and for a text field its text, caret and selection
// and the edits an assistive tool may make. The backends read those nodes and translate them
// into the platform's own model (AT-SPI through ATK on Linux, UI Automation on Windows); the
// framework announces changes to an AccessibilitySink that the backend supplies. Nothing in a
// control knows which platform, if any, is listening: with no sink every announcement is a
// null check.
#pragma once

#include "rtl/Types.h"

#include <cstdint>
#include <string>

namespace tvx::platform {

class Window;

enum class AccessibleRole {
  Application, // the program: its children are the visible top-level windows
  Frame,       // a top-level window (a form)
  Entry,       // a single-line text field
  // A single-line field whose text is secret: every text a client reads of it (the text
  // interface, the events' texts) is one bullet a character; lengths and offsets stay the
  // text's, and edits through the text interface still work.
  PasswordEntry,
  Menu, // a popup menu
  MenuItem,
  Separator,
  Dialog, // a message box
  Label,  // static text (inside a dialog)
  Panel,  // any other container that is exposed
};

// State bits (combine with |).
enum AccessibleState : uint32_t {
  asEnabled = 1u << 0,   // the node reacts to input (sensitive)
  asVisible = 1u << 1,   // not hidden
  asShowing = 1u << 2,   // visible and on a shown window
  asFocusable = 1u << 3, // can take the keyboard focus
  asFocused = 1u << 4,   // has the keyboard focus (in the active window)
  asActive = 1u << 5,    // a top-level window that is the active window
  asEditable = 1u << 6,  // text can be changed (a field that is not read-only)
  asSingleLine = 1u << 7,
  asReadOnly = 1u << 8,
  asSelectable = 1u << 9,
  asSelected = 1u << 10,
};

// The units of text a client reads by (AT-SPI's granularities, UI Automation's text units).
// A field is one line: a line and every larger unit is the whole text.
enum class TextUnit { Character, Word, Line, Whole };

// The text side of a node that holds text (a field). Offsets count code points, as the edit
// model does; the backend converts to what its platform counts (UTF-16 units on Windows).
// Edits made through this interface go through the same editing model and the same change
// notifications as keyboard input, and follow its rules (text set or inserted is cut before
// its first CR LF, as a paste is; a read-only field refuses edits).
class AccessibleText {
public:
  virtual ~AccessibleText() = default;
  virtual std::string Text() const = 0; // UTF-8
  virtual int CharacterCount() const = 0;
  virtual int CaretOffset() const = 0;
  // The selected range [start, end); start == end when nothing is selected.
  virtual void Selection(int& start, int& end) const = 0;
  // The bounds of one character on the screen, in device pixels; empty when out of range.
  virtual TRectF CharacterExtents(int offset) const = 0;
  // The offset of the character under a point on the screen (device pixels), -1 when none.
  virtual int OffsetAtPoint(TPointF screen) const = 0;
  // The unit of text around `offset` as [start, end): a character, a word (with the spaces
  // after it: the boundaries the field's own word keys use), or the whole text. At or past the
  // end of the text a character or word unit is the empty range at the end; a negative offset
  // gives start = end = -1.
  virtual void UnitAt(int offset, TextUnit unit, int& start, int& end) const = 0;

  // Edits. Each returns false when it was refused (read-only field, offsets out of range).
  virtual bool SetCaretOffset(int offset) = 0;
  virtual bool SetSelection(int start, int end) = 0;
  virtual bool SetTextContents(const std::string& utf8) = 0;
  virtual bool InsertText(int offset, const std::string& utf8) = 0;
  virtual bool DeleteText(int start, int end) = 0;
};

// One node of the tree. Nodes are owned by what they describe (a control, a form, the
// application, a menu); a node announces its end through AccessibilitySink::Destroyed before
// it goes, and a backend drops every reference to it there.
class AccessibleNode {
public:
  virtual ~AccessibleNode() = default;
  virtual AccessibleRole Role() const = 0;
  virtual std::string Name() const = 0; // UTF-8
  virtual uint32_t States() const = 0;  // AccessibleState bits
  // Bounds on the screen in device pixels (client origin + position x scale).
  virtual TRectF ScreenBounds() const = 0;
  virtual AccessibleNode* Parent() const = 0;
  virtual int ChildCount() const = 0;
  virtual AccessibleNode* Child(int index) const = 0;
  // The platform window this node lies on (null for the application).
  virtual Window* HostWindow() const = 0;
  // The text interface, or null when the node holds no text.
  virtual AccessibleText* Text() { return nullptr; }
  // Actions ("click" for a menu item); DoAction returns false when refused.
  virtual int ActionCount() const { return 0; }
  virtual std::string ActionName(int index) const { return {}; }
  virtual bool DoAction(int index) { return false; }
  // Gives the node the keyboard focus; false when it cannot take it.
  virtual bool GrabFocus() { return false; }
};

enum class AccessibleEvent {
  FocusChanged,     // node took (or, with a false flag, lost) the keyboard focus
  StateChanged,     // one or more state bits changed (the flag word says which)
  NameChanged,      // the node's name changed
  RoleChanged,      // the node's role changed (a field became, or stopped being, a password)
  ChildrenChanged,  // children were added or removed
  TextInserted,     // offset, length, text: what was inserted
  TextDeleted,      // offset, length, text: what was removed
  CaretMoved,       // offset: the new caret offset
  SelectionChanged, // the selected range changed
  WindowActivated,
  WindowDeactivated,
  MenuOpened, // a popup menu appeared (node: the menu)
  MenuClosed,
};

struct AccessibleEventArgs {
  AccessibleEvent Event = AccessibleEvent::StateChanged;
  int Offset = 0;
  int Length = 0;
  std::string Text;    // inserted or deleted text, UTF-8
  uint32_t States = 0; // StateChanged: the bits that changed
  bool Flag = true;    // FocusChanged: gained (true) or lost (false)
};

// Implemented by a backend's bridge; the framework calls it as things change. Calls happen on
// the program's one thread, from within the event loop or a handler it runs.
class AccessibilitySink {
public:
  virtual ~AccessibilitySink() = default;
  virtual void Notify(AccessibleNode& node, const AccessibleEventArgs& args) = 0;
  // The node is about to be destroyed.
  virtual void Destroyed(AccessibleNode& node) = 0;
};

} // namespace tvx::platform
