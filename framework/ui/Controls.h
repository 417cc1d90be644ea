// The object tree of the framework: objects with a style name and children, controls with
// geometry, alignment, opacity, painting, hit testing and focus, and styled controls that take
// their look from a copy of a style tree.
#pragma once

#include "Persistents.h"
#include "platform/Platform.h"
#include "rtl/Components.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tvx {

class TCommonCustomForm;
class TControl;

// The events of controls and forms; `Sender` is the control or form the event happened to.
// A form class declares its handlers in its class table (ClassBuilder::Method), and a stored
// `OnChange = Edit2Change` binds the event to the handler of that name when the form is read.
using TNotifyEvent = TEvent<TComponent* /*Sender*/>;
// A key pressed while the control has the focus; a handler that sets the key to
// platform::Key::Unknown takes it, and the control does nothing with it.
using TKeyEvent = TEvent<TComponent* /*Sender*/, platform::Key& /*Key*/, uint32_t /*Shift*/>;
const TTypeInfo& NotifyEventType();
const TTypeInfo& KeyEventType();

// A component that can stand in a tree of objects (forms, controls and style elements).
class TTreeObject : public TComponent {
  TVX_DECLARE_CLASS(TTreeObject)
public:
  explicit TTreeObject(TComponent* owner);
  ~TTreeObject() override;

  const std::string& StyleName() const { return styleName_ ? *styleName_ : NoStyleName(); }
  void SetStyleName(const std::string& name);

  TTreeObject* Parent() const { return parent_; }
  void SetParent(TTreeObject* parent);
  const std::vector<TTreeObject*>& Children() const { return children_; }
  int ChildrenCount() const { return static_cast<int>(children_.size()); }
  void AddObject(TTreeObject* child) { InsertObject(ChildrenCount(), child); }
  void InsertObject(int index, TTreeObject* child);
  void RemoveObject(TTreeObject* child);

  // Objects that are not stored are left out when the tree is written (applied style copies).
  bool Stored() const { return stored_; }
  void SetStored(bool v) { stored_ = v; }

  // The form this object stands on (nullptr when it is not on a form).
  TCommonCustomForm* Root() const;

  // This object as a control or as a form, or nullptr: the tree's walks ask it of every object
  // they pass, and a virtual call answers it without a dynamic_cast's search of the classes.
  virtual TControl* AsControl() { return nullptr; }
  const TControl* AsControl() const { return const_cast<TTreeObject*>(this)->AsControl(); }
  virtual TCommonCustomForm* AsForm() { return nullptr; }
  const TCommonCustomForm* AsForm() const { return const_cast<TTreeObject*>(this)->AsForm(); }

  // A deep copy made by writing the object to a stream and reading it back; the copy has no
  // owner and no parent.
  TTreeObject* Clone() const;

  // Announces a change of `trigger` ("IsFocused", ...) of `instance` to this object and its
  // descendants.
  virtual void StartTriggerAnimation(TTreeObject* instance, const std::string& trigger);
  // The Boolean state a trigger names; false for objects that have no such state.
  virtual bool GetTriggerState(const std::string& trigger) const { return false; }

  // TComponent: parent handling for readers and writers.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return parent_; }
  void SetParentComponent(TComponent* parent) override;
  void SetChildOrder(TComponent* child, int order) override;
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override;
  void Loaded() override;

protected:
  virtual void ChildrenChanged() {}
  // Called when this object or an ancestor moved to another parent (or left the tree).
  virtual void ParentChanged() {}
  void NotifyParentChanged();

private:
  static const std::string& NoStyleName();
  // Most objects of a tree never have a style name; they hold a null pointer, not a string.
  std::unique_ptr<std::string> styleName_;
  TTreeObject* parent_ = nullptr;
  std::vector<TTreeObject*> children_;
  bool stored_ = true;
  bool styleNameAnnounced_ = false;
};

// The object as a control, or nullptr (also for no object).
inline TControl* ControlOf(TTreeObject* o) {
  return o ? o->AsControl() : nullptr;
}
inline const TControl* ControlOf(const TTreeObject* o) {
  return o ? o->AsControl() : nullptr;
}

enum class TAlignLayout {
  None,
  Top,
  Left,
  Right,
  Bottom,
  MostTop,
  MostBottom,
  MostLeft,
  MostRight,
  Client,
  Contents,
  Center,
  VertCenter,
  HorzCenter,
  Horizontal,
  Vertical,
  Scale,
  Fit,
  FitLeft,
  FitRight
};
const TTypeInfo& AlignLayoutType();

// The edges of its parent a control keeps its distance to when the parent is resized, as bits of
// the set TAnchors. Anchored left and right (or top and bottom) it stretches; anchored to
// neither side of an axis it keeps its place relative to the parent's middle.
enum TAnchorKind : uint32_t {
  akLeft = 1u << 0,
  akTop = 1u << 1,
  akRight = 1u << 2,
  akBottom = 1u << 3
};
inline constexpr uint32_t kDefaultAnchors = akLeft | akTop;
const TTypeInfo& AnchorsType();

// Switches off the announcement of focus changes to style elements for the whole application.
extern bool GlobalDisableFocusEffect;

enum class TCursor { Default, Arrow, IBeam };
const TTypeInfo& CursorType();

class TControl : public TTreeObject {
  TVX_DECLARE_CLASS(TControl)
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TControl* AsControl() override { return this; }

  // Published state.
  TAlignLayout Align() const { return align_; }
  void SetAlign(TAlignLayout a);
  // A set of TAnchorKind bits; [akLeft, akTop] by default.
  uint32_t Anchors() const { return anchors_; }
  void SetAnchors(uint32_t a);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c) { cursor_ = c; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool HitTest() const { return hitTest_; }
  void SetHitTest(bool v) { hitTest_ = v; }
  bool Locked() const { return locked_; }
  void SetLocked(bool v) { locked_ = v; }
  // While set, the control's focus changes are not announced to its style's elements.
  bool DisableFocusEffect() const { return disableFocusEffect_; }
  // The size the control takes while Size.PlatformDefault is set; nullopt: its kind has none.
  virtual std::optional<TSizeF> PlatformDefaultSize() const { return std::nullopt; }
  void SetDisableFocusEffect(bool v) { disableFocusEffect_ = v; }
  // Margins, padding and the touch manager are made when first asked for: most controls never
  // have them set, and a control without them is quicker to make and free.
  TBounds* Margins() const;
  void SetMargins(TBounds* b);
  TBounds* Padding() const;
  void SetPadding(TBounds* b);
  float Opacity() const { return opacity_; }
  void SetOpacity(float v);
  TPosition* Position() const { return &position_; }
  void SetPosition(TPosition* p);
  TControlSize* Size() const { return &size_; }
  void SetSize(TControlSize* s);
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int v) { tabOrder_ = v; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v) { tabStop_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TTouchManager* Touch() const;
  void SetTouch(TTouchManager* t);

  // Geometry (logical pixels).
  float Width() const { return size_.Width(); }
  float Height() const { return size_.Height(); }
  TRectF LocalRect() const { return {0, 0, Width(), Height()}; }
  TRectF BoundsRect() const; // in the parent's coordinates
  void SetBounds(float x, float y, float w, float h);
  TPointF LocalToAbsolute(TPointF p) const;
  TPointF AbsoluteToLocal(TPointF p) const;
  TRectF AbsoluteRect() const;
  float AbsoluteOpacity() const;
  // Device pixels per logical pixel of the form this control is on (1 when none).
  float Scale() const;

  // Focus.
  virtual bool CanFocus() const { return canFocus_; }
  void SetCanFocus(bool v) { canFocus_ = v; }
  // Whether a press this control takes gives the focus to its nearest focusable parent
  // (layouts do: a layout that takes hits stands for the control it arranges).
  virtual bool PassesFocusToParent() const { return false; }
  // The control a press on this one focuses: itself when it can take the focus; when it
  // passes the focus on, its nearest visible, enabled ancestor that can; else none.
  TControl* PressFocusTarget();
  bool IsFocused() const;
  void SetFocus();
  virtual void DoEnter();
  virtual void DoExit();
  // A left press and release on the control (the release inside it): OnClick.
  virtual void Click();
  // Events (published by the classes they belong to: OnClick by every control, OnEnter and
  // OnExit by the controls that take the focus).
  TNotifyEvent OnClick;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  bool GetTriggerState(const std::string& trigger) const override;

  // Painting: the control, then its child controls in order, each with all its descendants,
  // then the paint handler its owner set (SetOnPainting), then AfterPaint.
  void PaintTree(platform::Canvas& canvas, float parentOpacity);
  // Called before the control paints (styled controls apply their style here).
  virtual void BeforePaint() {}
  virtual void Paint(platform::Canvas& canvas, float opacity) {}
  virtual void AfterPaint(platform::Canvas& canvas, float opacity) {}
  using PaintHandler =
      std::function<void(TControl& sender, platform::Canvas& canvas, float opacity)>;
  void SetOnPainting(PaintHandler handler);
  void Repaint();

  // The topmost visible, enabled control with HitTest under `p` (this control's coordinates):
  // children first, the last child first, then the control itself.
  TControl* ObjectAtPoint(TPointF p);

  // Input, in this control's coordinates.
  virtual void MouseDown(platform::MouseButton button, uint32_t shift, TPointF p, int clicks) {}
  virtual void MouseMove(uint32_t shift, TPointF p) {}
  virtual void MouseUp(platform::MouseButton button, uint32_t shift, TPointF p) {}
  // Returns true when the key was handled.
  virtual bool KeyDown(platform::Key key, uint32_t shift) { return false; }
  virtual bool TextInput(const std::string& utf8) { return false; }
  // Text input through an input method. A control that takes text (an edit field) answers
  // true: while it has the focus the form keeps the window's text input on.
  virtual bool TakesTextInput() const { return false; }
  // The input method's composition changed (platform::Event::Composition): its text (empty:
  // the composition ended), its cursor and the segment being converted, in characters.
  virtual void CompositionInput(const std::string& utf8, int cursor, int segStart, int segLength) {}
  // The focus leaves the control, or its window stops being active, while a composition may be
  // under way: the control ends it (see the edit field for the rule).
  virtual void EndComposition() {}
  // Where the input method's windows go: the caret, in this control's coordinates.
  virtual TRectF TextInputCaret() { return {}; }
  // The answer to a clipboard request the control made through its form
  // (TCommonCustomForm::RequestClipboard).
  virtual void ClipboardAnswered(const platform::Event& answer) {}
  virtual void Gesture(platform::GestureKind kind, platform::GesturePhase phase, TPointF p) {}
  // The desktop's settings (platform::Platform::Settings) changed; called on every control of
  // each form.
  virtual void DesktopSettingsChanged() {}
  // The focused control's form became active or inactive.
  virtual void FormActiveChanged() {}

  // Lays out the child controls by their Align within this control. While the control is being
  // read the layout waits for Loaded, so that reading many children costs one layout, not one
  // per child.
  virtual void Realign();
  void Loaded() override;
  // Lays out `children` (the controls among them) in `area` (the parent's rectangle less its
  // padding; `whole` is the parent's whole rectangle): first the anchored and scaled controls
  // follow the parent's change of size from `oldSize` to `newSize` (an empty oldSize: the first
  // layout, nothing to follow), then the edges (the Most ones first, then the others, in child
  // order), then the fills and centred places in what the edges leave. A form lays out its
  // controls by the same rule in its client area.
  static void LayOut(const std::vector<TTreeObject*>& children, TRectF area, const TRectF& whole,
                     TSizeF oldSize, TSizeF newSize);

  // Assistive technology. An exposed control has an accessible node; one that is not (a style
  // element, a layout) is transparent, its exposed descendants standing in its place.
  virtual bool AccessibleExposed() const { return CanFocus(); }
  virtual platform::AccessibleRole AccessibleRole() const {
    return platform::AccessibleRole::Panel;
  }
  virtual std::string AccessibleName() const { return {}; }
  virtual uint32_t AccessibleStates() const;
  // The control's node, made on first use; null when the control is not exposed.
  platform::AccessibleNode* Accessible();
  // The node if it was made (announcements go only to nodes a bridge may know).
  platform::AccessibleNode* AccessibleIfMade() const { return accessible_.get(); }

protected:
  virtual std::unique_ptr<platform::AccessibleNode> CreateAccessible();
  // Tells the bridge the node goes, and frees it.
  void DestroyAccessible();
  virtual void Resized() {}
  void ParentChanged() override;
  void ChildrenChanged() override { Realign(); }
  // Class defaults that the writer compares with.
  bool hitTestDefault_ = true;

private:
  void GeometryChanged();
  // The parent (a control or the form) lays its children out again.
  void RealignParent();
  static void AlignChild(TControl& child, TRectF& area, const TRectF& whole);
  // Follows the parent's change of size by the control's anchors (or, with Align Scale, in
  // proportion).
  void FollowParentResize(TSizeF oldSize, TSizeF newSize);

  TAlignLayout align_ = TAlignLayout::None;
  uint32_t anchors_ = kDefaultAnchors;
  TSizeF lastLayoutSize_{}; // this control's size at its last layout of its children
  TCursor cursor_ = TCursor::Default;
  bool enabled_ = true;
  bool hitTest_ = true;
  bool locked_ = false;
  bool disableFocusEffect_ = false;
  bool visible_ = true;
  bool tabStop_ = true;
  bool canFocus_ = false;
  bool realigning_ = false;
  bool realignPending_ = false;
  float opacity_ = 1;
  int tabOrder_ = -1;
  mutable std::unique_ptr<TBounds> margins_;
  mutable std::unique_ptr<TBounds> padding_;
  // Held in the control itself: every control has them, and making and freeing them apart
  // cost two heap blocks per control.
  mutable TPosition position_;
  mutable TControlSize size_;
  mutable std::unique_ptr<TTouchManager> touch_;
  std::unique_ptr<platform::AccessibleNode> accessible_;
  // Few controls have a paint handler; the others hold a null pointer, not an empty function.
  std::unique_ptr<PaintHandler> onPainting_;
  TRectF lastBounds_;
};

// A control whose look is a copy of a style tree found by its StyleLookup.
class TStyledControl : public TControl {
  TVX_DECLARE_CLASS(TStyledControl)
public:
  explicit TStyledControl(TComponent* owner);
  ~TStyledControl() override;

  const std::string& StyleLookup() const { return styleLookup_; }
  void SetStyleLookup(const std::string& v);

  // Finds and applies the style when it is not applied yet.
  void ApplyStyleLookup();
  // Frees the applied copy; the next need applies a new one.
  void NeedStyleLookup();
  TControl* ResourceLink() const { return resourceLink_; }
  // The default style name of a class: the class name without "T" (or without "TCustom"
  // where it contains it), followed by "style", in lower case.
  static std::string DefaultStyleName(const std::string& className);
  // The names to try after StyleLookup: this class's default name, then its parent class's.
  std::vector<std::string> DefaultStyleLookupNames() const;

  // Looks a named element up in the applied copy (any depth, not inside nested styled controls),
  // comparing names without regard to case.
  TTreeObject* FindStyleResource(const std::string& name) const;
  template <class T> T* FindStyleResourceAs(const std::string& name) const {
    return dynamic_cast<T*>(FindStyleResource(name));
  }

  void DoEnter() override;
  void DoExit() override;
  void BeforePaint() override { ApplyStyleLookup(); }

protected:
  // Tells the applied copy's elements that the focus changed, unless focus effects are off for
  // this control or for the whole application.
  void AnnounceFocusChange();
  // Take settings from the named elements of the applied copy; undo on free.
  virtual void ApplyStyle() {}
  virtual void FreeStyle() {}
  bool StyleApplied() const { return resourceLink_ != nullptr; }
  void Notification(TComponent* component, TOperation operation) override;

private:
  static TTreeObject* FindIn(const TTreeObject& parent, const std::string& name);
  std::string styleLookup_;
  TControl* resourceLink_ = nullptr;
  bool applying_ = false;
};

} // namespace tvx
