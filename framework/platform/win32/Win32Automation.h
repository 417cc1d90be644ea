// UI Automation for the Win32 backend: the providers that show a window's accessible nodes
// (its form and the form's controls) to screen readers and test tools, and the sink that turns
// the framework's announcements into UI Automation events.
//
// Nothing of this runs until a client asks a window for its provider (WM_GETOBJECT with
// UiaRootObjectId): only then is uiautomationcore.dll loaded and the bridge offered to the
// framework as its accessibility sink. Each node gets one provider object, kept until the node
// announces its end; a client that still holds the provider afterwards gets
// UIA_E_ELEMENTNOTAVAILABLE from every call. Every COM method catches whatever the framework
// throws and answers with an error code instead.
#pragma once

#include "UiaInterfaces.h"
#include "platform/Accessibility.h"

#include <unordered_map>

namespace tvx::platform::win32 {

class ElementProvider;

class AutomationBridge final : public AccessibilitySink {
public:
  AutomationBridge() = default;
  ~AutomationBridge() override;
  AutomationBridge(const AutomationBridge&) = delete;
  AutomationBridge& operator=(const AutomationBridge&) = delete;

  // WM_GETOBJECT reached a window whose content is `root`: true with the answer in `result`
  // when the request is UI Automation's and could be served, false for the default handling.
  bool AnswerGetObject(HWND hwnd, AccessibleNode* root, WPARAM wParam, LPARAM lParam,
                       LRESULT& result);
  // The window is being destroyed: UI Automation lets go of its provider.
  void WindowDestroyed(HWND hwnd);

  // True once a client has asked for a provider (uiautomationcore.dll is loaded).
  bool Active() const { return loaded_; }
  // The provider of a node, made on first use; a new reference (the caller releases it). Null
  // for a null node.
  IRawElementProviderSimple* ProviderFor(AccessibleNode* node);
  // Loads uiautomationcore.dll (once) and returns its functions; entries the system lacks are
  // null. The test programs replace entries to record what the bridge raises.
  uia::Functions& Functions();

  // AccessibilitySink
  void Notify(AccessibleNode& node, const AccessibleEventArgs& args) override;
  void Destroyed(AccessibleNode& node) override;

private:
  ElementProvider* Find(AccessibleNode* node);
  void Raise(AccessibleNode& node, int eventId);
  // Tells listening clients that a boolean property of `node` turned to `now`.
  void RaiseBoolChanged(AccessibleNode& node, int propertyId, bool now);

  uia::Functions functions_;
  bool loadTried_ = false;
  bool loaded_ = false;
  // One provider per node; the bridge holds a reference to each until the node goes.
  std::unordered_map<AccessibleNode*, ElementProvider*> providers_;
};

} // namespace tvx::platform::win32
