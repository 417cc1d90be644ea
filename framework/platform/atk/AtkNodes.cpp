#include "AtkNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tvx::platform::atk {

namespace {

AtkTree* g_tree = nullptr;

// Every function below that GLib calls (an interface's method, a class's virtual function, a
// listener hook) is called from C code, which an exception must never cross: it would end the
// program. Safe<F> is F behind a catch-all that answers as a node that is not available
// (nothing, zero, FALSE); functions with output arguments fill them before anything can throw.
template <auto Fn> struct SafeFn;
template <class R, class... A, R (*Fn)(A...)> struct SafeFn<Fn> {
  static R Call(A... args) noexcept {
    try {
      return Fn(args...);
    } catch (...) {
      if constexpr (!std::is_void_v<R>) return R{};
    }
  }
};
template <auto Fn> constexpr auto Safe = &SafeFn<Fn>::Call;

// ---------------------------------------------------------------------------------------------
// The GObject types. One base type (an AtkObject with AtkComponent) and three kinds built on
// it, each with the interfaces its nodes have: AT-SPI tells a client which interfaces an
// object has from the interfaces its type implements, so a frame must not claim AtkText.

struct TvxAccessible {
  AtkObject parent;
  AccessibleNode* node; // null for the application object and once the node is gone
  gboolean application;
  std::string* nameCache; // keeps the string get_name returns alive
};

struct TvxAccessibleClass {
  AtkObjectClass parent;
};

TvxAccessible* Self(gpointer object) {
  return reinterpret_cast<TvxAccessible*>(object);
}

AccessibleNode* NodeOf(gpointer object) {
  return Self(object)->node;
}

GType BaseType();
GType TextType();
GType ActionType();
GType WindowType();

// --- AtkObject -------------------------------------------------------------------------------

AtkRole MapRole(AccessibleRole role) {
  switch (role) {
  case AccessibleRole::Application:
    return ATK_ROLE_APPLICATION;
  case AccessibleRole::Frame:
    return ATK_ROLE_FRAME;
  case AccessibleRole::Entry:
    return ATK_ROLE_ENTRY;
  case AccessibleRole::Menu:
    return ATK_ROLE_POPUP_MENU;
  case AccessibleRole::MenuItem:
    return ATK_ROLE_MENU_ITEM;
  case AccessibleRole::Separator:
    return ATK_ROLE_SEPARATOR;
  case AccessibleRole::Dialog:
    return ATK_ROLE_DIALOG;
  case AccessibleRole::Label:
    return ATK_ROLE_LABEL;
  case AccessibleRole::Panel:
    return ATK_ROLE_PANEL;
  }
  return ATK_ROLE_UNKNOWN;
}

bool IsTopLevel(AccessibleNode* node) {
  AccessibleRole r = node->Role();
  return r == AccessibleRole::Frame || r == AccessibleRole::Menu || r == AccessibleRole::Dialog;
}

const gchar* GetName(AtkObject* object) {
  TvxAccessible* self = Self(object);
  std::string name;
  if (self->application) {
    AccessibleNode* root = g_tree ? g_tree->RootNode() : nullptr;
    name = root ? root->Name() : std::string();
    if (name.empty()) name = "Tolvanex";
  } else if (self->node) {
    name = self->node->Name();
  }
  *self->nameCache = std::move(name);
  return self->nameCache->c_str();
}

AtkRole GetRole(AtkObject* object) {
  TvxAccessible* self = Self(object);
  if (self->application) return ATK_ROLE_APPLICATION;
  return self->node ? MapRole(self->node->Role()) : ATK_ROLE_UNKNOWN;
}

gint GetNChildren(AtkObject* object) {
  TvxAccessible* self = Self(object);
  if (self->application) {
    AccessibleNode* root = g_tree ? g_tree->RootNode() : nullptr;
    return (root ? root->ChildCount() : 0) + (g_tree ? g_tree->ExtraCount() : 0);
  }
  return self->node ? self->node->ChildCount() : 0;
}

AccessibleNode* ChildNode(TvxAccessible* self, int index) {
  if (index < 0) return nullptr;
  if (self->application) {
    if (!g_tree) return nullptr;
    AccessibleNode* root = g_tree->RootNode();
    int n = root ? root->ChildCount() : 0;
    if (index < n) return root->Child(index);
    index -= n;
    return index < g_tree->ExtraCount() ? g_tree->Extra(index) : nullptr;
  }
  if (!self->node || index >= self->node->ChildCount()) return nullptr;
  return self->node->Child(index);
}

AtkObject* RefChild(AtkObject* object, gint index) {
  AccessibleNode* child = ChildNode(Self(object), index);
  AtkObject* result = child && g_tree ? g_tree->Wrap(child) : nullptr;
  return result ? ATK_OBJECT(g_object_ref(result)) : nullptr;
}

AtkObject* GetParent(AtkObject* object) {
  TvxAccessible* self = Self(object);
  if (self->application || !self->node || !g_tree) return nullptr;
  AccessibleNode* parent = self->node->Parent();
  if (!parent || IsTopLevel(self->node)) return g_tree->Root();
  return g_tree->Wrap(parent);
}

gint GetIndexInParent(AtkObject* object) {
  AtkObject* parent = GetParent(object);
  if (!parent) return -1;
  TvxAccessible* p = Self(parent);
  int n = GetNChildren(parent);
  for (int i = 0; i < n; ++i)
    if (ChildNode(p, i) == Self(object)->node) return i;
  return -1;
}

void AddStates(AtkObject* object, AtkStateSet* set) {
  TvxAccessible* self = Self(object);
  if (self->application) return;
  if (!self->node) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return;
  }
  uint32_t s = self->node->States();
  static const std::pair<uint32_t, AtkStateType> kMap[] = {
      {asEnabled, ATK_STATE_ENABLED},        {asEnabled, ATK_STATE_SENSITIVE},
      {asVisible, ATK_STATE_VISIBLE},        {asShowing, ATK_STATE_SHOWING},
      {asFocusable, ATK_STATE_FOCUSABLE},    {asFocused, ATK_STATE_FOCUSED},
      {asActive, ATK_STATE_ACTIVE},          {asEditable, ATK_STATE_EDITABLE},
      {asSingleLine, ATK_STATE_SINGLE_LINE}, {asReadOnly, ATK_STATE_READ_ONLY},
      {asSelectable, ATK_STATE_SELECTABLE},  {asSelected, ATK_STATE_SELECTED},
  };
  for (const auto& [bit, state] : kMap)
    if (s & bit) atk_state_set_add_state(set, state);
  if (self->node->Text() && (s & asEditable))
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE_TEXT);
}

// Always a state set (the bridge reads it without a check): a node that fails to answer is
// reported as defunct, as one that is gone.
AtkStateSet* RefStateSet(AtkObject* object) {
  AtkStateSet* set = ATK_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->ref_state_set(object);
  try {
    AddStates(object, set);
  } catch (...) {
    atk_state_set_clear_states(set);
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
  }
  return set;
}

// --- AtkComponent ----------------------------------------------------------------------------

// The screen origin (device pixels) of the top-level window a node lies in.
TPointF WindowOrigin(AccessibleNode* node) {
  AccessibleNode* n = node;
  while (n && !IsTopLevel(n))
    n = n->Parent();
  if (!n) return {};
  TRectF r = n->ScreenBounds();
  return {r.Left, r.Top};
}

TPointF CoordOrigin(AccessibleNode* node, AtkCoordType coords) {
  switch (coords) {
  case ATK_XY_WINDOW:
    return WindowOrigin(node);
  case ATK_XY_PARENT: {
    AccessibleNode* parent = node->Parent();
    if (!parent || IsTopLevel(node)) return {};
    TRectF r = parent->ScreenBounds();
    return {r.Left, r.Top};
  }
  default:
    return {};
  }
}

void GetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                AtkCoordType coords) {
  for (gint* out : {x, y, width, height})
    if (out) *out = 0;
  AccessibleNode* node = NodeOf(component);
  TRectF r = node ? node->ScreenBounds() : TRectF{};
  TPointF o = node ? CoordOrigin(node, coords) : TPointF{};
  if (x) *x = static_cast<gint>(std::lround(r.Left - o.X));
  if (y) *y = static_cast<gint>(std::lround(r.Top - o.Y));
  if (width) *width = static_cast<gint>(std::lround(r.Width()));
  if (height) *height = static_cast<gint>(std::lround(r.Height()));
}

gboolean GrabFocus(AtkComponent* component) {
  AccessibleNode* node = NodeOf(component);
  return node && node->GrabFocus();
}

void ComponentInit(gpointer iface, gpointer) {
  auto* c = static_cast<AtkComponentIface*>(iface);
  c->get_extents = Safe<GetExtents>;
  c->grab_focus = Safe<GrabFocus>;
}

// --- AtkText ---------------------------------------------------------------------------------

AccessibleText* TextOf(gpointer object) {
  AccessibleNode* node = NodeOf(object);
  return node ? node->Text() : nullptr;
}

// Characters [start, end) of a UTF-8 text (end -1: to the end), as a new string.
gchar* Substring(const std::string& text, int start, int end) {
  glong count = g_utf8_strlen(text.c_str(), -1);
  if (end < 0 || end > count) end = static_cast<int>(count);
  start = std::clamp(start, 0, end);
  return g_utf8_substring(text.c_str(), start, end);
}

gchar* GetText(AtkText* t, gint start, gint end) {
  AccessibleText* text = TextOf(t);
  return text ? Substring(text->Text(), start, end) : g_strdup("");
}

gint GetCharacterCount(AtkText* t) {
  AccessibleText* text = TextOf(t);
  return text ? text->CharacterCount() : 0;
}

gint GetCaretOffset(AtkText* t) {
  AccessibleText* text = TextOf(t);
  return text ? text->CaretOffset() : 0;
}

gboolean SetCaretOffset(AtkText* t, gint offset) {
  AccessibleText* text = TextOf(t);
  return text && text->SetCaretOffset(offset);
}

gunichar GetCharacterAtOffset(AtkText* t, gint offset) {
  AccessibleText* text = TextOf(t);
  if (!text) return 0;
  std::string s = text->Text();
  if (offset < 0 || offset >= g_utf8_strlen(s.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

gint GetNSelections(AtkText* t) {
  AccessibleText* text = TextOf(t);
  if (!text) return 0;
  int start = 0, end = 0;
  text->Selection(start, end);
  return start != end ? 1 : 0;
}

gchar* GetSelection(AtkText* t, gint index, gint* startOut, gint* endOut) {
  if (startOut) *startOut = 0;
  if (endOut) *endOut = 0;
  AccessibleText* text = TextOf(t);
  int start = 0, end = 0;
  if (text) text->Selection(start, end);
  if (index != 0 || start == end) {
    if (startOut) *startOut = 0;
    if (endOut) *endOut = 0;
    return nullptr;
  }
  if (startOut) *startOut = start;
  if (endOut) *endOut = end;
  return Substring(text->Text(), start, end);
}

gboolean SetSelection(AtkText* t, gint index, gint start, gint end) {
  AccessibleText* text = TextOf(t);
  return text && index == 0 && text->SetSelection(start, end);
}

gboolean AddSelection(AtkText* t, gint start, gint end) {
  // One selection only: adding one replaces what is selected.
  AccessibleText* text = TextOf(t);
  return text && text->SetSelection(start, end);
}

gboolean RemoveSelection(AtkText* t, gint index) {
  AccessibleText* text = TextOf(t);
  if (!text || index != 0) return FALSE;
  int caret = text->CaretOffset();
  return text->SetSelection(caret, caret);
}

void GetCharacterExtents(AtkText* t, gint offset, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  if (x) *x = -1;
  if (y) *y = -1;
  if (width) *width = 0;
  if (height) *height = 0;
  AccessibleText* text = TextOf(t);
  TRectF r = text ? text->CharacterExtents(offset) : TRectF{};
  TPointF o = r.IsEmpty() ? TPointF{} : CoordOrigin(NodeOf(t), coords);
  if (x) *x = r.IsEmpty() ? -1 : static_cast<gint>(std::lround(r.Left - o.X));
  if (y) *y = r.IsEmpty() ? -1 : static_cast<gint>(std::lround(r.Top - o.Y));
  if (width) *width = r.IsEmpty() ? 0 : static_cast<gint>(std::lround(r.Width()));
  if (height) *height = r.IsEmpty() ? 0 : static_cast<gint>(std::lround(r.Height()));
}

gint GetOffsetAtPoint(AtkText* t, gint x, gint y, AtkCoordType coords) {
  // Its own catch: "no character there" is -1, not the 0 that Safe answers.
  try {
    AccessibleText* text = TextOf(t);
    if (!text) return -1;
    TPointF o = CoordOrigin(NodeOf(t), coords);
    return text->OffsetAtPoint({static_cast<float>(x) + o.X, static_cast<float>(y) + o.Y});
  } catch (...) {
    return -1;
  }
}

// The stretch of `granularity` around `offset`, as the field's own model counts it: a
// character, a word with the spaces after it (the boundaries of the field's word keys), or the
// whole text for a sentence, a line or a paragraph of the one-line text.
gchar* StringAtOffset(AtkText* t, gint offset, AtkTextGranularity granularity, gint* startOut,
                      gint* endOut) {
  if (startOut) *startOut = -1;
  if (endOut) *endOut = -1;
  AccessibleText* text = TextOf(t);
  if (!text || offset < 0 || offset > text->CharacterCount()) return nullptr;
  TextUnit unit = TextUnit::Whole;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR)
    unit = TextUnit::Character;
  else if (granularity == ATK_TEXT_GRANULARITY_WORD)
    unit = TextUnit::Word;
  else if (granularity == ATK_TEXT_GRANULARITY_LINE)
    unit = TextUnit::Line;
  int start = -1, end = -1;
  text->UnitAt(offset, unit, start, end);
  if (start < 0 || end < start) return nullptr;
  if (startOut) *startOut = start;
  if (endOut) *endOut = end;
  return Substring(text->Text(), start, end);
}

gchar* TextAtOffset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
  switch (boundary) {
  case ATK_TEXT_BOUNDARY_CHAR:
    g = ATK_TEXT_GRANULARITY_CHAR;
    break;
  case ATK_TEXT_BOUNDARY_WORD_START:
  case ATK_TEXT_BOUNDARY_WORD_END:
    g = ATK_TEXT_GRANULARITY_WORD;
    break;
  default:
    break;
  }
  return StringAtOffset(t, offset, g, start, end);
}

void TextInit(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = Safe<GetText>;
  t->get_character_count = Safe<GetCharacterCount>;
  t->get_caret_offset = Safe<GetCaretOffset>;
  t->set_caret_offset = Safe<SetCaretOffset>;
  t->get_character_at_offset = Safe<GetCharacterAtOffset>;
  t->get_n_selections = Safe<GetNSelections>;
  t->get_selection = Safe<GetSelection>;
  t->set_selection = Safe<SetSelection>;
  t->add_selection = Safe<AddSelection>;
  t->remove_selection = Safe<RemoveSelection>;
  t->get_character_extents = Safe<GetCharacterExtents>;
  t->get_offset_at_point = GetOffsetAtPoint;
  t->get_string_at_offset = Safe<StringAtOffset>;
  t->get_text_at_offset = Safe<TextAtOffset>;
}

// --- AtkEditableText -------------------------------------------------------------------------

void SetTextContents(AtkEditableText* t, const gchar* utf8) {
  if (AccessibleText* text = TextOf(t)) text->SetTextContents(utf8 ? utf8 : "");
}

void InsertText(AtkEditableText* t, const gchar* utf8, gint length, gint* position) {
  AccessibleText* text = TextOf(t);
  if (!text || !utf8 || !position) return;
  // `length` counts bytes; -1 (or more than there is) means up to the terminating zero.
  std::string s = length < 0 ? std::string(utf8) : std::string(utf8, strnlen(utf8, length));
  int before = text->CharacterCount();
  if (text->InsertText(*position, s)) *position += text->CharacterCount() - before;
}

void DeleteText(AtkEditableText* t, gint start, gint end) {
  AccessibleText* text = TextOf(t);
  if (!text) return;
  if (end < 0) end = text->CharacterCount();
  text->DeleteText(start, end);
}

void EditableTextInit(gpointer iface, gpointer) {
  auto* e = static_cast<AtkEditableTextIface*>(iface);
  e->set_text_contents = Safe<SetTextContents>;
  e->insert_text = Safe<InsertText>;
  e->delete_text = Safe<DeleteText>;
}

// --- AtkAction -------------------------------------------------------------------------------

gboolean DoAction(AtkAction* a, gint index) {
  AccessibleNode* node = NodeOf(a);
  return node && node->DoAction(index);
}

gint GetNActions(AtkAction* a) {
  AccessibleNode* node = NodeOf(a);
  return node ? node->ActionCount() : 0;
}

const gchar* GetActionName(AtkAction* a, gint index) {
  AccessibleNode* node = NodeOf(a);
  if (!node || index < 0 || index >= node->ActionCount()) return nullptr;
  // Action names are a small fixed set ("click"): interned, so the pointer stays valid.
  return g_intern_string(node->ActionName(index).c_str());
}

void ActionInit(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->do_action = Safe<DoAction>;
  a->get_n_actions = Safe<GetNActions>;
  a->get_name = Safe<GetActionName>;
}

// --- type registration -----------------------------------------------------------------------

void InstanceInit(GTypeInstance* instance, gpointer) {
  TvxAccessible* self = Self(instance);
  self->node = nullptr;
  self->application = FALSE;
  self->nameCache = new std::string;
}

GObjectClass* g_parentClass = nullptr;

void Finalize(GObject* object) {
  delete Self(object)->nameCache;
  Self(object)->nameCache = nullptr;
  g_parentClass->finalize(object);
}

void ClassInit(gpointer klass, gpointer) {
  g_parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = Safe<Finalize>;
  auto* a = ATK_OBJECT_CLASS(klass);
  a->get_name = Safe<GetName>;
  a->get_role = Safe<GetRole>;
  a->get_n_children = Safe<GetNChildren>;
  a->ref_child = Safe<RefChild>;
  a->get_parent = Safe<GetParent>;
  a->get_index_in_parent = Safe<GetIndexInParent>;
  a->ref_state_set = RefStateSet;
}

GType BaseType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(TvxAccessibleClass);
    info.class_init = Safe<ClassInit>;
    info.instance_size = sizeof(TvxAccessible);
    info.instance_init = Safe<InstanceInit>;
    type = g_type_register_static(ATK_TYPE_OBJECT, "TvxAccessible", &info, GTypeFlags(0));
    GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
  }
  return type;
}

GType Derived(const char* name,
              std::initializer_list<std::pair<GType, GInterfaceInitFunc>> ifaces) {
  GTypeInfo info{};
  info.class_size = sizeof(TvxAccessibleClass);
  info.instance_size = sizeof(TvxAccessible);
  GType type = g_type_register_static(BaseType(), name, &info, GTypeFlags(0));
  for (const auto& [iface, init] : ifaces) {
    GInterfaceInfo i{init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &i);
  }
  return type;
}

GType TextType() {
  static GType type = Derived(
      "TvxAccessibleText", {{ATK_TYPE_TEXT, TextInit}, {ATK_TYPE_EDITABLE_TEXT, EditableTextInit}});
  return type;
}

GType ActionType() {
  static GType type = Derived("TvxAccessibleAction", {{ATK_TYPE_ACTION, ActionInit}});
  return type;
}

void WindowInit(gpointer, gpointer) {}

GType WindowType() {
  static GType type = Derived("TvxAccessibleWindow", {{ATK_TYPE_WINDOW, WindowInit}});
  return type;
}

// --- AtkUtil: the root, the toolkit's name, and the global event listeners -----------------

AtkObject* UtilGetRoot() {
  return g_tree ? g_tree->Root() : nullptr;
}

const gchar* UtilToolkitName() {
  return "Tolvanex";
}

const gchar* UtilToolkitVersion() {
  return "1.0";
}

struct Listener {
  guint signal;
  gulong hook;
};
std::unordered_map<guint, Listener> g_listeners;
guint g_nextListener = 1;

// "Gtk:AtkObject:state-change" (toolkit, type, signal) or "window:activate": the bridge asks
// for the signals of ATK's types and interfaces, which the hook sees on every object.
guint AddGlobalEventListener(GSignalEmissionHook listener, const gchar* eventType) {
  gchar** parts = g_strsplit(eventType, ":", 3);
  guint id = 0;
  if (g_strv_length(parts) == 3) {
    GType type = g_type_from_name(parts[1]);
    if (type) {
      gpointer ref = nullptr;
      if (G_TYPE_IS_INTERFACE(type))
        ref = g_type_default_interface_ref(type);
      else if (G_TYPE_IS_CLASSED(type))
        ref = g_type_class_ref(type);
      guint signal = g_signal_lookup(parts[2], type);
      if (signal) {
        gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
        id = g_nextListener++;
        g_listeners[id] = {signal, hook};
      }
      if (ref) {
        if (G_TYPE_IS_INTERFACE(type))
          g_type_default_interface_unref(ref);
        else
          g_type_class_unref(ref);
      }
    }
  }
  g_strfreev(parts);
  return id;
}

void RemoveGlobalEventListener(guint id) {
  auto it = g_listeners.find(id);
  if (it == g_listeners.end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  g_listeners.erase(it);
}

// ATK's key event listeners. The bridge registers one while it is connected; the program's
// key path finds DeliverKey in its slot only while the list is not empty.
struct KeyListener {
  guint id;
  AtkKeySnoopFunc listener;
  gpointer data;
};
std::vector<KeyListener> g_keyListeners;
guint g_nextKeyListener = 1;
KeyFilterFn* g_keySlot = nullptr;
constexpr uint32_t kControlMask = 1u << 2; // X's ControlMask

void UpdateKeySlot() {
  if (g_keySlot) *g_keySlot = g_keyListeners.empty() ? nullptr : Safe<DeliverKey>;
}

guint AddKeyEventListener(AtkKeySnoopFunc listener, gpointer data) {
  if (!listener) return 0;
  guint id = g_nextKeyListener++;
  g_keyListeners.push_back({id, listener, data});
  UpdateKeySlot();
  return id;
}

void RemoveKeyEventListener(guint id) {
  std::erase_if(g_keyListeners, [id](const KeyListener& l) { return l.id == id; });
  UpdateKeySlot();
}

} // namespace

void SetKeyFilterSlot(KeyFilterFn* slot) {
  g_keySlot = slot;
  UpdateKeySlot();
}

bool DeliverKey(const KeyEvent& key) {
  // The string a listener reads is the character the key types when it is a visible one (or
  // Control is held), else the key's name ("Left", "space"), as screen readers expect.
  const std::string& shown =
      !key.Text.empty() &&
              ((key.State & kControlMask) || g_unichar_isgraph(g_utf8_get_char(key.Text.c_str())))
          ? key.Text
          : key.Name;
  AtkKeyEventStruct event{};
  event.type = key.Press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  event.state = key.State;
  event.keyval = key.KeySym;
  event.length = static_cast<gint>(key.Text.size());
  event.string = const_cast<gchar*>(shown.c_str());
  event.keycode = key.KeyCode;
  event.timestamp = key.Time;
  // A listener may remove itself (or another) while it runs: call those of this moment.
  std::vector<KeyListener> listeners = g_keyListeners;
  bool consumed = false;
  for (const KeyListener& l : listeners)
    if (l.listener(&event, l.data)) consumed = true;
  return consumed;
}

// ---------------------------------------------------------------------------------------------

struct AtkTree::Impl {
  AtkObject* root = nullptr;
  std::unordered_map<AccessibleNode*, AtkObject*> objects;
  std::vector<AccessibleNode*> extras;
  // The children of each node a client has seen, as they were when it saw them: a change is
  // announced without saying which child came or went, and AT-SPI's events name the child.
  std::unordered_map<AccessibleNode*, std::vector<AccessibleNode*>> known;
};

namespace {

std::vector<AccessibleNode*> ChildrenOf(AccessibleNode* node) {
  std::vector<AccessibleNode*> out;
  for (int i = 0; i < node->ChildCount(); ++i)
    if (AccessibleNode* c = node->Child(i)) out.push_back(c);
  return out;
}

void EmitChildChange(AtkObject* parent, bool add, int index, AtkObject* child) {
  g_signal_emit_by_name(parent, add ? "children-changed::add" : "children-changed::remove",
                        static_cast<guint>(index), child);
}

} // namespace

AtkTree::AtkTree(AccessibleNode* const* root) : impl_(new Impl), root_(root) {}

AtkTree::~AtkTree() {
  Clear();
  if (impl_->root) g_object_unref(impl_->root);
  if (g_tree == this) g_tree = nullptr;
  delete impl_;
}

void AtkTree::Clear() {
  auto objects = std::move(impl_->objects);
  impl_->objects.clear();
  impl_->extras.clear();
  impl_->known.clear();
  for (auto& [node, object] : objects) {
    Self(object)->node = nullptr;
    g_object_unref(object);
  }
}

void AtkTree::Install() {
  g_tree = this;
  auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = Safe<UtilGetRoot>;
  util->get_toolkit_name = Safe<UtilToolkitName>;
  util->get_toolkit_version = Safe<UtilToolkitVersion>;
  util->add_global_event_listener = Safe<AddGlobalEventListener>;
  util->remove_global_event_listener = Safe<RemoveGlobalEventListener>;
  util->add_key_event_listener = Safe<AddKeyEventListener>;
  util->remove_key_event_listener = Safe<RemoveKeyEventListener>;
  // The bridge asks for the signals by the type's name ("Gtk:AtkText:text-insert"), which
  // GLib knows only once the type is registered: register every kind before it asks.
  for (GType type : {TextType(), ActionType(), WindowType()})
    g_type_class_unref(g_type_class_ref(type));
}

AtkTree* InstalledTree() {
  return g_tree;
}

AtkObject* AtkTree::Root() {
  if (!impl_->root) {
    impl_->root = ATK_OBJECT(g_object_new(BaseType(), nullptr));
    Self(impl_->root)->application = TRUE;
    atk_object_initialize(impl_->root, nullptr);
  }
  if (AccessibleNode* root = *root_; root && !impl_->known.count(root))
    impl_->known[root] = ChildrenOf(root);
  return impl_->root;
}

AtkObject* AtkTree::Find(AccessibleNode* node) const {
  if (node && node == *root_) return impl_->root;
  auto it = impl_->objects.find(node);
  return it == impl_->objects.end() ? nullptr : it->second;
}

AtkObject* AtkTree::Wrap(AccessibleNode* node) {
  if (!node) return nullptr;
  if (node == *root_ || node->Role() == AccessibleRole::Application) return Root();
  if (AtkObject* o = Find(node)) return o;
  GType type = node->Text()                            ? TextType()
               : node->ActionCount() > 0               ? ActionType()
               : node->Role() == AccessibleRole::Frame ? WindowType()
                                                       : BaseType();
  AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
  Self(object)->node = node;
  atk_object_initialize(object, nullptr);
  impl_->objects[node] = object;
  impl_->known[node] = ChildrenOf(node);
  return object;
}

int AtkTree::ExtraCount() const {
  return static_cast<int>(impl_->extras.size());
}

AccessibleNode* AtkTree::Extra(int index) const {
  return impl_->extras[static_cast<size_t>(index)];
}

namespace {

// The state-change signal for each changed bit, with the bit's value now.
void NotifyStates(AtkObject* object, uint32_t changed, uint32_t now) {
  static const std::pair<uint32_t, AtkStateType> kMap[] = {
      {asEnabled, ATK_STATE_ENABLED},     {asEnabled, ATK_STATE_SENSITIVE},
      {asVisible, ATK_STATE_VISIBLE},     {asShowing, ATK_STATE_SHOWING},
      {asFocusable, ATK_STATE_FOCUSABLE}, {asFocused, ATK_STATE_FOCUSED},
      {asActive, ATK_STATE_ACTIVE},       {asEditable, ATK_STATE_EDITABLE},
      {asReadOnly, ATK_STATE_READ_ONLY},  {asSelected, ATK_STATE_SELECTED},
  };
  for (const auto& [bit, state] : kMap)
    if (changed & bit) atk_object_notify_state_change(object, state, (now & bit) != 0);
}

} // namespace

void AtkTree::Notify(AccessibleNode& node, const AccessibleEventArgs& args) {
  switch (args.Event) {
  case AccessibleEvent::MenuOpened: {
    if (std::find(impl_->extras.begin(), impl_->extras.end(), &node) == impl_->extras.end()) {
      impl_->extras.push_back(&node);
      AtkObject* menu = Wrap(&node);
      EmitChildChange(Root(), true, GetNChildren(Root()) - 1, menu);
      atk_object_notify_state_change(menu, ATK_STATE_SHOWING, TRUE);
    }
    return;
  }
  case AccessibleEvent::MenuClosed: {
    auto it = std::find(impl_->extras.begin(), impl_->extras.end(), &node);
    if (it != impl_->extras.end()) {
      int index =
          GetNChildren(Root()) - ExtraCount() + static_cast<int>(it - impl_->extras.begin());
      impl_->extras.erase(it);
      if (AtkObject* menu = Find(&node)) EmitChildChange(Root(), false, index, menu);
    }
    return;
  }
  default:
    break;
  }
  AtkObject* object = Wrap(&node);
  switch (args.Event) {
  case AccessibleEvent::FocusChanged:
    atk_object_notify_state_change(object, ATK_STATE_FOCUSED, args.Flag);
    if (args.Flag) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(object);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    break;
  case AccessibleEvent::StateChanged:
    NotifyStates(object, args.States, node.States());
    break;
  case AccessibleEvent::NameChanged:
    g_object_notify(G_OBJECT(object), "accessible-name");
    break;
  case AccessibleEvent::ChildrenChanged: {
    // One event per child that went or came, found against the children last seen.
    std::vector<AccessibleNode*> now = ChildrenOf(&node);
    std::vector<AccessibleNode*>& before = impl_->known[&node];
    for (int i = static_cast<int>(before.size()) - 1; i >= 0; --i) {
      AccessibleNode* child = before[static_cast<size_t>(i)];
      if (std::find(now.begin(), now.end(), child) != now.end()) continue;
      before.erase(before.begin() + i);
      EmitChildChange(object, false, i, Wrap(child));
    }
    for (size_t i = 0; i < now.size(); ++i)
      if (std::find(before.begin(), before.end(), now[i]) == before.end())
        EmitChildChange(object, true, static_cast<int>(i), Wrap(now[i]));
    impl_->known[&node] = std::move(now);
    break;
  }
  case AccessibleEvent::TextInserted:
    if (ATK_IS_TEXT(object))
      g_signal_emit_by_name(object, "text-insert", args.Offset, args.Length, args.Text.c_str());
    break;
  case AccessibleEvent::TextDeleted:
    if (ATK_IS_TEXT(object))
      g_signal_emit_by_name(object, "text-remove", args.Offset, args.Length, args.Text.c_str());
    break;
  case AccessibleEvent::CaretMoved:
    if (ATK_IS_TEXT(object)) g_signal_emit_by_name(object, "text-caret-moved", args.Offset);
    break;
  case AccessibleEvent::SelectionChanged:
    if (ATK_IS_TEXT(object)) g_signal_emit_by_name(object, "text-selection-changed");
    break;
  case AccessibleEvent::WindowActivated:
  case AccessibleEvent::WindowDeactivated: {
    bool on = args.Event == AccessibleEvent::WindowActivated;
    atk_object_notify_state_change(object, ATK_STATE_ACTIVE, on);
    if (ATK_IS_WINDOW(object)) g_signal_emit_by_name(object, on ? "activate" : "deactivate");
    break;
  }
  default:
    break;
  }
}

void AtkTree::Destroyed(AccessibleNode& node) {
  auto extra = std::find(impl_->extras.begin(), impl_->extras.end(), &node);
  if (extra != impl_->extras.end()) {
    AccessibleEventArgs closed;
    closed.Event = AccessibleEvent::MenuClosed;
    Notify(node, closed);
  }
  impl_->known.erase(&node);
  auto it = impl_->objects.find(&node);
  AtkObject* object = it == impl_->objects.end() ? nullptr : it->second;
  // Gone from the children its parent was seen with.
  for (auto& [parent, children] : impl_->known) {
    auto at = std::find(children.begin(), children.end(), &node);
    if (at == children.end()) continue;
    int index = static_cast<int>(at - children.begin());
    children.erase(at);
    if (AtkObject* p = Find(parent); p && object) EmitChildChange(p, false, index, object);
  }
  if (!object) return;
  impl_->objects.erase(it);
  // The object may live on in a client's cache: from now on it answers as defunct.
  Self(object)->node = nullptr;
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

} // namespace tvx::platform::atk
