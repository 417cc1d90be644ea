// What the files of the ATK module share, and nothing outside them includes:
//
//   AtkObjects.cpp  the GObject types of the nodes: AtkObject, AtkComponent, AtkAction
//   AtkText.cpp     a field's AtkText and AtkEditableText
//   AtkUtil.cpp     ATK's AtkUtil class: the root, the toolkit's name, the event listeners
//   AtkNodes.cpp    the tree: one object per node, the framework's announcements as signals
//
// The bridge sees only AtkNodes.h.
#pragma once

#include "AtkNodes.h"

#include <string>
#include <type_traits>

namespace tvx::platform::atk {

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

// The instance and class of every node object (and of the application object).
struct TvxAccessible {
  AtkObject parent;
  AccessibleNode* node; // null for the application object and once the node is gone
  gboolean application;
  std::string* nameCache; // keeps the string get_name returns alive
};

struct TvxAccessibleClass {
  AtkObjectClass parent;
};

inline TvxAccessible* Self(gpointer object) {
  return reinterpret_cast<TvxAccessible*>(object);
}

inline AccessibleNode* NodeOf(gpointer object) {
  return Self(object)->node;
}

// The GObject types (AtkObjects.cpp): the base (AtkObject with AtkComponent) and the kinds
// built on it, each with the interfaces its nodes have.
GType BaseType();
GType TextType();
GType ActionType();
GType WindowType();

// The number of children ATK sees (the application's: the forms and the extra top levels).
gint GetNChildren(AtkObject* object);
// The origin that coordinates of kind `coords` are relative to, for a node (device pixels).
TPointF CoordOrigin(AccessibleNode* node, AtkCoordType coords);

// The interfaces of the text kind (AtkText.cpp).
void TextInit(gpointer iface, gpointer);
void EditableTextInit(gpointer iface, gpointer);

// Takes over ATK's AtkUtil class: atk_get_root() answers InstalledTree()'s root, and ATK's
// global event and key listeners are served (AtkUtil.cpp).
void InstallUtil();

} // namespace tvx::platform::atk
