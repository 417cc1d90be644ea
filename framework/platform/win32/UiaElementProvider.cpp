// The element provider: one COM object per accessible node, its properties and its place in the
// tree. The form is the fragment root of its window (the window's own host provider adds what
// the system knows of it), its controls are fragments below it. A node with text adds the
// Value and Text patterns (UiaTextPatterns.cpp).
#include "UiaInternal.h"

namespace tvx::platform::win32 {

namespace {

// The control type UI Automation shows for a role. The switch has no default: Application and
// Panel break to the pane below, and so does a value no case names. Both kinds of entry are edit
// controls; kIsPasswordProperty in GetPropertyValue tells them apart.
int ControlTypeOf(AccessibleRole role) {
  switch (role) {
  case AccessibleRole::Frame:
  case AccessibleRole::Dialog:
    return uia::kWindowControl;
  case AccessibleRole::Entry:
  case AccessibleRole::PasswordEntry:
    return uia::kEditControl;
  case AccessibleRole::Menu:
    return uia::kMenuControl;
  case AccessibleRole::MenuItem:
    return uia::kMenuItemControl;
  case AccessibleRole::Separator:
    return uia::kSeparatorControl;
  case AccessibleRole::Label:
    return uia::kTextControl;
  case AccessibleRole::Application:
  case AccessibleRole::Panel:
    break;
  }
  return uia::kPaneControl;
}

// Counts up for the whole process, so two providers never share a number until it wraps. The
// number belongs to the provider and not to the node: a second provider made for the same node
// would report another runtime id.
std::atomic<int> nextRuntimeId{1};

} // namespace

// Both pointers start non-null, being taken from references. The methods that go through Guard
// still test node_ inside it and answer kElementNotAvailable once it is null, as a client may hold
// a provider longer than its node lives.
ElementProvider::ElementProvider(AutomationBridge& bridge, AccessibleNode& node)
    : bridge_(&bridge), node_(&node), runtimeId_(nextRuntimeId++) {}

// What is offered depends on the node: the fragment root only for a form, the Value and Text
// interfaces only for a node with text. The conditions match those of GetPatternProvider, so both
// ways to a pattern agree.
HRESULT STDMETHODCALLTYPE ElementProvider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool text = false;
  // An exception must not leave a COM method. If the node throws, text stays false and the plain
  // provider interfaces are still answered.
  try {
    text = node_ && node_->Text();
  } catch (...) {
    // A node that fails offers none of a text field's patterns.
  }
  // The class has IUnknown as a base several times over, at different addresses. COM tells objects
  // apart by their IUnknown pointer, so that question must always get the same one, here the one
  // inside IRawElementProviderSimple.
  if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple)
    *out = static_cast<IRawElementProviderSimple*>(this);
  else if (iid == IID_IRawElementProviderFragment)
    *out = static_cast<IRawElementProviderFragment*>(this);
  else if (iid == IID_IRawElementProviderFragmentRoot && IsRoot())
    *out = static_cast<IRawElementProviderFragmentRoot*>(this);
  else if (iid == uia::IID_IValueProvider && text)
    *out = static_cast<uia::IValueProvider*>(this);
  else if ((iid == uia::IID_ITextProvider || iid == uia::IID_ITextProvider2) && text)
    *out = static_cast<uia::ITextProvider2*>(this);
  else
    return E_NOINTERFACE;
  // Reached only when an interface matched; the caller owns this reference.
  AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ElementProvider::get_ProviderOptions(ProviderOptions* out) {
  if (!out) return E_POINTER;
  // No COM threading asked for: calls from other threads are sent to the window's thread
  // here (see Guard), as the core does itself for a provider of a window.
  *out = ProviderOptions_ServerSideProvider;
  return S_OK;
}

// A pattern the node does not have is no error: the answer is S_OK with a null pointer.
HRESULT STDMETHODCALLTYPE ElementProvider::GetPatternProvider(PATTERNID id, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    if (!node_->Text()) return S_OK;
    if (id == uia::kValuePattern)
      *out = static_cast<uia::IValueProvider*>(this);
    else if (id == uia::kTextPattern || id == uia::kTextPattern2)
      *out = static_cast<uia::ITextProvider2*>(this);
    // The patterns are interfaces of this same object, so the reference a client holds on a
    // pattern keeps the whole provider alive.
    if (*out) AddRef();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::GetPropertyValue(PROPERTYID id, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out); // VT_EMPTY: not supported here, UI Automation's default applies
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    uint32_t states = node_->States();
    AccessibleText* text = node_->Text();
    switch (id) {
    case uia::kControlTypeProperty:
      out->vt = VT_I4;
      out->lVal = ControlTypeOf(node_->Role());
      break;
    case uia::kNameProperty: {
      std::string name = node_->Name();
      // An unnamed node leaves the variant VT_EMPTY instead of giving an empty string.
      if (!name.empty()) {
        // The string is set before the type: if making it throws, the variant is still VT_EMPTY
        // and clearing it frees nothing.
        out->bstrVal = MakeBstr(Widen(name));
        out->vt = VT_BSTR;
      }
      break;
    }
    case uia::kHasKeyboardFocusProperty:
      SetBool(out, (states & asFocused) != 0);
      break;
    case uia::kIsKeyboardFocusableProperty:
      SetBool(out, (states & asFocusable) != 0);
      break;
    case uia::kIsEnabledProperty:
      SetBool(out, (states & asEnabled) != 0);
      break;
    // Roles other than the two entries leave the variant VT_EMPTY.
    case uia::kIsPasswordProperty:
      // A password entry is an edit whose text a client reads as bullets.
      if (AccessibleRole r = node_->Role();
          r == AccessibleRole::Entry || r == AccessibleRole::PasswordEntry)
        SetBool(out, r == AccessibleRole::PasswordEntry);
      break;
    // One test answers for both patterns, since GetPatternProvider offers either both or neither.
    case uia::kIsValuePatternAvailableProperty:
    case uia::kIsTextPatternAvailableProperty:
      SetBool(out, text != nullptr);
      break;
    case uia::kValueValueProperty:
      // Unlike an empty name, an empty text is still given as a VT_BSTR: the field has a value,
      // and it is empty.
      if (text) {
        out->bstrVal = MakeBstr(Widen(text->Text()));
        out->vt = VT_BSTR;
      }
      break;
    case uia::kValueIsReadOnlyProperty:
      if (text) SetBool(out, ReadOnly());
      break;
    default:
      break;
    }
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE
ElementProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    // The form stands for its window: the window's own provider adds what the system knows
    // of it (process, native handle, window pattern).
    HWND hwnd = Hwnd();
    // A control below the form has no window of its own to name, so it answers S_OK with null.
    if (!IsRoot() || !hwnd || !bridge_) return S_OK;
    // The pointer is null where the library's function was not found; the form then goes without a
    // host provider.
    auto host = bridge_->Functions().HostProviderFromHwnd;
    return host ? host(hwnd, out) : S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::Navigate(NavigateDirection direction,
                                                    IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    AccessibleNode* target = nullptr;
    // With no parent for the root, the parent and sibling directions below all end in null for it.
    AccessibleNode* parent = IsRoot() ? nullptr : node_->Parent();
    switch (direction) {
    case NavigateDirection_Parent:
      target = parent; // the root's parent is the window's: UI Automation knows it
      break;
    case NavigateDirection_FirstChild:
      if (node_->ChildCount() > 0) target = node_->Child(0);
      break;
    case NavigateDirection_LastChild:
      if (int n = node_->ChildCount(); n > 0) target = node_->Child(n - 1);
      break;
    case NavigateDirection_NextSibling:
    case NavigateDirection_PreviousSibling:
      if (parent) {
        int n = parent->ChildCount();
        // A node does not know its own position, so it is searched for among the parent's
        // children. For the last of three, i is 2: next gives j = 3, out of range, and target
        // stays null; previous gives j = 1.
        for (int i = 0; i < n; ++i) {
          if (parent->Child(i) != node_) continue;
          int j = direction == NavigateDirection_NextSibling ? i + 1 : i - 1;
          if (j >= 0 && j < n) target = parent->Child(j);
          break;
        }
      }
      break;
    }
    // No neighbour that way is S_OK with null, which ends a client's walk.
    if (target) *out = Fragment(target);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::GetRuntimeId(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    if (IsRoot()) return S_OK; // the window's host provider gives the root's id
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, 2);
    if (!sa) return E_OUTOFMEMORY;
    // The leading kAppendRuntimeId has UI Automation put the window's own id in front, so
    // runtimeId_ only has to be unique inside the window.
    int values[2] = {uia::kAppendRuntimeId, runtimeId_};
    for (LONG i = 0; i < 2; ++i)
      SafeArrayPutElement(sa, &i, &values[i]);
    *out = sa;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::get_BoundingRectangle(UiaRect* out) {
  if (!out) return E_POINTER;
  *out = {};
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    if (IsRoot()) return S_OK; // the window's rectangle, from its host provider
    TRectF r = node_->ScreenBounds();
    // UiaRect holds a width and a height, not the right and bottom edges: a node from (10, 20) to
    // (110, 50) gives {10, 20, 100, 30}. An empty one stays all zero.
    if (!r.IsEmpty()) *out = {r.Left, r.Top, r.Width(), r.Height()};
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // No other window's provider is hosted in this tree, so a living node answers S_OK with a null
  // array.
  return Guard([&] { return node_ ? S_OK : uia::kElementNotAvailable; });
}

HRESULT STDMETHODCALLTYPE ElementProvider::SetFocus() {
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    // A node that refuses the focus is reported as an invalid operation, so the client does not
    // take the call for done.
    return node_->GrabFocus() ? S_OK : uia::kInvalidOperation;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    // The root is taken from the host window, not by climbing the parents, so the depth of the
    // node does not matter.
    AccessibleNode* root = node_->HostWindow() ? node_->HostWindow()->Accessible : nullptr;
    if (!root || !bridge_) return S_OK;
    IRawElementProviderSimple* simple = bridge_->ProviderFor(root);
    HRESULT hr =
        simple->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(out));
    // ProviderFor gave a reference of its own and QueryInterface added another for the caller;
    // only the first is dropped here.
    simple->Release();
    return SUCCEEDED(hr) ? S_OK : hr;
  });
}

HRESULT STDMETHODCALLTYPE
ElementProvider::ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    TPointF p{static_cast<float>(x), static_cast<float>(y)};
    AccessibleNode* hit = node_;
    // Each round goes one level down, into the last child that contains the point, and the loop
    // stops at a node none of whose children do. It never turns back to a sibling lower in the
    // order. The starting node's own bounds are not tested, so a point outside every child returns
    // the form itself.
    for (bool deeper = true; deeper;) {
      deeper = false;
      for (int i = hit->ChildCount() - 1; i >= 0; --i) { // the topmost child first
        AccessibleNode* child = hit->Child(i);
        if (child && child->ScreenBounds().Contains(p)) {
          hit = child;
          deeper = true;
          break;
        }
      }
    }
    *out = Fragment(hit);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ElementProvider::GetFocus(IRawElementProviderFragment** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&] {
    if (!node_) return uia::kElementNotAvailable;
    // Null while the focus is on the form itself (or elsewhere).
    if (AccessibleNode* focused = FindFocused(node_); focused && focused != node_)
      *out = Fragment(focused);
    return S_OK;
  });
}

// Null when the node is gone, has no host window or sits in one that is not a Win32Window; the
// cast copes with a null pointer too.
HWND ElementProvider::Hwnd() const {
  auto* window = node_ ? dynamic_cast<Win32Window*>(node_->HostWindow()) : nullptr;
  return window ? window->Handle() : nullptr;
}

// Passes the reference from ProviderFor on to the caller, so no AddRef belongs here. The way down
// to ElementProvider holds only while the bridge hands out no other class. It takes two casts
// because the two interfaces are separate bases with different addresses.
IRawElementProviderFragment* ElementProvider::Fragment(AccessibleNode* node) {
  if (!bridge_) return nullptr;
  IRawElementProviderSimple* simple = bridge_->ProviderFor(node);
  if (!simple) return nullptr;
  return static_cast<IRawElementProviderFragment*>(static_cast<ElementProvider*>(simple));
}

// Looks at the node itself first, then depth first through its children in order; the first one
// marked focused wins. The node passed in must not be null, while null children are skipped.
AccessibleNode* ElementProvider::FindFocused(AccessibleNode* node) {
  if (node->States() & asFocused) return node;
  for (int i = 0, n = node->ChildCount(); i < n; ++i)
    if (AccessibleNode* child = node->Child(i))
      if (AccessibleNode* found = FindFocused(child)) return found;
  return nullptr;
}

} // namespace tvx::platform::win32
