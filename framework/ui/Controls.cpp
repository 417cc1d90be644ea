/*
 * Implements the tree of visual objects and the controls built on it: parent and child links,
 * geometry, layout, painting, hit testing, focus and styling. A change to a control's position or
 * size runs a callback that invalidates its old and new places; a size change also lays out its
 * children again, and their own size changes carry this down the tree. Painting and hit testing
 * walk the same child lists, in opposite directions. Styled controls clone a style tree supplied
 * by one shared resolver and insert the copy as their bottom child. Much of the code finds its
 * form through Root and does without one when the control is not on a form.
 */
#include "Controls.h"

#include "Accessible.h"
#include "Forms.h"
#include "StyleResolver.h"
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "streams/Reader.h"
#include "streams/Writer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tvx {

namespace {
// Shared by the whole tree code and tested before each use. While it is null, style names go
// unannounced and ApplyStyleLookup leaves a control without a style copy.
IStyleResolver* gResolver = nullptr;
} // namespace

// Only stores the pointer: ownership stays with the caller, and style copies already made from an
// earlier resolver stay in place.
void SetStyleResolver(IStyleResolver* resolver) {
  gResolver = resolver;
}
IStyleResolver* GetStyleResolver() {
  return gResolver;
}

// ---------------------------------------------------------------------------------------------
// TTreeObject

TVX_BEGIN_CLASS(TTreeObject, TComponent)
    .Str("StyleName", &TTreeObject::StyleName, &TTreeObject::SetStyleName);
TVX_END_CLASS;

// A new object has no parent; an owner alone does not place it in the tree.
TTreeObject::TTreeObject(TComponent* owner) : TComponent(owner) {}

// Takes the subtree apart from the back. The resolver hears of the destruction only if this object
// was announced to it earlier, so the two calls stay paired.
TTreeObject::~TTreeObject() {
  if (styleNameAnnounced_ && gResolver) gResolver->StyleObjectDestroyed(*this);
  // Children without an owner (or owned by this object) go with their parent; children owned by
  // someone else are only detached.
  DropNameIndex();
  // The list is read afresh on each pass, so a child's destructor or callback may change it
  // without leaving a stale iterator behind.
  while (!children_.empty()) {
    TTreeObject* child = children_.back();
    children_.pop_back();
    // Cleared before the delete; otherwise the child's destructor would call RemoveObject on this
    // half-destroyed parent.
    child->parent_ = nullptr;
    if (!child->Owner() || child->Owner() == this)
      delete child;
    else
      child->NotifyParentChanged();
  }
  if (parent_) parent_->RemoveObject(this);
}

// Gives callers that need a reference an empty string that outlives the objects.
const std::string& TTreeObject::NoStyleName() {
  static const std::string none;
  return none;
}

// An announcement made under the old name is withdrawn before the name changes, so the resolver
// still sees the old name in that call. A new name is announced only while loading; one set later
// at run time is stored without telling the resolver.
void TTreeObject::SetStyleName(const std::string& name) {
  if (name == StyleName()) return;
  if (styleNameAnnounced_ && gResolver) {
    gResolver->StyleObjectDestroyed(*this);
    styleNameAnnounced_ = false;
  }
  // An empty name is kept as a null pointer, so unnamed objects carry no string.
  styleName_ = name.empty() ? nullptr : std::make_unique<std::string>(name);
  // Every stored object with a style name joins the framework's pool when it is read.
  if (IsLoading() && !name.empty() && gResolver) {
    gResolver->StyleNameAssigned(*this);
    styleNameAnnounced_ = true;
  }
}

// Moving to a parent goes through AddObject and leaving goes through RemoveObject, so the child
// list and parent_ change together.
void TTreeObject::SetParent(TTreeObject* parent) {
  if (parent == parent_) return;
  if (parent)
    parent->AddObject(this);
  else if (parent_)
    parent_->RemoveObject(this);
}

// Inserts a child or moves one that is already here. A null child and the object itself are
// ignored. The child leaves its former list first, so it is in one list at a time.
void TTreeObject::InsertObject(int index, TTreeObject* child) {
  if (!child || child == this) return;
  if (child->parent_ == this) {
    auto it = std::find(children_.begin(), children_.end(), child);
    children_.erase(it);
  } else if (child->parent_) {
    child->parent_->RemoveObject(child);
  }
  // Clamped after the removal above, so the index refers to the list without the child. With
  // children A, B, C, moving A to index 2 first leaves B, C and then gives B, C, A. An index of 99
  // or -1 means the end or the front.
  index = std::clamp(index, 0, ChildrenCount());
  children_.insert(children_.begin() + index, child);
  child->parent_ = this;
  child->NotifyParentChanged();
  ChildrenChanged();
}

void TTreeObject::RemoveObject(TTreeObject* child) {
  // Searched from the back, where the most recently added children are freed from.
  auto it = std::find(children_.rbegin(), children_.rend(), child);
  if (it == children_.rend()) return;
  // A reverse iterator's base() points one element further on, so it takes next(it).base() to
  // erase the element that was found.
  children_.erase(std::next(it).base());
  child->parent_ = nullptr;
  child->NotifyParentChanged();
  if (!IsDestroying()) ChildrenChanged();
}

// Goes through the whole subtree, because moving one object can give all its descendants a
// different form and a different absolute place.
void TTreeObject::NotifyParentChanged() {
  ParentChanged();
  for (TTreeObject* c : children_)
    c->NotifyParentChanged();
}

// The nearest form, counting this object itself; null for a tree that is not on a form.
TCommonCustomForm* TTreeObject::Root() const {
  for (const TTreeObject* o = this; o; o = o->parent_)
    if (const TCommonCustomForm* f = o->AsForm()) return const_cast<TCommonCustomForm*>(f);
  return nullptr;
}

// Copies by writing the object to bytes and reading them back, so the copy has what streaming
// stores: children marked as not stored are missing from it. It is read without an owner, and the
// caller must delete it or give it a parent.
TTreeObject* TTreeObject::Clone() const {
  std::vector<uint8_t> bytes = WriteComponentToBytes(const_cast<TTreeObject*>(this));
  TComponent* copy = ReadComponentFromBytes(bytes, nullptr);
  auto* obj = dynamic_cast<TTreeObject*>(copy);
  if (!obj) {
    // The object read back is not a tree object; it is freed here because nothing else holds it.
    delete copy;
    throw EReadError(msg::InvalidStreamFormat);
  }
  return obj;
}

// Only passes the trigger down the subtree; an object that reacts to it does so in its own
// override.
void TTreeObject::StartTriggerAnimation(TTreeObject* instance, const std::string& trigger) {
  // Copy: a handler may change the tree.
  std::vector<TTreeObject*> kids = children_;
  for (TTreeObject* c : kids)
    c->StartTriggerAnimation(instance, trigger);
}

void TTreeObject::SetParentComponent(TComponent* parent) {
  if (auto* p = ClassCast<TTreeObject>(parent)) SetParent(p);
}

// Ignored unless the component is already a child of this object; the reorder itself is
// InsertObject's move within one parent.
void TTreeObject::SetChildOrder(TComponent* child, int order) {
  if (auto* c = ClassCast<TTreeObject>(child); c && c->parent_ == this) InsertObject(order, c);
}

// Children whose Stored flag is off are left out. That is how a style copy stays out of a saved
// form.
void TTreeObject::GetChildren(const std::function<void(TComponent*)>& proc,
                              TComponent* root) const {
  for (TTreeObject* c : children_)
    if (c->Stored()) proc(c);
}

void TTreeObject::Loaded() {
  TComponent::Loaded();
}

// ---------------------------------------------------------------------------------------------
// TControl

const TTypeInfo& AlignLayoutType() {
  // Built on the first call, so code running during static initialisation also gets a finished
  // object.
  static const TTypeInfo t =
      MakeEnum("TAlignLayout", {"None",     "Top",        "Left",       "Right",      "Bottom",
                                "MostTop",  "MostBottom", "MostLeft",   "MostRight",  "Client",
                                "Contents", "Center",     "VertCenter", "HorzCenter", "Horizontal",
                                "Vertical", "Scale",      "Fit",        "FitLeft",    "FitRight"});
  return t;
}

const TTypeInfo& AnchorsType() {
  // Static as well, because the set type is given this element type's address.
  static const TTypeInfo elem = MakeEnum("TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"});
  static const TTypeInfo set = MakeSet("TAnchors", &elem);
  return set;
}

const TTypeInfo& NotifyEventType() {
  static const TTypeInfo t = MakeMethodType("TNotifyEvent");
  return t;
}
const TTypeInfo& KeyEventType() {
  static const TTypeInfo t = MakeMethodType("TKeyEvent");
  return t;
}

const TTypeInfo& CursorType() {
  static const TTypeInfo t = MakeEnum("TCursor", {"crDefault", "crArrow", "crIBeam"});
  return t;
}

bool GlobalDisableFocusEffect = false;

// Each StoredIf belongs to the property just before it. HitTest is compared with the control's own
// hitTestDefault_ because the default can differ between controls, and a negative TabOrder counts
// as not set.
TVX_BEGIN_CLASS(TControl, TTreeObject)
    .Ord("Align", &TControl::Align, &TControl::SetAlign, AlignLayoutType(), 0)
    .Ord("Anchors", &TControl::Anchors, &TControl::SetAnchors, AnchorsType(), kDefaultAnchors)
    .Ord("Cursor", &TControl::Cursor, &TControl::SetCursor, CursorType(), 0)
    .Bool("DisableFocusEffect", &TControl::DisableFocusEffect, &TControl::SetDisableFocusEffect,
          false)
    .Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true)
    .Bool("Locked", &TControl::Locked, &TControl::SetLocked, false)
    .Bool("HitTest", &TControl::HitTest, &TControl::SetHitTest)
    .StoredIf([](const TControl& c) { return c.HitTest() != c.hitTestDefault_; })
    .Obj("Margins", &TControl::Margins, &TControl::SetMargins, BoundsType())
    .Float("Opacity", &TControl::Opacity, &TControl::SetOpacity, types::Single)
    .StoredIf([](const TControl& c) { return c.Opacity() != 1; })
    .Obj("Padding", &TControl::Padding, &TControl::SetPadding, BoundsType())
    .Obj("Position", &TControl::Position, &TControl::SetPosition, PositionType())
    .Obj("Size", &TControl::Size, &TControl::SetSize, ControlSizeType())
    .Ord("TabOrder", &TControl::TabOrder, &TControl::SetTabOrder, types::Integer)
    .StoredIf([](const TControl& c) { return c.TabOrder() >= 0; })
    .Bool("TabStop", &TControl::TabStop, &TControl::SetTabStop, true)
    .Obj("Touch", &TControl::Touch, &TControl::SetTouch, TouchManagerType())
    .Bool("Visible", &TControl::Visible, &TControl::SetVisible, true)
    .Event("OnClick", &TControl::OnClick, NotifyEventType());
TVX_END_CLASS;

TControl::TControl(TComponent* owner) : TTreeObject(owner) {
  // Both callbacks capture this, which works because position_ and size_ are members and live no
  // longer than the control. A move only needs repainting, while a new size also changes the room
  // the children have.
  position_.OnChange = [this] { GeometryChanged(); };
  size_.OnChange = [this] {
    // With PlatformDefault the control takes the platform's size for its kind, where it has one.
    if (size_.PlatformDefault())
      if (auto s = PlatformDefaultSize()) size_.SetSize(*s);
    GeometryChanged();
    Resized();
    Realign();
  };
}

// Runs before the base destructor cuts the parent link, so Root can still find the form and the
// form can be told. The destroying state is set first; it stops Accessible from making a new node
// and Realign from laying out.
TControl::~TControl() {
  if (!IsDestroying()) SetState(csDestroying);
  DestroyAccessible();
  if (TCommonCustomForm* f = Root()) f->ControlDestroying(this);
}

// Computed afresh on each call from the control, its ancestors and its form. Visible reports the
// control's own flag, while showing needs the whole chain: a visible button on a hidden panel has
// asVisible but not asShowing.
uint32_t TControl::AccessibleStates() const {
  using namespace platform;
  uint32_t s = 0;
  TCommonCustomForm* f = Root();
  if (Enabled()) s |= asEnabled;
  if (Visible()) s |= asVisible;
  // Showing: this control and every ancestor visible, on a form that is shown.
  bool showing = f && f->Visible();
  for (const TTreeObject* o = this; showing && o && o != f; o = o->Parent())
    if (auto* c = ControlOf(o); c && !c->Visible()) showing = false;
  if (showing) s |= asShowing;
  if (CanFocus() && Enabled()) s |= asFocusable;
  if (IsFocused() && f && f->Active()) s |= asFocused;
  return s;
}

// Made on first request and kept. The result is null when the control is not exposed or is being
// destroyed, so callers must check it.
platform::AccessibleNode* TControl::Accessible() {
  if (!accessible_ && AccessibleExposed() && !IsDestroying()) accessible_ = CreateAccessible();
  return accessible_.get();
}

std::unique_ptr<platform::AccessibleNode> TControl::CreateAccessible() {
  return std::make_unique<TControlAccessible>(*this);
}

// The announcement comes before the reset because it passes a reference to the node.
void TControl::DestroyAccessible() {
  if (!accessible_) return;
  AccessibleDestroyed(*accessible_);
  accessible_.reset();
}

void TControl::SetAlign(TAlignLayout a) {
  if (a == align_) return;
  align_ = a;
  RealignParent();
}

// Bits other than the four edges are dropped. Nothing moves now: anchors take effect when the
// parent's size next changes, in FollowParentResize.
void TControl::SetAnchors(uint32_t a) {
  anchors_ = a & (akLeft | akTop | akRight | akBottom);
}

// The parent is either a control or the form itself, and each has its own Realign. Without a
// parent nothing happens.
void TControl::RealignParent() {
  if (auto* p = ControlOf(Parent()))
    p->Realign();
  else if (TCommonCustomForm* f = Parent() ? Parent()->AsForm() : nullptr)
    f->Realign();
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Repaint();
}

// Created on first use, so a control without margins has a null margins_, which AlignChild reads
// as zero. Margins affect the place the parent gives this control, hence RealignParent; padding
// affects its children, hence Realign in Padding.
TBounds* TControl::Margins() const {
  if (!margins_) {
    margins_ = std::make_unique<TBounds>();
    margins_->OnChange = [this] { const_cast<TControl*>(this)->RealignParent(); };
  }
  return margins_.get();
}
TBounds* TControl::Padding() const {
  if (!padding_) {
    padding_ = std::make_unique<TBounds>();
    padding_->OnChange = [this] { const_cast<TControl*>(this)->Realign(); };
  }
  return padding_.get();
}
TTouchManager* TControl::Touch() const {
  if (!touch_) touch_ = std::make_unique<TTouchManager>();
  return touch_.get();
}

// Copies the values into the control's own object; the argument is not kept, and null is ignored.
// The other object setters below work the same way.
void TControl::SetMargins(TBounds* b) {
  if (b) Margins()->Assign(*b);
}
void TControl::SetPadding(TBounds* b) {
  if (b) Padding()->Assign(*b);
}
void TControl::SetPosition(TPosition* p) {
  if (p) position_.Assign(*p);
}
void TControl::SetSize(TControlSize* s) {
  if (s) size_.Assign(*s);
}
void TControl::SetTouch(TTouchManager* t) {
  if (t) Touch()->Assign(*t);
}

// Values outside 0 to 1 are clamped before the comparison, so setting 1.5 on an opaque control
// changes nothing and causes no repaint.
void TControl::SetOpacity(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == opacity_) return;
  opacity_ = v;
  Repaint();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  // Repaint does nothing for a hidden control, so the call before the change serves hiding and the
  // one after it serves showing. Dropping either would leave one of the two directions without an
  // invalidation.
  Repaint();
  visible_ = v;
  Repaint();
  RealignParent();
}

TRectF TControl::BoundsRect() const {
  return TRectF::FromXYWH(position_.X(), position_.Y(), Width(), Height());
}

// Position and size are set one after the other, each with its own callback, so a callback for the
// position may still see the old size.
void TControl::SetBounds(float x, float y, float w, float h) {
  position_.SetPoint({x, y});
  size_.SetSize({w, h});
}

// Adds up positions until the first object that is not a control, so the result is relative to the
// form. A point (0, 0) in a control at (10, 5) on a panel at (100, 50) becomes (110, 55).
TPointF TControl::LocalToAbsolute(TPointF p) const {
  for (const TTreeObject* o = this; o; o = o->Parent()) {
    auto* c = ControlOf(o);
    if (!c) break;
    p.X += c->position_.X();
    p.Y += c->position_.Y();
  }
  return p;
}

TPointF TControl::AbsoluteToLocal(TPointF p) const {
  TPointF origin = LocalToAbsolute({0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

TRectF TControl::AbsoluteRect() const {
  TPointF o = LocalToAbsolute({0, 0});
  return TRectF::FromXYWH(o.X, o.Y, Width(), Height());
}

// The product along the parent chain: a control at 0.5 on a panel at 0.5 gives 0.25. PaintTree
// reaches the same product by passing it downwards.
float TControl::AbsoluteOpacity() const {
  float op = 1;
  for (const TTreeObject* o = this; o; o = o->Parent())
    if (auto* c = ControlOf(o)) op *= c->opacity_;
  return op;
}

float TControl::Scale() const {
  TCommonCustomForm* f = Root();
  return f ? f->Scale() : 1.0f;
}

bool TControl::IsFocused() const {
  TCommonCustomForm* f = Root();
  return f && f->Focused() == this;
}

void TControl::SetFocus() {
  if (TCommonCustomForm* f = Root()) f->SetFocused(this);
}

// The control that takes the focus when this one is pressed: itself, or the nearest ancestor able
// to take it if this control passes focus on. Ancestors that are hidden or disabled are skipped,
// not treated as the end of the search.
TControl* TControl::PressFocusTarget() {
  if (CanFocus()) return this;
  if (!PassesFocusToParent()) return nullptr;
  for (TTreeObject* o = Parent(); o; o = o->Parent()) {
    TControl* c = ControlOf(o);
    if (!c) break; // the form: no control above
    if (c->CanFocus() && c->Visible() && c->Enabled()) return c;
  }
  return nullptr;
}

void TControl::DoEnter() {
  Repaint();
  OnEnter(this);
}
void TControl::DoExit() {
  Repaint();
  OnExit(this);
}
void TControl::Click() {
  OnClick(this);
}

bool TControl::GetTriggerState(const std::string& trigger) const {
  if (SameText(trigger, "IsFocused")) return IsFocused();
  return false;
}

// lastBounds_ holds the last known place in the parent's coordinates. Equal bounds end the call
// early, so setting the same geometry again costs no painting.
void TControl::GeometryChanged() {
  TRectF now = BoundsRect();
  if (now == lastBounds_) return;
  if (TCommonCustomForm* f = Root()) {
    // Old and new places both need painting.
    TPointF parentOrigin{0, 0};
    // Both rectangles are relative to the parent, so the parent's origin, not this control's,
    // turns them into form coordinates.
    if (auto* p = ControlOf(Parent())) parentOrigin = p->LocalToAbsolute({0, 0});
    f->InvalidateRect(lastBounds_.Offset(parentOrigin.X, parentOrigin.Y));
    f->InvalidateRect(now.Offset(parentOrigin.X, parentOrigin.Y));
  }
  lastBounds_ = now;
  // The focused control (this one or one inside it) may have moved with it: the input method
  // follows its caret.
  if (TCommonCustomForm* f = Root(); f && f->Focused()) f->UpdateTextInput();
}

void TControl::Repaint() {
  if (!visible_) return;
  if (TCommonCustomForm* f = Root()) f->InvalidateRect(AbsoluteRect());
}

void TControl::ParentChanged() {
  // The old bounds were measured in another parent's coordinates; forgetting them makes
  // GeometryChanged treat the control as newly placed.
  lastBounds_ = {};
  GeometryChanged();
}

void TControl::SetOnPainting(PaintHandler handler) {
  // An empty handler clears the slot, so PaintTree only has to test the pointer.
  onPainting_ = handler ? std::make_unique<PaintHandler>(std::move(handler)) : nullptr;
}

// Paints the control, then its children in list order, then the OnPainting handler and AfterPaint
// on top. A hidden control hides its whole subtree. The canvas is moved to the control's origin
// between Save and Restore, so everything inside draws in local coordinates.
void TControl::PaintTree(platform::Canvas& canvas, float parentOpacity) {
  if (!visible_) return;
  BeforePaint();
  float op = parentOpacity * opacity_;
  canvas.Save();
  canvas.Translate(position_.X(), position_.Y());
  Paint(canvas, op);
  // A copy, so a change to the child list during painting does not disturb the loop.
  std::vector<TTreeObject*> kids = Children();
  for (TTreeObject* o : kids)
    if (auto* c = ControlOf(o)) c->PaintTree(canvas, op);
  if (onPainting_) (*onPainting_)(*this, canvas, op);
  AfterPaint(canvas, op);
  canvas.Restore();
}

// Takes a point in this control's coordinates. Children are tried from last to first, the reverse
// of painting, so the topmost one wins. They are tried before this control's own rectangle, so a
// child reaching outside its parent can still be hit. A hidden or disabled control takes its
// subtree out of the search, whereas hitTest_ being false only rules out the control itself.
TControl* TControl::ObjectAtPoint(TPointF p) {
  if (!visible_ || !enabled_) return nullptr;
  const auto& kids = Children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto* c = ControlOf(*it);
    if (!c) continue;
    if (TControl* hit = c->ObjectAtPoint({p.X - c->position_.X(), p.Y - c->position_.Y()}))
      return hit;
  }
  if (hitTest_ && LocalRect().Contains(p)) return this;
  return nullptr;
}

void TControl::Loaded() {
  TTreeObject::Loaded();
  // The size as read is what the children's anchors were designed against.
  lastLayoutSize_ = {};
  if (realignPending_) Realign();
}

// Lays out the children in the area left by the padding. Calls made while loading are remembered
// in realignPending_ and run from Loaded, so the children are placed once instead of after each
// property read.
void TControl::Realign() {
  if (realigning_ || IsDestroying()) return;
  if (IsLoading()) {
    realignPending_ = true;
    return;
  }
  realignPending_ = false;
  // Placing a child can lead back here, for example through RealignParent; the flag makes such a
  // nested call return.
  realigning_ = true;
  const TRectF whole = LocalRect();
  TRectF area = whole;
  if (padding_) {
    area.Left += padding_->Left();
    area.Top += padding_->Top();
    area.Right -= padding_->Right();
    area.Bottom -= padding_->Bottom();
  }
  const TSizeF now{Width(), Height()};
  LayOut(Children(), area, whole, lastLayoutSize_, now);
  // Kept as the old size for the next layout, from which FollowParentResize works out how far the
  // edges moved.
  lastLayoutSize_ = now;
  realigning_ = false;
}

void TControl::FollowParentResize(TSizeF oldSize, TSizeF newSize) {
  // No earlier layout to measure against, as after Loaded has reset the size: the control stays
  // where it was designed.
  if (oldSize.Width <= 0 && oldSize.Height <= 0) return;
  if (oldSize.Width == newSize.Width && oldSize.Height == newSize.Height) return;
  float x = position_.X(), y = position_.Y(), w = Width(), h = Height();
  // Position and size both grow by the parent's ratio. When the parent goes from 200 to 300 wide,
  // a control at x 20 and 40 wide moves to 30 and becomes 60 wide. An old dimension of zero gives
  // a ratio of 1, which avoids a division by zero.
  if (align_ == TAlignLayout::Scale) {
    const float sx = oldSize.Width > 0 ? newSize.Width / oldSize.Width : 1;
    const float sy = oldSize.Height > 0 ? newSize.Height / oldSize.Height : 1;
    SetBounds(x * sx, y * sy, w * sx, h * sy);
    return;
  }
  if (align_ != TAlignLayout::None || anchors_ == kDefaultAnchors) return;
  // One axis: anchored to both edges the control stretches, to the far edge only it moves with
  // it, to neither it keeps its place relative to the middle.
  auto follow = [](float& pos, float& size, float delta, bool nearEdge, bool farEdge) {
    if (nearEdge && farEdge)
      size = std::max(0.0f, size + delta);
    else if (farEdge)
      pos += delta;
    else if (!nearEdge)
      pos += delta / 2;
  };
  follow(x, w, newSize.Width - oldSize.Width, anchors_ & akLeft, anchors_ & akRight);
  follow(y, h, newSize.Height - oldSize.Height, anchors_ & akTop, anchors_ & akBottom);
  SetBounds(x, y, w, h);
}

void TControl::LayOut(const std::vector<TTreeObject*>& children, TRectF area, const TRectF& whole,
                      TSizeF oldSize, TSizeF newSize) {
  // Edges first: the Most ones, then the others, each in child order; then the fills and the
  // centred placements (in order) in what the edges leave. One walk over the children sorts
  // them, as a layout with very many children should not be walked three times.
  std::vector<TControl*> edges, filling;
  for (TTreeObject* o : children) {
    auto* c = ControlOf(o);
    if (!c) continue;
    // Done before the visibility test, so a hidden child keeps up with the parent's resizing and
    // is in the right place when shown again.
    c->FollowParentResize(oldSize, newSize);
    if (!c->visible_) continue;
    switch (c->align_) {
    // Placed during the walk itself, so these have taken their strips before the collected edges
    // and fills are handled.
    case TAlignLayout::MostTop:
    case TAlignLayout::MostBottom:
    case TAlignLayout::MostLeft:
    case TAlignLayout::MostRight:
      AlignChild(*c, area, whole);
      break;
    case TAlignLayout::Top:
    case TAlignLayout::Bottom:
    case TAlignLayout::Left:
    case TAlignLayout::Right:
      edges.push_back(c);
      break;
    case TAlignLayout::None:
    case TAlignLayout::Scale:
      break;
    default:
      filling.push_back(c);
      break;
    }
  }
  for (TControl* c : edges)
    AlignChild(*c, area, whole);
  for (TControl* c : filling)
    AlignChild(*c, area, whole);
}

// Places one child and, for the edge alignments, cuts the strip it used from area, which the
// caller passes on to the next child. The other alignments leave area as it is, so two Client
// children get the same rectangle.
void TControl::AlignChild(TControl& c, TRectF& area, const TRectF& whole) {
  const TRectF m = c.margins_ ? c.margins_->Rect() : TRectF{};
  const float w = c.Width(), h = c.Height();
  // The area less the control's margins.
  const float left = area.Left + m.Left, top = area.Top + m.Top;
  const float width = std::max(0.0f, area.Width() - m.Left - m.Right);
  const float height = std::max(0.0f, area.Height() - m.Top - m.Bottom);
  switch (c.align_) {
  case TAlignLayout::Top:
  case TAlignLayout::MostTop:
    c.SetBounds(left, top, width, h);
    // The strip includes the margins. With area.Top 0, a height of 20 and margins of 2 above and 3
    // below, the child sits at 2 and the next one starts from 25.
    area.Top += h + m.Top + m.Bottom;
    break;
  case TAlignLayout::Bottom:
  case TAlignLayout::MostBottom:
    c.SetBounds(left, area.Bottom - m.Bottom - h, width, h);
    area.Bottom -= h + m.Top + m.Bottom;
    break;
  case TAlignLayout::Left:
  case TAlignLayout::MostLeft:
    c.SetBounds(left, top, w, height);
    area.Left += w + m.Left + m.Right;
    break;
  case TAlignLayout::Right:
  case TAlignLayout::MostRight:
    c.SetBounds(area.Right - m.Right - w, top, w, height);
    area.Right -= w + m.Left + m.Right;
    break;
  case TAlignLayout::Client:
    c.SetBounds(left, top, width, height);
    break;
  case TAlignLayout::Contents:
    // The parent's whole rectangle, whatever the edges and the padding took.
    c.SetBounds(whole.Left + m.Left, whole.Top + m.Top,
                std::max(0.0f, whole.Width() - m.Left - m.Right),
                std::max(0.0f, whole.Height() - m.Top - m.Bottom));
    break;
  case TAlignLayout::Center:
    // Centred in the area less the margins: 50 wide in 200 leaves 75 on each side. A control
    // larger than the area sticks out equally on both sides.
    c.SetBounds(left + (width - w) / 2, top + (height - h) / 2, w, h);
    break;
  case TAlignLayout::VertCenter:
    c.SetBounds(left, top + (height - h) / 2, width, h);
    break;
  case TAlignLayout::HorzCenter:
    c.SetBounds(left + (width - w) / 2, top, w, height);
    break;
  case TAlignLayout::Horizontal:
    // The area's width; its own top and height.
    c.SetBounds(left, c.Position()->Y(), width, h);
    break;
  case TAlignLayout::Vertical:
    // The area's height; its own left and width.
    c.SetBounds(c.Position()->X(), top, w, height);
    break;
  case TAlignLayout::Fit:
  case TAlignLayout::FitLeft:
  case TAlignLayout::FitRight: {
    // The largest size of the control's own proportions inside the area.
    const float scale = w > 0 && h > 0 ? std::min(width / w, height / h) : 0;
    const float fw = w * scale, fh = h * scale;
    const float x = c.align_ == TAlignLayout::FitLeft    ? left
                    : c.align_ == TAlignLayout::FitRight ? left + width - fw
                                                         : left + (width - fw) / 2;
    c.SetBounds(x, top + (height - fh) / 2, fw, fh);
    break;
  }
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TStyledControl

TVX_BEGIN_CLASS(TStyledControl, TControl)
    .Str("StyleLookup", &TStyledControl::StyleLookup, &TStyledControl::SetStyleLookup);
TVX_END_CLASS;

TStyledControl::TStyledControl(TComponent* owner) : TControl(owner) {}

// The link is cleared before the delete, so code running during the copy's destruction does not
// find a style that is going away.
TStyledControl::~TStyledControl() {
  if (resourceLink_) {
    TControl* link = resourceLink_;
    resourceLink_ = nullptr;
    delete link;
  }
}

void TStyledControl::SetStyleLookup(const std::string& v) {
  if (v == styleLookup_) return;
  styleLookup_ = v;
  // While loading there is no need to drop a style; the name is read when the style is next
  // applied.
  if (!IsLoading()) NeedStyleLookup();
}

// Drops a "tcustom" prefix or a leading T, adds "style" and lowers the case: TButton gives
// "buttonstyle" and TCustomEdit gives "editstyle". The search runs on the lowered text but the
// erase on the original, so both must have the same length.
std::string TStyledControl::DefaultStyleName(const std::string& className) {
  std::string name = className;
  auto custom = LowerCase(name).find("tcustom");
  if (custom != std::string::npos)
    name.erase(custom, 7);
  else if (!name.empty() && name[0] == 'T')
    name.erase(0, 1);
  return LowerCase(name + "style");
}

// The class's own name comes first, then that of its direct parent class; ancestors further up are
// not considered.
std::vector<std::string> TStyledControl::DefaultStyleLookupNames() const {
  std::vector<std::string> names{DefaultStyleName(ClassName())};
  if (TClass parent = ClassType()->Parent) names.push_back(DefaultStyleName(parent->Name));
  return names;
}

// Drops the current copy without building a new one; the next ApplyStyleLookup does that.
// FreeStyle runs while the copy still exists, so it can let go of elements inside it.
void TStyledControl::NeedStyleLookup() {
  if (resourceLink_) {
    FreeStyle();
    TControl* link = resourceLink_;
    resourceLink_ = nullptr;
    delete link;
  }
  Repaint();
}

// Does nothing if a copy is already in place, so it can be called repeatedly; NeedStyleLookup has
// to come first for a changed style to be picked up. Without a resolver, or when no style is
// found, the control stays unstyled and a later call tries again.
void TStyledControl::ApplyStyleLookup() {
  if (resourceLink_ || applying_ || IsDestroying()) return;
  IStyleResolver* resolver = GetStyleResolver();
  if (!resolver) return;
  applying_ = true;
  // Clears the flag on each way out, including the early returns and an exception from Clone.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{applying_};
  TTreeObject* source = resolver->FindStyleResource(*this, styleLookup_);
  if (!source) return;
  std::unique_ptr<TTreeObject> copy(source->Clone());
  auto* root = ControlOf(copy.get());
  if (!root) return;
  // From here the control's child list holds the copy. It has no owner, so the tree's destructor
  // would delete it along with its parent.
  copy.release();
  // The copy is placed over the whole control, follows its size, is painted beneath every other
  // child, and is never stored.
  root->SetVisible(true);
  root->SetStored(false);
  // The copy is locked as a whole: the root and every element below it.
  std::function<void(TTreeObject&)> lock = [&lock](TTreeObject& o) {
    if (auto* c = ControlOf(&o)) c->SetLocked(true);
    for (TTreeObject* child : o.Children())
      lock(*child);
  };
  lock(*root);
  // Set before the insertion, so callbacks that the insertion sets off already find the link.
  resourceLink_ = root;
  InsertObject(0, root);
  root->SetAlign(TAlignLayout::Contents);
  // SetAlign returns early if the copy was stored with Contents already, so the layout is asked
  // for explicitly.
  Realign();
  ApplyStyle();
  // A control that got the focus before it had a style would otherwise show its unfocused look.
  if (IsFocused()) AnnounceFocusChange();
  Repaint();
}

// Searches depth first and returns the first match, ignoring case. A nested styled control can
// itself be the match, but its inside is not searched, so its parts cannot be mistaken for this
// control's.
TTreeObject* TStyledControl::FindIn(const TTreeObject& parent, const std::string& name) {
  for (TTreeObject* c : parent.Children()) {
    if (SameText(c->StyleName(), name)) return c;
    if (dynamic_cast<TStyledControl*>(c)) continue; // a nested control keeps its own style
    if (TTreeObject* hit = FindIn(*c, name)) return hit;
  }
  return nullptr;
}

// Null until a style has been applied. The copy's root is compared here because FindIn only looks
// at the objects below its argument.
TTreeObject* TStyledControl::FindStyleResource(const std::string& name) const {
  if (!resourceLink_) return nullptr;
  if (SameText(resourceLink_->StyleName(), name)) return resourceLink_;
  return FindIn(*resourceLink_, name);
}

// Starts the trigger in the style copy only, not in the control's other children. Either the
// control's own switch or the global one suppresses it.
void TStyledControl::AnnounceFocusChange() {
  if (resourceLink_ && !DisableFocusEffect() && !GlobalDisableFocusEffect)
    resourceLink_->StartTriggerAnimation(this, "IsFocused");
}

void TStyledControl::DoEnter() {
  // Applied first, so there is a copy for the focus trigger to reach even if the control has not
  // been styled yet.
  ApplyStyleLookup();
  AnnounceFocusChange();
  TControl::DoEnter();
}

// Unlike DoEnter this does not build a style: without a copy there is no focus effect to undo.
void TStyledControl::DoExit() {
  AnnounceFocusChange();
  TControl::DoExit();
}

void TStyledControl::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
}

} // namespace tvx
