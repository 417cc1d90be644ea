#include "Accessible.h"

#include "Application.h"
#include "Edit.h"
#include "rtl/Utf.h"

#include <algorithm>

namespace tvx {

using platform::AccessibleEvent;
using platform::AccessibleEventArgs;
using platform::AccessibleNode;

// Looked up afresh on each call, so a listener may appear or go away while the program runs;
// nullptr also covers the absence of a platform.
platform::AccessibilitySink* AccessibilityListener() {
  platform::Platform* p = platform::PlatformIfAny();
  return p ? p->Accessibility() : nullptr;
}

void NotifyAccessible(AccessibleNode& node, const AccessibleEventArgs& args) {
  if (platform::AccessibilitySink* sink = AccessibilityListener()) sink->Notify(node, args);
}

void AccessibleDestroyed(AccessibleNode& node) {
  if (platform::AccessibilitySink* sink = AccessibilityListener()) sink->Destroyed(node);
}

namespace {

// Walks depth first, so order is kept: for children A, an unexposed panel holding B and C, then D,
// the result is A, B, C, D. An exposed control is not entered, as its descendants belong to its
// own node. An object that is no control is skipped with everything below it.
void CollectExposed(const TTreeObject& parent, std::vector<TControl*>& out) {
  const auto* styled = dynamic_cast<const TStyledControl*>(&parent);
  for (TTreeObject* o : parent.Children()) {
    if (styled && o == styled->ResourceLink()) continue; // the look, not content
    auto* c = ControlOf(o);
    if (!c) continue;
    if (c->AccessibleExposed())
      out.push_back(c);
    else
      CollectExposed(*c, out);
  }
}

// A rectangle of logical client coordinates of `form`'s window as device pixels on the screen.
TRectF ToScreen(const TCommonCustomForm* form, const TRectF& r) {
  // Without a window there is no screen position, so callers get the empty rectangle.
  if (!form || !form->Handle()) return {};
  platform::Window& w = *form->Handle();
  TPointF tl = w.ClientToScreen({r.Left, r.Top});
  float s = w.Scale();
  // Only the corner is mapped by the window; the size is scaled here, so a width of 100 at scale
  // 1.5 becomes 150 pixels.
  return TRectF::FromXYWH(tl.X, tl.Y, r.Width() * s, r.Height() * s);
}

AccessibleEventArgs Event(AccessibleEvent e, int offset = 0, int length = 0,
                          std::string text = {}) {
  AccessibleEventArgs args;
  args.Event = e;
  args.Offset = offset;
  args.Length = length;
  args.Text = std::move(text);
  return args;
}

// What a client is told of `count` characters of `edit`'s text from `start`: the text itself,
// or for a password field one bullet a character, so a secret never leaves the field.
std::string Readable(const TCustomEdit& edit, const EditText& text, size_t start, size_t count) {
  if (edit.Password()) return Utf32ToUtf8(std::u32string(count, TCustomEdit::kPasswordChar));
  return text.Utf8(start, count);
}

} // namespace

std::vector<TControl*> ExposedChildren(const TTreeObject& parent) {
  std::vector<TControl*> out;
  CollectExposed(parent, out);
  return out;
}

// ---- TControlAccessible

platform::AccessibleRole TControlAccessible::Role() const {
  return control_.AccessibleRole();
}

std::string TControlAccessible::Name() const {
  return control_.AccessibleName();
}

uint32_t TControlAccessible::States() const {
  return control_.AccessibleStates();
}

TRectF TControlAccessible::ScreenBounds() const {
  return ToScreen(control_.Root(), control_.AbsoluteRect());
}

// Passes over unexposed ancestors, the counterpart of the way CollectExposed lifts their
// descendants, so that Parent and Child describe the same tree. The search ends at the form, which
// has a node of its own.
AccessibleNode* TControlAccessible::Parent() const {
  for (TTreeObject* o = control_.Parent(); o; o = o->Parent()) {
    if (auto* form = dynamic_cast<TCommonCustomForm*>(o)) return &form->Accessible();
    if (auto* c = ControlOf(o); c && c->AccessibleExposed()) return c->Accessible();
  }
  return nullptr;
}

int TControlAccessible::ChildCount() const {
  return static_cast<int>(ExposedChildren(control_).size());
}

// The list is rebuilt for each call, so an index holds only as long as the control tree and the
// exposed states stay unchanged. An index out of range gives nullptr.
AccessibleNode* TControlAccessible::Child(int index) const {
  std::vector<TControl*> children = ExposedChildren(control_);
  if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
  return children[static_cast<size_t>(index)]->Accessible();
}

platform::Window* TControlAccessible::HostWindow() const {
  TCommonCustomForm* f = control_.Root();
  return f ? f->Handle() : nullptr;
}

bool TControlAccessible::GrabFocus() {
  if (!control_.CanFocus() || !control_.Enabled() || !control_.Visible()) return false;
  control_.SetFocus();
  // Read back after the request, so true is reported only when the control really ended up with
  // the focus.
  return control_.IsFocused();
}

// ---- TEditAccessible

TEditAccessible::TEditAccessible(TCustomEdit& edit)
    : TControlAccessible(edit), edit_(edit), text_(edit) {
  // Sets the baseline, so the text already in the edit is not announced as inserted.
  Record();
}

TEditAccessible::~TEditAccessible() {
  edit_.RecordEdits(false);
}

void TEditAccessible::Record() {
  const EditModel& m = edit_.Model();
  // From now on the model records each change of the text: announcing one costs what it
  // removed and inserted, not a comparison of the whole text.
  edit_.RecordEdits(true);
  caret_ = m.CaretPos();
  selStart_ = m.SelStart();
  selLength_ = m.SelLength();
  recorded_ = true;
}

void TEditAccessible::AnnounceChanges() {
  if (!AccessibilityListener()) {
    // Nobody hears the changes; what was announced last no longer matters, and recording the
    // changes would cost for nothing.
    if (recorded_) edit_.RecordEdits(false);
    recorded_ = false;
    return;
  }
  if (!recorded_) {
    Record();
    return;
  }
  const EditModel& m = edit_.Model();
  for (TextEdit& e : edit_.TakeEdits()) {
    // Each change as the run that differs between the common beginning and end of what was
    // removed and what was inserted.
    size_t prefix = 0;
    size_t limit = std::min(e.Removed.size(), e.Inserted.size());
    while (prefix < limit && e.Removed[prefix] == e.Inserted[prefix])
      ++prefix;
    size_t suffix = 0;
    while (suffix < limit - prefix &&
           e.Removed[e.Removed.size() - 1 - suffix] == e.Inserted[e.Inserted.size() - 1 - suffix])
      ++suffix;
    size_t removed = e.Removed.size() - prefix - suffix;
    size_t inserted = e.Inserted.size() - prefix - suffix;
    int at = static_cast<int>(e.Start + prefix);
    if (removed > 0)
      NotifyAccessible(*this, Event(AccessibleEvent::TextDeleted, at, static_cast<int>(removed),
                                    Readable(edit_, e.Removed, prefix, removed)));
    if (inserted > 0)
      NotifyAccessible(*this, Event(AccessibleEvent::TextInserted, at, static_cast<int>(inserted),
                                    Readable(edit_, e.Inserted, prefix, inserted)));
  }
  if (m.CaretPos() != caret_) {
    caret_ = m.CaretPos();
    NotifyAccessible(*this, Event(AccessibleEvent::CaretMoved, static_cast<int>(caret_)));
  }
  if (m.SelStart() != selStart_ || m.SelLength() != selLength_) {
    bool either = selLength_ > 0 || m.SelLength() > 0;
    selStart_ = m.SelStart();
    selLength_ = m.SelLength();
    // A caret that moves with nothing selected before or after is no selection change.
    if (either) NotifyAccessible(*this, Event(AccessibleEvent::SelectionChanged));
  }
}

std::string TEditText::Text() const {
  const EditModel& m = edit_.Model();
  return Readable(edit_, m.Text32(), 0, m.Length());
}

int TEditText::CharacterCount() const {
  return static_cast<int>(edit_.Model().Length());
}

int TEditText::CaretOffset() const {
  return static_cast<int>(edit_.Model().CaretPos());
}

void TEditText::Selection(int& start, int& end) const {
  start = static_cast<int>(edit_.Model().SelStart());
  // The end is exclusive: a selection of 3 starting at 2 is reported as 2 to 5.
  end = start + static_cast<int>(edit_.Model().SelLength());
}

TRectF TEditText::CharacterExtents(int offset) const {
  if (offset < 0) return {};
  TRectF r = edit_.CharacterRect(static_cast<size_t>(offset));
  // Only a rectangle without both width and height counts as missing; one with a height but no
  // width is still reported.
  if (r.Width() <= 0 && r.Height() <= 0) return {};
  TPointF o = edit_.LocalToAbsolute({0, 0});
  // The rectangle is relative to the edit, while ToScreen expects the window's client coordinates,
  // hence the shift by the edit's origin.
  return ToScreen(edit_.Root(), r.Offset(o.X, o.Y));
}

// Gives the index of the character under a screen point, or -1 when the point is outside the edit,
// lies past the last character, or there is no window.
int TEditText::OffsetAtPoint(TPointF screen) const {
  TCommonCustomForm* f = edit_.Root();
  if (!f || !f->Handle()) return -1;
  TRectF bounds = ToScreen(f, edit_.AbsoluteRect());
  if (screen.X < bounds.Left || screen.X >= bounds.Right || screen.Y < bounds.Top ||
      screen.Y >= bounds.Bottom)
    return -1;
  platform::Window& w = *f->Handle();
  TPointF origin = w.ClientToScreen({0, 0});
  float s = w.Scale();
  // Reverses ToScreen: with the origin at 100 and a scale of 2, screen position 140 becomes client
  // position 20.
  TPointF client{(screen.X - origin.X) / s, (screen.Y - origin.Y) / s};
  size_t index = edit_.CharacterAt(edit_.AbsoluteToLocal(client));
  // The boundary nearest the point; the character under it is the one the point lies in.
  if (index > 0) {
    TRectF before = CharacterExtents(static_cast<int>(index - 1));
    // If character 3 spans 30 to 40 and the point is at 37, the nearest boundary is 4; 37 lies
    // before the right edge of character 3, so the index steps back to 3.
    if (screen.X < before.Right) --index;
  }
  return index < edit_.Model().Length() ? static_cast<int>(index) : -1;
}

void TEditText::UnitAt(int offset, platform::TextUnit unit, int& start, int& end) const {
  if (offset < 0) {
    start = end = -1;
    return;
  }
  // A password is read by the bullets it is read as: a character is one code point and the
  // whole text one word, so its units tell nothing of where its spaces or clusters are.
  const size_t n = edit_.Model().Length(), at = static_cast<size_t>(offset);
  if (edit_.Password() && unit != platform::TextUnit::Line && unit != platform::TextUnit::Whole) {
    bool character = unit == platform::TextUnit::Character;
    start = static_cast<int>(at >= n ? n : character ? at : 0);
    end = static_cast<int>(at >= n ? n : character ? at + 1 : n);
    return;
  }
  auto [first, last] = edit_.Model().UnitAt(at, unit);
  start = static_cast<int>(first);
  end = static_cast<int>(last);
}

// Each edit is one call into the field's model, which decides what a read-only field, the limit
// and the filters allow.

bool TEditText::SetCaretOffset(int offset) {
  return offset >= 0 &&
         edit_.ClientSetSelection(static_cast<size_t>(offset), static_cast<size_t>(offset));
}

bool TEditText::SetSelection(int start, int end) {
  return start >= 0 && end >= 0 &&
         edit_.ClientSetSelection(static_cast<size_t>(start), static_cast<size_t>(end));
}

bool TEditText::SetTextContents(const std::string& utf8) {
  return edit_.ClientSetText(utf8);
}

bool TEditText::InsertText(int offset, const std::string& utf8) {
  return offset >= 0 && edit_.ClientInsert(static_cast<size_t>(offset), utf8);
}

bool TEditText::DeleteText(int start, int end) {
  return start >= 0 && end >= 0 &&
         edit_.ClientDelete(static_cast<size_t>(start), static_cast<size_t>(end));
}

// ---- TFormAccessible

std::string TFormAccessible::Name() const {
  return form_.Caption();
}

uint32_t TFormAccessible::States() const {
  using namespace platform;
  // These two states are reported for a form at all times; the others follow its current
  // condition.
  uint32_t s = asEnabled | asFocusable;
  if (form_.Visible()) s |= asVisible | asShowing;
  if (form_.Active()) s |= asActive;
  return s;
}

TRectF TFormAccessible::ScreenBounds() const {
  TSizeF size = form_.ClientSize();
  // Covers the client area only, starting at its origin, so a window frame is not included.
  return ToScreen(&form_, {0, 0, size.Width, size.Height});
}

AccessibleNode* TFormAccessible::Parent() const {
  platform::Platform* p = platform::PlatformIfAny();
  return p ? p->AccessibleRoot : nullptr;
}

int TFormAccessible::ChildCount() const {
  return static_cast<int>(ExposedChildren(form_).size());
}

AccessibleNode* TFormAccessible::Child(int index) const {
  std::vector<TControl*> children = ExposedChildren(form_);
  if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
  return children[static_cast<size_t>(index)]->Accessible();
}

platform::Window* TFormAccessible::HostWindow() const {
  return form_.Handle();
}

// ---- TApplicationAccessible

std::string TApplicationAccessible::Name() const {
  platform::Platform* p = platform::PlatformIfAny();
  std::string name = p ? p->ModuleFileName() : std::string();
  size_t dot = name.rfind('.');
  // Cuts at the last dot only: "viewer.exe" becomes "viewer" and "a.b.exe" becomes "a.b". A name
  // whose only dot comes first is kept whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Child indexes count visible forms only: with A shown, B hidden and C shown, index 1 is C.
// Showing or hiding a form can thus shift the indexes of those after it.
std::vector<TCommonCustomForm*> TApplicationAccessible::ShownForms() const {
  std::vector<TCommonCustomForm*> out;
  for (TCommonCustomForm* f : app_.Forms())
    if (f->Visible()) out.push_back(f);
  return out;
}

int TApplicationAccessible::ChildCount() const {
  return static_cast<int>(ShownForms().size());
}

AccessibleNode* TApplicationAccessible::Child(int index) const {
  std::vector<TCommonCustomForm*> forms = ShownForms();
  if (index < 0 || index >= static_cast<int>(forms.size())) return nullptr;
  return &forms[static_cast<size_t>(index)]->Accessible();
}

} // namespace tvx
