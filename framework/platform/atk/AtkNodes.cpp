// The tree of ATK objects over the framework's accessible nodes: one object per node, made on
// first use and ended with the node; the children each node was last seen with, so that a
// change is announced child by child; the framework's announcements as ATK's signals. The
// objects' types are in AtkObjects.cpp and AtkText.cpp, ATK's AtkUtil hooks in AtkUtil.cpp.
#include "AtkInternal.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tvx::platform::atk {

namespace {

// Global because the AtkUtil functions receive no pointer to a tree. Install sets it and the
// destructor clears it; the callbacks test it for null, since GLib objects may outlive the tree.
AtkTree* g_tree = nullptr;

} // namespace

struct AtkTree::Impl {
  // The application object, which stands for the root node. It is held by its own reference and is
  // not in `objects`.
  AtkObject* root = nullptr;
  // One object per node seen so far, each holding the reference that g_object_new gave. The keys
  // are raw pointers, so an entry must leave before its node's memory can be reused for another
  // node.
  std::unordered_map<AccessibleNode*, AtkObject*> objects;
  // Open popup menus in the order they were opened; they follow the root's children in the
  // application's child list.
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

// The index travels as a variadic argument, and the signal reads it as an unsigned int, hence the
// cast. The part behind "::" is the signal's detail.
void EmitChildChange(AtkObject* parent, bool add, int index, AtkObject* child) {
  g_signal_emit_by_name(parent, add ? "children-changed::add" : "children-changed::remove",
                        static_cast<guint>(index), child);
}

} // namespace

// Keeps the address of the root pointer, not its value, so a root that is set or replaced later is
// seen without telling the tree.
AtkTree::AtkTree(AccessibleNode* const* root) : impl_(new Impl), root_(root) {}

AtkTree::~AtkTree() {
  Clear();
  if (impl_->root) g_object_unref(impl_->root);
  if (g_tree == this) g_tree = nullptr;
  delete impl_;
}

void AtkTree::Clear() {
  // Taken out of the tree before the references are dropped, so code that runs while an object is
  // finalized finds no half-cleared map. The clear() after the move is needed because a moved-from
  // map has no guaranteed contents.
  auto objects = std::move(impl_->objects);
  impl_->objects.clear();
  impl_->extras.clear();
  impl_->known.clear();
  for (auto& [node, object] : objects) {
    // Cut before the unref, as the object survives if a client still holds a reference. The
    // application object is kept, and Wrap makes new objects when nodes are asked for again.
    Self(object)->node = nullptr;
    g_object_unref(object);
  }
}

void AtkTree::Install() {
  g_tree = this;
  InstallUtil();
  // The bridge asks for the signals by the type's name ("Gtk:AtkText:text-insert"), which
  // GLib knows only once the type is registered: register every kind before it asks.
  for (GType type : {TextType(), ActionType(), WindowType()})
    g_type_class_unref(g_type_class_ref(type));
}

AtkTree* InstalledTree() {
  return g_tree;
}

// Creates the application object on first use and returns it borrowed. Its node stays null; the
// flag is what makes the functions above treat it as the application.
AtkObject* AtkTree::Root() {
  if (!impl_->root) {
    impl_->root = ATK_OBJECT(g_object_new(BaseType(), nullptr));
    Self(impl_->root)->application = TRUE;
    atk_object_initialize(impl_->root, nullptr);
  }
  // Tested on each call because the root node may appear or change after the object was made. Its
  // current children become the baseline for later ChildrenChanged events.
  if (AccessibleNode* root = *root_; root && !impl_->known.count(root))
    impl_->known[root] = ChildrenOf(root);
  return impl_->root;
}

// Looks up without creating. For the root node the result is null until Root has been called once.
AtkObject* AtkTree::Find(AccessibleNode* node) const {
  if (node && node == *root_) return impl_->root;
  auto it = impl_->objects.find(node);
  return it == impl_->objects.end() ? nullptr : it->second;
}

AtkObject* AtkTree::Wrap(AccessibleNode* node) {
  if (!node) return nullptr;
  // The root node and any node with the Application role share the one application object, so
  // clients do not see two applications nested in each other.
  if (node == *root_ || node->Role() == AccessibleRole::Application) return Root();
  if (AtkObject* o = Find(node)) return o;
  // The kind is chosen once and cannot change later, and the order decides: a node with text gets
  // the text type even if it also has actions, and its actions are then not offered. A dialog
  // without either gets the base type.
  GType type = node->Text()                            ? TextType()
               : node->ActionCount() > 0               ? ActionType()
               : node->Role() == AccessibleRole::Frame ? WindowType()
                                                       : BaseType();
  AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
  Self(object)->node = node;
  atk_object_initialize(object, nullptr);
  impl_->objects[node] = object;
  // Only the list of children is recorded; they are not wrapped here, so asking for one object
  // does not build the whole subtree.
  impl_->known[node] = ChildrenOf(node);
  return object;
}

int AtkTree::ExtraCount() const {
  return static_cast<int>(impl_->extras.size());
}

// The index is not checked; ChildNode compares it with ExtraCount first.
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
  // A bit that is not in the table (asSingleLine, asSelectable) sends nothing. If asEnabled and
  // asFocused changed and only asEnabled is set now, clients hear ENABLED and SENSITIVE turn on
  // and FOCUSED turn off.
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
  case AccessibleEvent::RoleChanged:
    g_object_notify(G_OBJECT(object), "accessible-role");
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
  // Closed first, while the menu's object can still be found, so that clients see it leave the
  // application's children before it turns defunct.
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
    // Removed even when the node never had an object; otherwise a dangling pointer would stay
    // behind and a later ChildrenChanged would hand it to Wrap.
    children.erase(at);
    if (AtkObject* p = Find(parent); p && object) EmitChildChange(p, false, index, object);
  }
  if (!object) return;
  impl_->objects.erase(it);
  // The object may live on in a client's cache: from now on it answers as defunct.
  Self(object)->node = nullptr;
  // Sent after the node was cut, so a client that queries the object from its handler already gets
  // the defunct answers, and before the unref, which may free the object.
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

} // namespace tvx::platform::atk
