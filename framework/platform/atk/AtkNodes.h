// The framework's accessible nodes as ATK objects, which the AT-SPI bridge serves on the
// accessibility bus. Internal to the accessibility module.
#pragma once

#include "AtkModule.h"
#include "platform/Accessibility.h"

#include <atk/atk.h>

namespace tvx::platform::atk {

// The tree of ATK objects over the nodes. One per process (ATK has one root); the bridge finds
// the root through the AtkUtil class, which Install() takes over.
class AtkTree final : public AccessibilitySink {
public:
  // `root` is read anew at each use (the framework sets it when the application starts).
  explicit AtkTree(AccessibleNode* const* root);
  ~AtkTree() override;
  AtkTree(const AtkTree&) = delete;
  AtkTree& operator=(const AtkTree&) = delete;

  // Makes this tree the one atk_get_root() answers and hooks ATK's global event listeners
  // (through which the bridge follows the objects' signals) onto GLib's emission hooks.
  void Install();

  // The application object (role application; its children are the forms and an open menu).
  AtkObject* Root();
  // The object of a node (made on first use), or the root for the application's node.
  AtkObject* Wrap(AccessibleNode* node);
  // The object of a node if one was made, without making it.
  AtkObject* Find(AccessibleNode* node) const;

  // Top-level nodes that are not the application's children (the backend's popup menu).
  int ExtraCount() const;
  AccessibleNode* Extra(int index) const;

  // Lets go of every node (the bridge disconnected: no announcement comes until it connects
  // again, so no node may be held meanwhile). Objects a client still holds answer as defunct.
  void Clear();

  void Notify(AccessibleNode& node, const AccessibleEventArgs& args) override;
  void Destroyed(AccessibleNode& node) override;

  AccessibleNode* RootNode() const { return *root_; }

private:
  struct Impl;
  Impl* impl_;
  AccessibleNode* const* root_;
};

// The tree atk_get_root() answers (null before Install).
AtkTree* InstalledTree();

// ATK's key event listeners (atk_add_key_event_listener), which Install() serves: while at
// least one is registered, *slot holds DeliverKey, otherwise null. Null: no slot.
void SetKeyFilterSlot(KeyFilterFn* slot);
// Hands a key to every registered listener, as AtkKeyEventStruct; true when one consumed it.
bool DeliverKey(const KeyEvent& key);

} // namespace tvx::platform::atk
