// The accessibility module's ATK objects over small hand-made nodes: the tree the AT-SPI bridge
// reads, the text and edit calls that reach a field, and the signals the bridge listens to.
// No bus is needed: the objects are plain GObjects.
#include "../wordbreak/WordBreakCases.h"
#include "platform/atk/AtkNodes.h"
#include "platform/cairo/PangoTextLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvx::platform::atk {
namespace {

// A hand-made node that answers with the values it was built from, so that each expectation in the
// tests can be worked out from constants. Children and parent are plain pointers: a node owns none
// of its relatives, and the test keeps them alive while the tree may still ask for them.
class FakeNode : public AccessibleNode {
public:
  FakeNode(AccessibleRole role, std::string name, uint32_t states, TRectF bounds)
      : states_(states), role_(role), name_(std::move(name)), bounds_(bounds) {}
  AccessibleRole Role() const override { return role_; }
  std::string Name() const override { return name_; }
  uint32_t States() const override { return states_; }
  TRectF ScreenBounds() const override { return bounds_; }
  AccessibleNode* Parent() const override { return parent_; }
  int ChildCount() const override { return static_cast<int>(children_.size()); }
  // The checked access makes an index outside the list throw std::out_of_range; a negative one
  // becomes a huge size_t and throws as well.
  AccessibleNode* Child(int i) const override { return children_.at(static_cast<size_t>(i)); }
  Window* HostWindow() const override { return nullptr; }
  // A node offers its one action only while clicks_ points at a counter. The field leaves it null
  // and is expected not to be an ATK action object, while the menu item sets it.
  int ActionCount() const override { return clicks_ ? 1 : 0; }
  std::string ActionName(int i) const override { return i == 0 ? "click" : ""; }
  bool DoAction(int i) override {
    if (i != 0 || !clicks_) return false;
    ++*clicks_;
    return true;
  }
  bool GrabFocus() override {
    states_ |= asFocused;
    return true;
  }

  // Links both directions, because the tree walks down through Child and up through Parent. It
  // tells the tree nothing: a child added after the tree is installed is announced by a separate
  // Notify with ChildrenChanged.
  void Add(FakeNode* child) {
    children_.push_back(child);
    child->parent_ = this;
  }
  void SetRole(AccessibleRole role) { role_ = role; }
  uint32_t states_;
  int* clicks_ = nullptr;

private:
  AccessibleRole role_;
  std::string name_;
  TRectF bounds_;
  AccessibleNode* parent_ = nullptr;
  std::vector<AccessibleNode*> children_;
};

// A field over a string of code points; characters 10 device pixels wide, 20 high.
class FakeEntry : public FakeNode, public AccessibleText {
public:
  using FakeNode::FakeNode;
  // Two functions called Text differ only in constness: a non-const node yields this interface
  // pointer, a const one the UTF-8 string. UnitAt is const, so its call to Text() gets the string.
  AccessibleText* Text() override { return this; }
  std::string Text() const override {
    std::string out;
    for (char32_t c : text_) {
      gchar buf[6];
      // g_unichar_to_utf8 writes at most 6 bytes and no terminator, so the returned length decides
      // how much of the buffer is appended.
      out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
    }
    return out;
  }
  int CharacterCount() const override { return static_cast<int>(text_.size()); }
  int CaretOffset() const override { return caret_; }
  // Puts the two ends in order whichever side the caret is on. Equal ends mean an empty selection,
  // which the tests expect to be reported as no selection at all.
  void Selection(int& s, int& e) const override {
    s = std::min(anchor_, caret_);
    e = std::max(anchor_, caret_);
  }
  // The text starts 3 pixels right of and 4 below the field's corner. With the fixture's field at
  // (640, 468), character 1 is at 640 + 3 + 10 = 653 and 468 + 4 = 472. The offset just past the
  // last character is a caret place but has no box, so it gets the empty rectangle.
  TRectF CharacterExtents(int offset) const override {
    if (offset < 0 || offset >= CharacterCount()) return {};
    TRectF b = ScreenBounds();
    return TRectF::FromXYWH(b.Left + 3 + 10.0f * offset, b.Top + 4, 10, 20);
  }
  int OffsetAtPoint(TPointF p) const override {
    for (int i = 0; i < CharacterCount(); ++i)
      if (CharacterExtents(i).Contains(p)) return i;
    return -1;
  }
  // Units as the field's node answers them: from an edit model over the text, with the word
  // boundaries of `breaker` (the model's own classes without one).
  void UnitAt(int offset, TextUnit unit, int& start, int& end) const override {
    // Answered before the cast below, which would turn a negative offset into a huge position.
    if (offset < 0) {
      start = end = -1;
      return;
    }
    // The model is built anew for each call, so it cannot lag behind an edit of text_. It knows
    // only the text and the breaker; the field's caret and selection are not carried into it.
    EditModel m;
    if (breaker) m.SetWordBreaker(breaker);
    m.SetText(Text());
    auto [a, b] = m.UnitAt(static_cast<size_t>(offset), unit);
    start = static_cast<int>(a);
    end = static_cast<int>(b);
  }
  WordBreaker breaker;
  bool SetCaretOffset(int offset) override { return SetSelection(offset, offset); }
  // Both ends count characters and may equal the length. A range that is reversed or out of bounds
  // is refused and changes nothing: with 11 characters a caret at 12 fails. The caret goes to the
  // end of the range and the anchor to its start.
  bool SetSelection(int start, int end) override {
    if (start < 0 || end > CharacterCount() || start > end) return false;
    anchor_ = start;
    caret_ = end;
    return true;
  }
  // With the text cleared, inserting at 0 is within bounds and leaves the caret after the last new
  // character, which is why the caret is at 11 once "hello wörld" has been set.
  bool SetTextContents(const std::string& utf8) override {
    text_.clear();
    caret_ = anchor_ = 0;
    return InsertText(0, utf8);
  }
  // The offset counts code points while the argument is UTF-8, so the text is decoded first and
  // the caret moves by the decoded count: the 4 bytes of ",ä!" at 5 move it to 8. The decoding
  // expects valid UTF-8 and stops at the first NUL.
  bool InsertText(int offset, const std::string& utf8) override {
    if (offset < 0 || offset > CharacterCount()) return false;
    std::u32string add;
    for (const gchar* p = utf8.c_str(); *p; p = g_utf8_next_char(p))
      add.push_back(g_utf8_get_char(p));
    text_.insert(static_cast<size_t>(offset), add);
    caret_ = anchor_ = offset + static_cast<int>(add.size());
    return true;
  }
  // Removes the characters from start up to but not including end, and collapses the selection to
  // start so that neither end is left beyond the shortened text.
  bool DeleteText(int start, int end) override {
    if (start < 0 || end > CharacterCount() || start > end) return false;
    text_.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    caret_ = anchor_ = start;
    return true;
  }

private:
  std::u32string text_;
  // Both stay between 0 and the length of text_; each edit sets them to the same place, so a
  // selection does not survive a change of the text.
  int caret_ = 0, anchor_ = 0;
};

// Supplies an application holding one form holding one field, with the tree installed over them.
// Members are destroyed in reverse order, so declaring the tree last makes it go while the nodes
// it refers to are still alive.
class AtkTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    frame.Add(&entry);
    app.Add(&frame);
    // Installed only after the nodes are linked, so the first look at the root already finds the
    // form and its field.
    tree.Install();
  }

  FakeNode app{AccessibleRole::Application, "Tolvanex", 0, {}};
  FakeNode frame{AccessibleRole::Frame, "Form1",
                 asActive | asFocusable | asShowing | asVisible | asEnabled,
                 TRectF::FromXYWH(400, 300, 750, 450)};
  FakeEntry entry{AccessibleRole::Entry, "",
                  asEnabled | asVisible | asShowing | asFocusable | asEditable | asSingleLine,
                  TRectF::FromXYWH(400 + 240, 300 + 168, 229.5f, 61.5f)};
  // The tree gets the address of this pointer, not the node itself, so the pointer has to be
  // declared before the tree and stay in place as long as the tree does.
  AccessibleNode* root = &app;
  AtkTree tree{&root};

  // Wrapping the same node again gives the same object, which the first test checks against the
  // child reached from the root. The tests use the result without releasing it.
  AtkObject* Entry() { return tree.Wrap(&entry); }
};

TEST_F(AtkTreeTest, TheRootIsTheApplicationWithTheFormAndItsField) {
  AtkObject* r = atk_get_root();
  ASSERT_EQ(r, tree.Root());
  EXPECT_STREQ(atk_get_toolkit_name(), "Tolvanex");
  EXPECT_STREQ(atk_object_get_name(r), "Tolvanex");
  EXPECT_EQ(atk_object_get_role(r), ATK_ROLE_APPLICATION);
  ASSERT_EQ(atk_object_get_n_accessible_children(r), 1);
  // The atk_object_ref_ calls hand over a reference that must be released, unlike the parent and
  // the root, which are only borrowed; hence the unrefs below.
  AtkObject* f = atk_object_ref_accessible_child(r, 0);
  EXPECT_STREQ(atk_object_get_name(f), "Form1");
  EXPECT_EQ(atk_object_get_role(f), ATK_ROLE_FRAME);
  EXPECT_EQ(atk_object_get_parent(f), r);
  EXPECT_EQ(atk_object_get_index_in_parent(f), 0);
  EXPECT_FALSE(ATK_IS_TEXT(f));
  EXPECT_TRUE(ATK_IS_WINDOW(f));
  AtkStateSet* fs = atk_object_ref_state_set(f);
  for (AtkStateType s : {ATK_STATE_ACTIVE, ATK_STATE_FOCUSABLE, ATK_STATE_SHOWING,
                         ATK_STATE_VISIBLE, ATK_STATE_ENABLED})
    EXPECT_TRUE(atk_state_set_contains_state(fs, s)) << atk_state_type_get_name(s);
  g_object_unref(fs);

  AtkObject* e = atk_object_ref_accessible_child(f, 0);
  EXPECT_EQ(e, Entry());
  EXPECT_EQ(atk_object_get_role(e), ATK_ROLE_ENTRY);
  EXPECT_EQ(atk_object_get_parent(e), f);
  EXPECT_TRUE(ATK_IS_TEXT(e) && ATK_IS_EDITABLE_TEXT(e) && ATK_IS_COMPONENT(e));
  EXPECT_FALSE(ATK_IS_ACTION(e));
  AtkStateSet* es = atk_object_ref_state_set(e);
  EXPECT_TRUE(atk_state_set_contains_state(es, ATK_STATE_SINGLE_LINE));
  EXPECT_TRUE(atk_state_set_contains_state(es, ATK_STATE_EDITABLE));
  EXPECT_FALSE(atk_state_set_contains_state(es, ATK_STATE_FOCUSED));
  g_object_unref(es);
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(e)));
  // The state set is fetched again because grabbing the focus only sets a bit in the node's
  // states_, and the set obtained before it has already been released.
  es = atk_object_ref_state_set(e);
  EXPECT_TRUE(atk_state_set_contains_state(es, ATK_STATE_FOCUSED));
  g_object_unref(es);
  g_object_unref(e);
  g_object_unref(f);
}

TEST_F(AtkTreeTest, TextReadsAndEditsReachTheField) {
  AtkText* t = ATK_TEXT(Entry());
  AtkEditableText* et = ATK_EDITABLE_TEXT(Entry());
  // The ö takes two bytes, so this is 12 bytes but 11 characters. The offsets expected below hold
  // only if characters are counted: w is at 6, ö at 7 and r at 8.
  atk_editable_text_set_text_contents(et, "hello w\xC3\xB6rld");
  // An end of -1 means up to the end of the text. The returned string belongs to the caller, hence
  // the g_free after each one.
  gchar* s = atk_text_get_text(t, 0, -1);
  EXPECT_STREQ(s, "hello w\xC3\xB6rld");
  g_free(s);
  EXPECT_EQ(atk_text_get_character_count(t), 11);
  EXPECT_EQ(atk_text_get_caret_offset(t), 11);
  EXPECT_EQ(atk_text_get_character_at_offset(t, 7), gunichar(0xF6));
  s = atk_text_get_text(t, 6, 9);
  EXPECT_STREQ(s, "w\xC3\xB6r");
  g_free(s);

  gint start = 0, end = 0;
  s = atk_text_get_string_at_offset(t, 8, ATK_TEXT_GRANULARITY_WORD, &start, &end);
  EXPECT_STREQ(s, "w\xC3\xB6rld");
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 11);
  g_free(s);
  // A word takes the spaces after it, as the field's Ctrl+Right steps over them.
  s = atk_text_get_string_at_offset(t, 2, ATK_TEXT_GRANULARITY_WORD, &start, &end);
  EXPECT_STREQ(s, "hello ");
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 6);
  g_free(s);
  // Offset 11 is the place after the last character. It is a valid question with an empty answer,
  // so the range is 11 to 11 and not the -1 pair that stands for failure.
  s = atk_text_get_string_at_offset(t, 11, ATK_TEXT_GRANULARITY_CHAR, &start, &end);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(start, 11);
  EXPECT_EQ(end, 11);
  g_free(s);
  s = atk_text_get_string_at_offset(t, 1, ATK_TEXT_GRANULARITY_LINE, &start, &end);
  EXPECT_STREQ(s, "hello w\xC3\xB6rld");
  g_free(s);

  // Setting the text left caret and anchor together at 11, which counts as no selection; the range
  // 6 to 11 then makes one, and removing it brings the ends together again.
  EXPECT_EQ(atk_text_get_n_selections(t), 0);
  EXPECT_TRUE(atk_text_set_selection(t, 0, 6, 11));
  EXPECT_EQ(atk_text_get_n_selections(t), 1);
  s = atk_text_get_selection(t, 0, &start, &end);
  EXPECT_STREQ(s, "w\xC3\xB6rld");
  g_free(s);
  EXPECT_TRUE(atk_text_remove_selection(t, 0));
  EXPECT_EQ(atk_text_get_n_selections(t), 0);
  EXPECT_TRUE(atk_text_set_caret_offset(t, 5));
  EXPECT_FALSE(atk_text_set_caret_offset(t, 12));

  // The position is passed in and out: it is where the text goes and comes back as the place after
  // it, counted in characters, although the length argument counts bytes.
  gint pos = 5;
  atk_editable_text_insert_text(et, ",\xC3\xA4!", -1, &pos); // 3 characters, 4 bytes
  EXPECT_EQ(pos, 8);
  pos = 0;
  atk_editable_text_insert_text(et, "xyz", 2, &pos); // a byte count cuts the text
  EXPECT_EQ(pos, 2);
  // Takes out the "xy" that the cut insertion left at the front, so the final text shows only the
  // insertion at 5, between "hello" and the space.
  atk_editable_text_delete_text(et, 0, 2);
  s = atk_text_get_text(t, 0, -1);
  EXPECT_STREQ(s, "hello,\xC3\xA4! w\xC3\xB6rld");
  g_free(s);
}

// The word-boundary table through the bridge's word granularity, the field's node answering
// from the edit model with Pango's boundaries: each key's and the double click's result is what
// the words the bridge reports give.
TEST_F(AtkTreeTest, TheBridgesWordsAreTheFieldsWordKeysWords) {
  // The breaker below captures this layout by reference, so it may be called only while this
  // test's body runs, even though the field it is stored in lives longer.
  cairo::PangoTextLayout layout;
  entry.breaker = [&layout](const std::u32string& text) {
    layout.SetText(Utf32ToUtf8(text));
    return layout.WordBoundaries();
  };
  AtkText* t = ATK_TEXT(Entry());
  AtkEditableText* et = ATK_EDITABLE_TEXT(Entry());
  for (const auto& c : wordcases::kWordCases) {
    atk_editable_text_set_text_contents(et, c.text);
    // Reduces each answer to its range, since the table is checked against word boundaries and not
    // against strings; the string is still owned here and is freed at once.
    auto wordAt = [&](size_t offset) {
      gint start = -1, end = -1;
      g_free(atk_text_get_string_at_offset(t, static_cast<gint>(offset), ATK_TEXT_GRANULARITY_WORD,
                                           &start, &end));
      return std::pair<size_t, size_t>(static_cast<size_t>(start), static_cast<size_t>(end));
    };
    EXPECT_EQ(wordcases::RunWordCaseByUnits(c, wordAt), c.pango) << c.name;
  }
}

TEST_F(AtkTreeTest, ExtentsAreScreenPixelsOrRelativeToTheWindow) {
  gint x, y, w, h;
  atk_component_get_extents(ATK_COMPONENT(Entry()), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 468);
  EXPECT_EQ(w, 230); // 229.5 rounds to the nearest pixel
  EXPECT_EQ(h, 62);
  // Window coordinates are the screen ones less the form's corner at (400, 300): 640 - 400 = 240
  // and 468 - 300 = 168.
  atk_component_get_extents(ATK_COMPONENT(Entry()), &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ(x, 240);
  EXPECT_EQ(y, 168);

  AtkText* t = ATK_TEXT(Entry());
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(Entry()), "abc");
  atk_text_get_character_extents(t, 1, &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ(x, 653);
  EXPECT_EQ(y, 472);
  EXPECT_EQ(w, 10);
  // Character 1 covers 653 to 663 across and 472 to 492 down, so (655, 480) falls in it. The next
  // line asks for the same point in window terms: 255 + 400 and 180 + 300.
  EXPECT_EQ(atk_text_get_offset_at_point(t, 655, 480, ATK_XY_SCREEN), 1);
  EXPECT_EQ(atk_text_get_offset_at_point(t, 255, 180, ATK_XY_WINDOW), 1);
  EXPECT_EQ(atk_text_get_offset_at_point(t, 0, 0, ATK_XY_SCREEN), -1);
}

struct Recorded {
  std::vector<std::string> signals;
};

// Turns an emission into a readable name, with the detail appended when there is one, as in
// "state-change::focused". Returning TRUE keeps the hook connected; FALSE would make GLib drop it
// after the first signal.
gboolean Hook(GSignalInvocationHint* hint, guint, const GValue*, gpointer data) {
  auto* r = static_cast<Recorded*>(data);
  if (!r) return TRUE; // an object this test does not watch
  GSignalQuery q;
  g_signal_query(hint->signal_id, &q);
  std::string name = q.signal_name;
  if (hint->detail) name += std::string("::") + g_quark_to_string(hint->detail);
  r->signals.push_back(name);
  return TRUE;
}

TEST_F(AtkTreeTest, AnnouncementsBecomeTheSignalsTheBridgeListensTo) {
  Recorded rec;
  // What the bridge does: global listeners by "toolkit:type:signal", served by the AtkUtil
  // class the tree installed.
  std::vector<guint> ids;
  for (const char* e : {"Gtk:AtkObject:state-change", "Gtk:AtkText:text-insert",
                        "Gtk:AtkText:text-remove", "Gtk:AtkText:text-caret-moved",
                        "Gtk:AtkText:text-selection-changed", "Gtk:AtkObject:children-changed"}) {
    // The listener hears every object of the type, so the emitter, which is the first value, is
    // asked for the recorder attached to it under "rec". Objects without one give null, which Hook
    // ignores.
    guint id = atk_add_global_event_listener(
        [](GSignalInvocationHint* h, guint n, const GValue* v, gpointer) -> gboolean {
          return Hook(h, n, v, g_object_get_data(G_OBJECT(g_value_get_object(&v[0])), "rec"));
        },
        e);
    ASSERT_NE(id, 0u) << e;
    ids.push_back(id);
  }
  g_object_set_data(G_OBJECT(Entry()), "rec", &rec);
  g_object_set_data(G_OBJECT(tree.Root()), "rec", &rec);

  AccessibleEventArgs a;
  a.Event = AccessibleEvent::FocusChanged;
  tree.Notify(entry, a);
  a = {};
  a.Event = AccessibleEvent::TextInserted;
  a.Offset = 0;
  a.Length = 5;
  a.Text = "hello";
  tree.Notify(entry, a);
  // The offset, length and text of the insertion are kept, so this announces the removal of the
  // same five characters.
  a.Event = AccessibleEvent::TextDeleted;
  tree.Notify(entry, a);
  a = {};
  a.Event = AccessibleEvent::CaretMoved;
  a.Offset = 4;
  tree.Notify(entry, a);
  a.Event = AccessibleEvent::SelectionChanged;
  tree.Notify(entry, a);
  EXPECT_EQ(rec.signals,
            (std::vector<std::string>{"state-change::focused", "text-insert", "text-remove",
                                      "text-caret-moved", "text-selection-changed"}));

  // A popup menu stands beside the form while it is open; its item clicks.
  rec.signals.clear();
  int clicks = 0;
  FakeNode menu{AccessibleRole::Menu, "", asVisible | asShowing, {}};
  FakeNode item{AccessibleRole::MenuItem, "Select All", asEnabled, {}};
  // Set before the menu is announced, so that the item already has its action when the tree first
  // meets it.
  item.clicks_ = &clicks;
  menu.Add(&item);
  a = {};
  a.Event = AccessibleEvent::MenuOpened;
  tree.Notify(menu, a);
  // The menu was not added to the application node, which still has one child; the second one
  // counted here exists only because the tree was told that the menu opened.
  ASSERT_EQ(atk_object_get_n_accessible_children(tree.Root()), 2);
  AtkObject* m = atk_object_ref_accessible_child(tree.Root(), 1);
  EXPECT_EQ(atk_object_get_role(m), ATK_ROLE_POPUP_MENU);
  EXPECT_EQ(atk_object_get_parent(m), tree.Root());
  AtkObject* i = atk_object_ref_accessible_child(m, 0);
  EXPECT_STREQ(atk_object_get_name(i), "Select All");
  EXPECT_EQ(atk_object_get_role(i), ATK_ROLE_MENU_ITEM);
  ASSERT_TRUE(ATK_IS_ACTION(i));
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(i), 0), "click");
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(i), 0));
  EXPECT_EQ(clicks, 1);
  tree.Destroyed(item);
  tree.Destroyed(menu); // closes it too
  EXPECT_EQ(atk_object_get_n_accessible_children(tree.Root()), 1);
  // Only the root and the field carry a recorder, so whatever the menu and its item emit is left
  // out and the root's own two changes remain.
  EXPECT_EQ(rec.signals,
            (std::vector<std::string>{"children-changed::add", "children-changed::remove"}));
  // Objects a client still holds outlive their nodes and answer as defunct.
  AtkStateSet* s = atk_object_ref_state_set(i);
  EXPECT_TRUE(atk_state_set_contains_state(s, ATK_STATE_DEFUNCT));
  // The object no longer reaches its node, so the action is refused and the counter stays at 1.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(i), 0));
  EXPECT_EQ(clicks, 1);
  g_object_unref(s);
  g_object_unref(i);
  g_object_unref(m);
  // The listeners are global, not tied to this fixture's tree, and would otherwise go on hearing
  // signals in later tests.
  for (guint id : ids)
    atk_remove_global_event_listener(id);
}

// A field that turns into a password field is a password text from then on, and the change is
// the property change the bridge passes on as the object's new role.
TEST_F(AtkTreeTest, APasswordEntryIsAPasswordTextAndItsRoleChangeIsSignalled) {
  std::vector<AtkRole> heard;
  // The detail limits the handler to changes of the role. The unary plus turns the lambda into a
  // plain function pointer, which the G_CALLBACK cast needs.
  gulong handler = g_signal_connect(
      Entry(), "property-change::accessible-role",
      G_CALLBACK(+[](AtkObject* o, AtkPropertyValues*, gpointer data) {
        // Reads the role from the object inside the handler, so the test also proves that the new
        // role is already in force when the signal arrives.
        static_cast<std::vector<AtkRole>*>(data)->push_back(atk_object_get_role(o));
      }),
      &heard);
  EXPECT_EQ(atk_object_get_role(Entry()), ATK_ROLE_ENTRY);
  AccessibleEventArgs a;
  a.Event = AccessibleEvent::RoleChanged;
  for (AccessibleRole role : {AccessibleRole::PasswordEntry, AccessibleRole::Entry}) {
    entry.SetRole(role);
    tree.Notify(entry, a);
  }
  EXPECT_EQ(heard, (std::vector<AtkRole>{ATK_ROLE_PASSWORD_TEXT, ATK_ROLE_ENTRY}));
  // Still the text kind: a client reads and types into it through the same interfaces.
  entry.SetRole(AccessibleRole::PasswordEntry);
  EXPECT_EQ(atk_object_get_role(Entry()), ATK_ROLE_PASSWORD_TEXT);
  EXPECT_TRUE(ATK_IS_TEXT(Entry()) && ATK_IS_EDITABLE_TEXT(Entry()));
  g_signal_handler_disconnect(Entry(), handler);
}

TEST_F(AtkTreeTest, AChangeOfChildrenNamesEachChildThatCameOrWent) {
  // What the bridge forwards: the index and the child's object (AT-SPI's event names it).
  struct Change {
    std::string what;
    guint index;
    AtkObject* child;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  AtkObject* r = tree.Root();
  gulong handler =
      g_signal_connect(r, "children-changed",
                       G_CALLBACK(+[](AtkObject*, guint index, gpointer child, gpointer data) {
                         auto* out = static_cast<std::vector<Change>*>(data);
                         out->push_back({"", index, static_cast<AtkObject*>(child)});
                       }),
                       &changes);
  auto second = std::make_unique<FakeNode>(AccessibleRole::Frame, "Form2", asVisible, TRectF{});
  app.Add(second.get());
  AccessibleEventArgs a;
  a.Event = AccessibleEvent::ChildrenChanged;
  // The new form is announced with index 1 because Form1 holds 0. The same notification sent again
  // finds no difference from what was announced before and stays silent.
  tree.Notify(app, a);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].index, 1u);
  EXPECT_EQ(changes[0].child, tree.Find(second.get()));
  EXPECT_STREQ(atk_object_get_name(changes[0].child), "Form2");
  // Nothing changed: nothing is announced.
  tree.Notify(app, a);
  EXPECT_EQ(changes.size(), 1u);
  // A form destroyed leaves its parent's children with an event naming it.
  AtkObject* gone = tree.Find(second.get());
  // The application node still lists the form at this point, so the removal signal comes from this
  // call alone. The object was looked up beforehand, while its node was still known to the tree.
  tree.Destroyed(*second);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].index, 1u);
  EXPECT_EQ(changes[1].child, gone);
  g_signal_handler_disconnect(r, handler);
}

// What a key listener was handed, as the AT-SPI bridge reads it.
struct SeenKey {
  gint type;
  guint state, keyval;
  gint length;
  std::string string;
  guint16 keycode;
  guint32 timestamp;
};

// A listener for ATK's C interface: Listen is static and finds its recorder through the data
// pointer, so a recorder has to stay alive until its listener is removed. Strings are copied, and
// a null one is stored as empty.
struct KeyRecorder {
  std::vector<SeenKey> seen;
  bool consume = false;
  static gint Listen(AtkKeyEventStruct* e, gpointer self) {
    auto* r = static_cast<KeyRecorder*>(self);
    r->seen.push_back({e->type, e->state, e->keyval, e->length, e->string ? e->string : "",
                       e->keycode, e->timestamp});
    return r->consume;
  }
};

TEST_F(AtkTreeTest, KeysReachTheKeyListenersWhichMayConsumeThem) {
  // The slot is a variable of the key path that the module fills when the first listener comes and
  // sets back to null when the last one goes, so a null here means that there is nobody to ask.
  KeyFilterFn filter = nullptr;
  SetKeyFilterSlot(&filter);
  EXPECT_EQ(filter, nullptr) << "no listener: the program's key path finds nothing to call";

  KeyRecorder first, second;
  guint a = atk_add_key_event_listener(KeyRecorder::Listen, &first);
  ASSERT_NE(a, 0u);
  ASSERT_NE(filter, nullptr);

  KeyEvent shiftA{true, 1u /* ShiftMask */, 'A', 38, 123456, "A", "A"};
  EXPECT_FALSE(filter(shiftA));
  ASSERT_EQ(first.seen.size(), 1u);
  const SeenKey& k = first.seen[0];
  EXPECT_EQ(k.type, ATK_KEY_EVENT_PRESS);
  EXPECT_EQ(k.state, 1u);
  EXPECT_EQ(k.keyval, guint('A'));
  EXPECT_EQ(k.length, 1);
  EXPECT_EQ(k.string, "A");
  EXPECT_EQ(k.keycode, 38);
  EXPECT_EQ(k.timestamp, 123456u);

  // The string: the character when it is a visible one (or Control is held), else the name.
  struct {
    KeyEvent key;
    const char* string;
    gint type;
  } cases[] = {
      {{true, 0, 0xff51, 113, 1, "", "Left"}, "Left", ATK_KEY_EVENT_PRESS},
      {{false, 0, 0xff51, 113, 2, "", "Left"}, "Left", ATK_KEY_EVENT_RELEASE},
      {{true, 0, ' ', 65, 3, " ", "space"}, "space", ATK_KEY_EVENT_PRESS},
      {{true, 4u /* ControlMask */, 'c', 54, 4, "c", "c"}, "c", ATK_KEY_EVENT_PRESS},
      {{true, 0, 0x1000101, 38, 5, "\xC4\x81", "U0101"}, "\xC4\x81", ATK_KEY_EVENT_PRESS},
  };
  // "Left" has no character, so its name is sent; the space has one, but it is not visible, so its
  // name is sent too; "ā" goes out as its own two bytes and not as "U0101".
  for (const auto& c : cases) {
    first.seen.clear();
    EXPECT_FALSE(filter(c.key));
    ASSERT_EQ(first.seen.size(), 1u) << c.string;
    EXPECT_EQ(first.seen[0].string, c.string);
    EXPECT_EQ(first.seen[0].type, c.type) << c.string;
    EXPECT_EQ(first.seen[0].keyval, c.key.KeySym) << c.string;
  }

  // One consuming listener consumes the key; every listener still hears it.
  second.consume = true;
  guint b = atk_add_key_event_listener(KeyRecorder::Listen, &second);
  first.seen.clear();
  // The first listener still declines, so the result is true if any of them consumes, and asking
  // does not stop at the first answer.
  EXPECT_TRUE(filter(shiftA));
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(second.seen.size(), 1u);

  atk_remove_key_event_listener(b);
  EXPECT_FALSE(filter(shiftA));
  atk_remove_key_event_listener(a);
  EXPECT_EQ(filter, nullptr) << "the last listener gone: back to one null check per key";
  // The slot is a local variable of this test, so the module must let go of its address before the
  // test returns.
  SetKeyFilterSlot(nullptr);
}

// A field whose every answer throws once `fail` is set (a control that broke, memory that ran
// out): what the bridge asks through GLib's C code must answer "not available", and the
// program (this test) goes on.
class ThrowingEntry : public FakeEntry {
public:
  using FakeEntry::FakeEntry;
  bool fail = false;
  // Runs before the base class's answer in each override through the comma operator, so a failing
  // call throws before it has changed anything.
  void Check() const {
    if (fail) throw std::runtime_error("the node broke");
  }
  std::string Name() const override { return Check(), FakeEntry::Name(); }
  uint32_t States() const override { return Check(), FakeEntry::States(); }
  TRectF ScreenBounds() const override { return Check(), FakeEntry::ScreenBounds(); }
  int ChildCount() const override { return Check(), 0; }
  AccessibleNode* Parent() const override { return Check(), FakeEntry::Parent(); }
  bool GrabFocus() override { return Check(), true; }
  // Declaring this overload hides the one that returns the interface pointer, so the using
  // declaration at the end brings it back; that one does not throw. UnitAt needs no override,
  // because it fails through its own call to this function.
  std::string Text() const override { return Check(), FakeEntry::Text(); }
  int CharacterCount() const override { return Check(), FakeEntry::CharacterCount(); }
  int CaretOffset() const override { return Check(), FakeEntry::CaretOffset(); }
  void Selection(int& s, int& e) const override { Check(), FakeEntry::Selection(s, e); }
  TRectF CharacterExtents(int o) const override { return Check(), FakeEntry::CharacterExtents(o); }
  int OffsetAtPoint(TPointF p) const override { return Check(), FakeEntry::OffsetAtPoint(p); }
  bool SetCaretOffset(int o) override { return Check(), FakeEntry::SetCaretOffset(o); }
  bool SetSelection(int s, int e) override { return Check(), FakeEntry::SetSelection(s, e); }
  bool SetTextContents(const std::string& t) override {
    return Check(), FakeEntry::SetTextContents(t);
  }
  bool InsertText(int o, const std::string& t) override {
    return Check(), FakeEntry::InsertText(o, t);
  }
  bool DeleteText(int s, int e) override { return Check(), FakeEntry::DeleteText(s, e); }
  using FakeEntry::Text;
};

TEST_F(AtkTreeTest, ANodeThatThrowsAnswersNotAvailableAndTheProgramStaysUp) {
  ThrowingEntry broken{AccessibleRole::Entry, "Broken",
                       asEnabled | asVisible | asShowing | asFocusable | asEditable,
                       TRectF::FromXYWH(10, 10, 100, 30)};
  frame.Add(&broken);
  AtkObject* o = tree.Wrap(&broken);
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), "abc");
  // Switched on only after the object has been made and given its text, so the failures below come
  // from questions to an object that worked before.
  broken.fail = true;

  EXPECT_EQ(atk_object_get_name(o), nullptr);
  EXPECT_EQ(atk_object_get_n_accessible_children(o), 0);
  EXPECT_EQ(atk_object_get_parent(o), nullptr);
  AtkStateSet* set = atk_object_ref_state_set(o);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(atk_state_set_contains_state(set, ATK_STATE_DEFUNCT));
  EXPECT_FALSE(atk_state_set_contains_state(set, ATK_STATE_FOCUSABLE));
  g_object_unref(set);

  // The values of 7 show that the outputs are really written on failure and not left as they were.
  // The position and size become 0 here, while a character's position becomes -1 further down.
  gint x = 7, y = 7, w = 7, h = 7;
  atk_component_get_extents(ATK_COMPONENT(o), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 0, 0}));
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(o)));

  AtkText* t = ATK_TEXT(o);
  EXPECT_EQ(atk_text_get_text(t, 0, -1), nullptr);
  EXPECT_EQ(atk_text_get_character_count(t), 0);
  EXPECT_EQ(atk_text_get_caret_offset(t), 0);
  EXPECT_EQ(atk_text_get_character_at_offset(t, 1), gunichar(0));
  EXPECT_FALSE(atk_text_set_caret_offset(t, 1));
  EXPECT_EQ(atk_text_get_n_selections(t), 0);
  gint start = 5, end = 5;
  // The two range queries fail differently: the selection reports 0 to 0, the string at an offset
  // -1 to -1.
  EXPECT_EQ(atk_text_get_selection(t, 0, &start, &end), nullptr);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(atk_text_get_string_at_offset(t, 1, ATK_TEXT_GRANULARITY_WORD, &start, &end), nullptr);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
  atk_text_get_character_extents(t, 0, &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({-1, -1, 0, 0}));
  EXPECT_EQ(atk_text_get_offset_at_point(t, 20, 20, ATK_XY_SCREEN), -1);

  // A failed insertion must leave the position where it was, so the caller does not take the text
  // as inserted.
  gint pos = 1;
  atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "x", -1, &pos);
  EXPECT_EQ(pos, 1);
  // These calls return nothing to check; what counts is that no exception passes through the C
  // code and that the text read at the end is still "abc".
  atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), 0, 1);
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), "zzz");

  // Mended, it answers again: nothing was left half-done.
  broken.fail = false;
  gchar* s = atk_text_get_text(t, 0, -1);
  EXPECT_STREQ(s, "abc");
  g_free(s);
  EXPECT_STREQ(atk_object_get_name(o), "Broken");
}

} // namespace
} // namespace tvx::platform::atk
