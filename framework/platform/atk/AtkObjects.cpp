// The GObject types of the nodes. One base type (an AtkObject with AtkComponent) and three kinds
// built on it, each with the interfaces its nodes have: AT-SPI tells a client which interfaces
// an object has from the interfaces its type implements, so a frame must not claim AtkText.
// The text kind's interfaces are in AtkText.cpp.
#include "AtkInternal.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace tvx::platform::atk {

namespace {

// --- AtkObject -------------------------------------------------------------------------------

AtkRole MapRole(AccessibleRole role) {
  switch (role) {
  case AccessibleRole::Application:
    return ATK_ROLE_APPLICATION;
  case AccessibleRole::Frame:
    return ATK_ROLE_FRAME;
  case AccessibleRole::Entry:
    return ATK_ROLE_ENTRY;
  case AccessibleRole::PasswordEntry:
    return ATK_ROLE_PASSWORD_TEXT;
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
  AtkTree* tree = InstalledTree();
  TvxAccessible* self = Self(object);
  std::string name;
  if (self->application) {
    AccessibleNode* root = tree ? tree->RootNode() : nullptr;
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

AccessibleNode* ChildNode(TvxAccessible* self, int index) {
  AtkTree* tree = InstalledTree();
  if (index < 0) return nullptr;
  if (self->application) {
    if (!tree) return nullptr;
    AccessibleNode* root = tree->RootNode();
    int n = root ? root->ChildCount() : 0;
    if (index < n) return root->Child(index);
    index -= n;
    return index < tree->ExtraCount() ? tree->Extra(index) : nullptr;
  }
  if (!self->node || index >= self->node->ChildCount()) return nullptr;
  return self->node->Child(index);
}

AtkObject* RefChild(AtkObject* object, gint index) {
  AtkTree* tree = InstalledTree();
  AccessibleNode* child = ChildNode(Self(object), index);
  AtkObject* result = child && tree ? tree->Wrap(child) : nullptr;
  return result ? ATK_OBJECT(g_object_ref(result)) : nullptr;
}

AtkObject* GetParent(AtkObject* object) {
  AtkTree* tree = InstalledTree();
  TvxAccessible* self = Self(object);
  if (self->application || !self->node || !tree) return nullptr;
  AccessibleNode* parent = self->node->Parent();
  if (!parent || IsTopLevel(self->node)) return tree->Root();
  return tree->Wrap(parent);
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

void WindowInit(gpointer, gpointer) {}

} // namespace

gint GetNChildren(AtkObject* object) {
  AtkTree* tree = InstalledTree();
  TvxAccessible* self = Self(object);
  if (self->application) {
    AccessibleNode* root = tree ? tree->RootNode() : nullptr;
    return (root ? root->ChildCount() : 0) + (tree ? tree->ExtraCount() : 0);
  }
  return self->node ? self->node->ChildCount() : 0;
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

GType TextType() {
  static GType type = Derived(
      "TvxAccessibleText", {{ATK_TYPE_TEXT, TextInit}, {ATK_TYPE_EDITABLE_TEXT, EditableTextInit}});
  return type;
}

GType ActionType() {
  static GType type = Derived("TvxAccessibleAction", {{ATK_TYPE_ACTION, ActionInit}});
  return type;
}

GType WindowType() {
  static GType type = Derived("TvxAccessibleWindow", {{ATK_TYPE_WINDOW, WindowInit}});
  return type;
}

} // namespace tvx::platform::atk
