// ATK's AtkUtil class, taken over: the root that atk_get_root() answers, the toolkit's name, the
// global event listeners (GLib emission hooks on the signals of ATK's types) and the key event
// listeners, which the program's key path reaches through its key filter slot.
#include "AtkInternal.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tvx::platform::atk {

namespace {

AtkObject* UtilGetRoot() {
  AtkTree* tree = InstalledTree();
  return tree ? tree->Root() : nullptr;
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

void InstallUtil() {
  auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = Safe<UtilGetRoot>;
  util->get_toolkit_name = Safe<UtilToolkitName>;
  util->get_toolkit_version = Safe<UtilToolkitVersion>;
  util->add_global_event_listener = Safe<AddGlobalEventListener>;
  util->remove_global_event_listener = Safe<RemoveGlobalEventListener>;
  util->add_key_event_listener = Safe<AddKeyEventListener>;
  util->remove_key_event_listener = Safe<RemoveKeyEventListener>;
}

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

} // namespace tvx::platform::atk
