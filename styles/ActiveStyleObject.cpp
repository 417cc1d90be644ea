/*
 * Draws a region of an image as a nine-slice frame and swaps between two sets of regions when a
 * control's state changes. The source name is resolved to a TImage, trigger announcements flip
 * active_, and Paint combines the two: link set by state, link by scale, then pieces cut from the
 * bitmap. Edits to a link's rectangles travel through OnChange callbacks up to Repaint. The image
 * is borrowed, so free notification has to clear the pointer before the image goes away. Loaded
 * finishes what needs the whole tree: inheriting insets between the sets and resolving the name.
 */
#include "styles/ActiveStyleObject.h"

#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "styles/StyleChoice.h"
#include "styles/StyleContainer.h"
#include "styles/StylePool.h"
#include "ui/Forms.h"

#include <cmath>
#include <vector>

namespace tvx {

const TTypeInfo& StyleTriggerType() {
  // The names must stay in the order of TStyleTrigger, because NameOf receives the enum's integer
  // value: Focused is 3 and picks "Focused".
  static const TTypeInfo t = MakeEnum(
      "TStyleTrigger", {"MouseOver", "Pressed", "Selected", "Focused", "Checked", "Active"});
  return t;
}

std::string TriggerPropertyName(TStyleTrigger trigger) {
  return "Is" + StyleTriggerType().NameOf(static_cast<int>(trigger));
}

const TTypeInfo& CapWrapModeType() {
  static const TTypeInfo t = MakeEnum("TCapWrapMode", {"Stretch", "Tile"});
  return t;
}

namespace {
const TTypeInfo& BitmapLinksType() {
  return TVX_CLASS_TYPE(TBitmapLinks);
}
const TTypeInfo& TouchAnimationType() {
  return TVX_CLASS_TYPE(TTouchAnimation);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TBitmapLink

// clang-format off
TVX_BEGIN_CLASS(TBitmapLink, TCollectionItem)
  .NoFactory()
  .Obj("CapInsets", &TBitmapLink::CapInsets, &TBitmapLink::SetCapInsets, BoundsType())
  .Obj("SourceRect", &TBitmapLink::SourceRect, &TBitmapLink::SetSourceRect, BoundsType())
  .Float("Scale", &TBitmapLink::Scale, &TBitmapLink::SetScale, types::Single)
  .StoredIf([](const TBitmapLink& l) { return std::fabs(l.Scale() - 1.0) >= 0.0001; });
TVX_END_CLASS;
// clang-format on

TBitmapLink::TBitmapLink(TCollection* collection)
    : TCollectionItem(collection), capInsets_(std::make_unique<TBounds>()),
      sourceRect_(std::make_unique<TBounds>()) {
  // Both callbacks capture this, which holds because the link owns the two rectangles and they
  // cannot outlive it.
  capInsets_->OnChange = [this] { Changed(); };
  sourceRect_->OnChange = [this] { Changed(); };
}

TBitmapLink::~TBitmapLink() = default;

// Copies from v into the link's own rectangle, so v stays the caller's and the callback set in the
// constructor remains on the object in use. Null is ignored.
void TBitmapLink::SetCapInsets(TBounds* v) {
  if (v) capInsets_->Assign(*v);
}

void TBitmapLink::SetSourceRect(TBounds* v) {
  if (v) sourceRect_->Assign(*v);
}

void TBitmapLink::SetScale(float v) {
  if (v == scale_) return;
  scale_ = v;
  Changed();
}

bool TBitmapLink::HasCapInsets() const {
  const TRectF r = capInsets_->Rect();
  return r.Left != 0 || r.Top != 0 || r.Right != 0 || r.Bottom != 0;
}

void TBitmapLink::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TBitmapLink*>(&source);
  // AssignError has to leave by an exception, since s is dereferenced right after it.
  if (!s) AssignError(&source);
  capInsets_->Assign(*s->capInsets_);
  sourceRect_->Assign(*s->sourceRect_);
  SetScale(s->scale_);
}

// clang-format off
TVX_BEGIN_CLASS(TBitmapLinks, TCollection)
  .NoFactory();
TVX_END_CLASS;
// clang-format on

TBitmapLinks::TBitmapLinks(TPersistent* owner)
    : TCollection(owner, TBitmapLink::StaticClass(),
                  [](TCollection& c) { return std::make_unique<TBitmapLink>(&c); }) {}

// The item is ignored because a listener redraws as a whole. OnChange may be unset, as it is for
// the set inside TTouchAnimation, whose edits therefore cause no repaint.
void TBitmapLinks::Update(TCollectionItem* item) {
  if (OnChange) OnChange();
}

// ---------------------------------------------------------------------------------------------
// TTouchAnimation

// clang-format off
TVX_BEGIN_CLASS(TTouchAnimation, TPersistent)
  .Obj("Link", &TTouchAnimation::Link, &TTouchAnimation::SetLink, BitmapLinksType());
TVX_END_CLASS;
// clang-format on

TTouchAnimation::TTouchAnimation() : link_(std::make_unique<TBitmapLinks>(this)) {}
TTouchAnimation::~TTouchAnimation() = default;

void TTouchAnimation::SetLink(TBitmapLinks* v) {
  if (v) link_->Assign(*v);
}

void TTouchAnimation::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TTouchAnimation*>(&source);
  if (!s) AssignError(&source);
  link_->Assign(*s->link_);
}

// ---------------------------------------------------------------------------------------------
// TActiveStyleObject

// clang-format off
TVX_BEGIN_CLASS(TActiveStyleObject, TControl)
  .Str("SourceLookup", &TActiveStyleObject::SourceLookup, &TActiveStyleObject::SetSourceLookup)
  .Ord("ActiveTrigger", &TActiveStyleObject::ActiveTrigger, &TActiveStyleObject::SetActiveTrigger,
      StyleTriggerType(), static_cast<int64_t>(TStyleTrigger::MouseOver))
  .Obj("ActiveLink", &TActiveStyleObject::ActiveLink, &TActiveStyleObject::SetActiveLink,
      BitmapLinksType())
  .Obj("SourceLink", &TActiveStyleObject::SourceLink, &TActiveStyleObject::SetSourceLink,
      BitmapLinksType())
  .Obj("TouchAnimation", &TActiveStyleObject::TouchAnimation,
      &TActiveStyleObject::SetTouchAnimation, TouchAnimationType())
  .Ord("CapMode", &TActiveStyleObject::CapMode, &TActiveStyleObject::SetCapMode,
      CapWrapModeType(), static_cast<int64_t>(styles::TCapWrapMode::Stretch))
  .Ord("WrapMode", &TActiveStyleObject::WrapMode, &TActiveStyleObject::SetWrapMode,
      CapWrapModeType(), static_cast<int64_t>(styles::TCapWrapMode::Stretch))
  .Bool("Opaque", &TActiveStyleObject::Opaque, &TActiveStyleObject::SetOpaque,
      false);
TVX_END_CLASS;
// clang-format on

TActiveStyleObject::TActiveStyleObject(TComponent* owner)
    : TControl(owner), activeLink_(std::make_unique<TBitmapLinks>(this)),
      sourceLink_(std::make_unique<TBitmapLinks>(this)),
      touchAnimation_(std::make_unique<TTouchAnimation>()) {
  hitTestDefault_ = false;
  SetHitTest(false);
  activeLink_->OnChange = [this] { Repaint(); };
  sourceLink_->OnChange = [this] { Repaint(); };
}

TActiveStyleObject::~TActiveStyleObject() {
  // The link sets are members and are destroyed after this body. Clearing their callbacks first
  // keeps a change notice during that teardown from calling Repaint on a half-destroyed object.
  activeLink_->OnChange = nullptr;
  sourceLink_->OnChange = nullptr;
  if (source_) RemoveFreeNotification(source_);
}

void TActiveStyleObject::SetSourceLookup(const std::string& v) {
  if (v == sourceLookup_) return;
  sourceLookup_ = v;
  // While the tree is read the name is resolved once reading has ended (Loaded).
  if (!IsLoading()) ResolveSource();
}

void TActiveStyleObject::SetActiveLink(TBitmapLinks* v) {
  if (v) activeLink_->Assign(*v);
}

void TActiveStyleObject::SetSourceLink(TBitmapLinks* v) {
  if (v) sourceLink_->Assign(*v);
}

void TActiveStyleObject::SetTouchAnimation(TTouchAnimation* v) {
  if (v) touchAnimation_->Assign(*v);
}

void TActiveStyleObject::SetCapMode(styles::TCapWrapMode v) {
  if (v == capMode_) return;
  capMode_ = v;
  Repaint();
}

void TActiveStyleObject::SetWrapMode(styles::TCapWrapMode v) {
  if (v == wrapMode_) return;
  wrapMode_ = v;
  Repaint();
}

void TActiveStyleObject::Loaded() {
  TControl::Loaded();
  InheritCapInsets();
  ResolveSource();
}

void TActiveStyleObject::InheritCapInsets() {
  // A focused-state link without insets of its own takes those of the link at the same place in
  // the other set, when both sets are of one size.
  if (activeLink_->Count() != sourceLink_->Count()) return;
  // Equal counts make index i valid in both sets. Links pair by position, not by Scale: an active
  // link with insets 0,0,0,0 beside a source link with 4,4,4,4 becomes 4,4,4,4.
  for (int i = 0; i < activeLink_->Count(); ++i) {
    TBitmapLink* link = activeLink_->Items(i);
    if (!link->HasCapInsets()) link->CapInsets()->Assign(*sourceLink_->Items(i)->CapInsets());
  }
}

// An empty or unknown name ends in SetSource(nullptr), which drops any earlier image. A root with
// the right name that is not a TImage does not stop the search.
void TActiveStyleObject::ResolveSource() {
  TImage* found = nullptr;
  if (!sourceLookup_.empty()) {
    // The style being loaded first (its images are read before everything else), then the
    // framework's pool of named style objects. Style books are not consulted here.
    if (TTreeObject* style = styles::StyleBeingLoaded())
      for (TTreeObject* root : style->Children())
        if (SameText(root->StyleName(), sourceLookup_))
          if ((found = dynamic_cast<TImage*>(root))) break;
    if (!found) found = dynamic_cast<TImage*>(styles::StylePool::Instance().Find(sourceLookup_));
  }
  SetSource(found);
}

// Keeps one free notification registered for the current image: the old one is withdrawn before
// the pointer is replaced.
void TActiveStyleObject::SetSource(TImage* image) {
  if (image == source_) return;
  if (source_) RemoveFreeNotification(source_);
  source_ = image;
  if (source_) FreeNotification(source_);
  Repaint();
}

void TActiveStyleObject::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  if (operation == TOperation::Remove && component == source_) {
    // The image is already being removed, so the pointer is cleared directly instead of through
    // SetSource, which would call back into it.
    source_ = nullptr;
    if (!IsDestroying()) Repaint();
  }
}

void TActiveStyleObject::StartTriggerAnimation(TTreeObject* instance, const std::string& trigger) {
  if (instance && SameText(trigger, TriggerPropertyName(trigger_))) {
    // The state is read from the instance rather than toggled, so repeated announcements of the
    // same state change nothing.
    const bool on = instance->GetTriggerState(trigger);
    if (on != active_) {
      active_ = on;
      Repaint();
    }
  }
  TControl::StartTriggerAnimation(instance, trigger);
}

void TActiveStyleObject::ParentChanged() {
  TControl::ParentChanged();
  TCommonCustomForm* form = Root();
  // form_ is only compared, never dereferenced. Moving to another parent on the same form keeps
  // active_.
  if (form != form_) {
    // Leaving a form (freed or moved copy) drops the state; a new form announces it afresh.
    form_ = form;
    active_ = false;
  }
}

namespace {

// Cuts a piece to the bitmap's bounds, shrinking its destination in proportion.
bool ClipToBitmap(styles::NineSlicePiece& p, float bw, float bh) {
  // Example: Src spans 0 to 20, Dst 0 to 40 and the bitmap is 15 wide. kx is 2, the 5 lost source
  // pixels take 10 off the right, and Dst ends at 30. A non-empty intersection also means the
  // divisors below are not zero.
  const TRectF s = p.Src.Intersect({0, 0, bw, bh});
  if (s.IsEmpty()) return false;
  const float kx = p.Dst.Width() / p.Src.Width(), ky = p.Dst.Height() / p.Src.Height();
  p.Dst = {p.Dst.Left + (s.Left - p.Src.Left) * kx, p.Dst.Top + (s.Top - p.Src.Top) * ky,
           p.Dst.Right - (p.Src.Right - s.Right) * kx,
           p.Dst.Bottom - (p.Src.Bottom - s.Bottom) * ky};
  p.Src = s;
  return !p.Dst.IsEmpty();
}

} // namespace

void TActiveStyleObject::Paint(platform::Canvas& canvas, float opacity) {
  if (!source_) return;
  TBitmapLinks& links = active_ ? *activeLink_ : *sourceLink_;
  if (links.Count() == 0) return;
  const float scale = canvas.Scale();
  // Written as a negated test so that NaN is rejected too; scale is a divisor further down.
  if (!(scale > 0) || !std::isfinite(scale)) return;
  TFixedBitmapItem* item = source_->MultiResBitmap()->ItemForScale(scale);
  if (!item) return;

  std::vector<float> linkScales;
  for (int i = 0; i < links.Count(); ++i)
    linkScales.push_back(links.Items(i)->Scale());
  // ChooseLinkScale gives -1 only for an empty list, which the Count check above has ruled out.
  // With links at 1 and 2 and a bitmap at 1.5, the link at 2 wins, as lower scales count slightly
  // farther.
  const TBitmapLink* link = links.Items(styles::ChooseLinkScale(linkScales, item->Scale()));
  const TRectF src = link->SourceRect()->Rect();
  if (src.IsEmpty()) return;
  // Only the rows down to the region's bottom (and one more) are decoded: a style's bitmap
  // holds many elements' images, and the frames lie in a strip near its top.
  const float imageHeight = static_cast<float>(item->PixelHeight());
  // A bottom of 20.5 in a 100-pixel image asks for 21 + 1 = 22 rows. A bottom of 99 or more passes
  // 0 instead of a count.
  const int rows = src.Bottom + 1 < imageHeight ? static_cast<int>(std::ceil(src.Bottom)) + 1 : 0;
  const platform::Bitmap* bitmap = item->Bitmap(rows);
  if (!bitmap) return;

  const TRectF bounds = canvas.AlignToPixel(LocalRect());
  styles::NineSliceInput in;
  in.Source = src;
  in.Insets = link->CapInsets()->Rect();
  // The destination starts at 0,0 in device pixels; toLogical adds the origin back. Rounding
  // removes the fractions left by multiplying by scale.
  in.Dest = {0, 0, std::round(bounds.Width() * scale), std::round(bounds.Height() * scale)};
  // Compares centres: at Y 60 with height 20 in a parent 100 high, 70 > 50 sets LowerHalf. Without
  // a TControl parent it stays false.
  if (auto* parent = dynamic_cast<TControl*>(Parent()))
    in.LowerHalf = Position()->Y() + Height() / 2 > parent->Height() / 2;
  in.CapMode = capMode_;
  in.WrapMode = wrapMode_;
  styles::NineSliceResult r = styles::NineSlice(in);
  if (r.Pieces.empty()) return;

  auto toLogical = [&](const TRectF& d) {
    return TRectF{bounds.Left + d.Left / scale, bounds.Top + d.Top / scale,
                  bounds.Left + d.Right / scale, bounds.Top + d.Bottom / scale};
  };
  canvas.Save();
  // Insets of 8 + 8 in a destination 10 wide are laid out over 16, so the overhang must be
  // clipped. Save and Restore confine that clip to this element.
  if (r.Clip) canvas.IntersectClip(toLogical(r.ClipRect));
  // The limits come from the bitmap actually obtained, not from the item's pixel size, since it
  // may have been requested with fewer rows.
  const float bw = static_cast<float>(bitmap->Width), bh = static_cast<float>(bitmap->Height);
  for (styles::NineSlicePiece& piece : r.Pieces)
    if (ClipToBitmap(piece, bw, bh))
      canvas.DrawBitmap(*bitmap, piece.Src, toLogical(piece.Dst), opacity, false);
  canvas.Restore();
}

} // namespace tvx
