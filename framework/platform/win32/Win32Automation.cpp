// The bridge between the framework's accessible nodes and UI Automation: one provider per node,
// made on first use and ended with the node; the answer to WM_GETOBJECT; the framework's
// announcements raised as UI Automation events. The providers, their patterns and text ranges,
// the threads and the Wine workaround are in the Uia*.cpp files beside this one (UiaInternal.h
// lists them).
#include "UiaInternal.h"

#include "SystemLibrary.h"

namespace tvx::platform::win32 {

AutomationBridge::~AutomationBridge() {
  for (auto& [node, provider] : providers_) {
    provider->Disconnect();
    provider->Release();
  }
  EndCallWindow(); // calls from now on answer as gone elements
}

uia::Functions& AutomationBridge::Functions() {
  if (!loadTried_) {
    loadTried_ = true;
    // From the system folder only, never from the program's own, and so are its dependencies.
    HMODULE m = LoadSystemLibrary(L"uiautomationcore.dll");
    if (m) {
      auto get = [m](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(m, name)));
      };
      get(functions_.ReturnRawElementProvider, "UiaReturnRawElementProvider");
      get(functions_.HostProviderFromHwnd, "UiaHostProviderFromHwnd");
      get(functions_.RaiseAutomationEvent, "UiaRaiseAutomationEvent");
      get(functions_.RaisePropertyChanged, "UiaRaiseAutomationPropertyChangedEvent");
      get(functions_.ClientsAreListening, "UiaClientsAreListening");
      get(functions_.DisconnectProvider, "UiaDisconnectProvider");
      get(functions_.GetReservedNotSupportedValue, "UiaGetReservedNotSupportedValue");
      loaded_ = functions_.ReturnRawElementProvider != nullptr;
      if (loaded_) {
        MakeCallWindow();
        KeepMultithreadedApartment();
        KeepInterfacesRegistered();
      }
    }
  }
  return functions_;
}

ElementProvider* AutomationBridge::Find(AccessibleNode* node) {
  auto it = providers_.find(node);
  return it == providers_.end() ? nullptr : it->second;
}

IRawElementProviderSimple* AutomationBridge::ProviderFor(AccessibleNode* node) {
  if (!node) return nullptr;
  ElementProvider* p = Find(node);
  if (!p) {
    p = new ElementProvider(*this, *node); // the bridge's reference
    try {
      providers_.emplace(node, p);
    } catch (...) {
      p->Disconnect();
      p->Release();
      throw;
    }
  }
  p->AddRef();
  return p;
}

bool AutomationBridge::AnswerGetObject(HWND hwnd, AccessibleNode* root, WPARAM wParam,
                                       LPARAM lParam, LRESULT& result) {
  if (static_cast<LONG>(lParam) != uia::kRootObjectId || !root) return false;
  uia::Functions& f = Functions();
  if (!loaded_) return false;
  IRawElementProviderSimple* provider = ProviderFor(root);
  // The core takes its own reference.
  result = f.ReturnRawElementProvider(hwnd, wParam, lParam, provider);
  provider->Release();
  return true;
}

void AutomationBridge::WindowDestroyed(HWND hwnd) {
  if (loaded_) functions_.ReturnRawElementProvider(hwnd, 0, 0, nullptr);
}

void AutomationBridge::Raise(AccessibleNode& node, int eventId) {
  if (!functions_.RaiseAutomationEvent) return;
  if (functions_.ClientsAreListening && !functions_.ClientsAreListening()) return;
  IRawElementProviderSimple* provider = ProviderFor(&node);
  functions_.RaiseAutomationEvent(provider, eventId);
  provider->Release();
}

void AutomationBridge::RaiseBoolChanged(AccessibleNode& node, int propertyId, bool now) {
  if (!functions_.RaisePropertyChanged) return;
  if (functions_.ClientsAreListening && !functions_.ClientsAreListening()) return;
  VARIANT before, after;
  VariantInit(&before);
  VariantInit(&after);
  before.vt = after.vt = VT_BOOL;
  before.boolVal = now ? VARIANT_FALSE : VARIANT_TRUE;
  after.boolVal = now ? VARIANT_TRUE : VARIANT_FALSE;
  IRawElementProviderSimple* provider = ProviderFor(&node);
  functions_.RaisePropertyChanged(provider, propertyId, before, after);
  provider->Release();
}

void AutomationBridge::Notify(AccessibleNode& node, const AccessibleEventArgs& args) {
  if (!loaded_) return;
  switch (args.Event) {
  case AccessibleEvent::FocusChanged:
    if (args.Flag) Raise(node, uia::kAutomationFocusChangedEvent);
    break;
  case AccessibleEvent::TextInserted:
  case AccessibleEvent::TextDeleted:
    Raise(node, uia::kTextChangedEvent);
    break;
  case AccessibleEvent::CaretMoved:
  case AccessibleEvent::SelectionChanged:
    // UI Automation tells caret moves as changes of the (empty) selection.
    Raise(node, uia::kTextSelectionChangedEvent);
    break;
  case AccessibleEvent::RoleChanged:
    // A field that became, or stopped being, a password stays an edit: what changed is
    // IsPassword.
    if (AccessibleRole r = node.Role();
        r == AccessibleRole::Entry || r == AccessibleRole::PasswordEntry)
      RaiseBoolChanged(node, uia::kIsPasswordProperty, r == AccessibleRole::PasswordEntry);
    break;
  default:
    break;
  }
}

void AutomationBridge::Destroyed(AccessibleNode& node) {
  auto it = providers_.find(&node);
  if (it == providers_.end()) return;
  ElementProvider* p = it->second;
  providers_.erase(it);
  p->Disconnect();
  if (loaded_ && functions_.DisconnectProvider)
    functions_.DisconnectProvider(static_cast<IRawElementProviderSimple*>(p));
  p->Release();
}

} // namespace tvx::platform::win32
