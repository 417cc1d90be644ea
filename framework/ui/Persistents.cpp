/*
 * Implements small value holders whose edits are reported to the object that contains them,
 * together with the property tables used to stream them. Most setters go through SetIfChanged,
 * which stores a differing value and then fires the holder's OnChange through Changed(). Assign
 * copies values into the existing object, leaving its OnChange callback in place. Fonts and text
 * settings also record whether certain values were set explicitly, separately from whether they
 * differ from the default. The type accessors supply the descriptions that class-typed, enumerated
 * and set-typed properties need.
 */
#include "Persistents.h"

#include "platform/Platform.h"

namespace tvx {

namespace {
// The field is written before the callback runs, so a listener already reads the new value.
// Equality is exact, with no tolerance for floats, and a NaN never equals itself, so setting one
// always notifies.
template <class T> void SetIfChanged(T& field, T value, const std::function<void()>& changed) {
  if (field == value) return;
  field = value;
  changed();
}
} // namespace

TVX_BEGIN_CLASS(TNotifyingPersistent, TPersistent).NoFactory();
TVX_END_CLASS;

TVX_BEGIN_CLASS(TPosition, TNotifyingPersistent)
    .Float("X", &TPosition::X, &TPosition::SetX, types::Single, true)
    .Float("Y", &TPosition::Y, &TPosition::SetY, types::Single, true);
TVX_END_CLASS;

void TPosition::SetX(float v) {
  SetIfChanged(x_, v, [this] { Changed(); });
}
void TPosition::SetY(float v) {
  SetIfChanged(y_, v, [this] { Changed(); });
}
// Compares and writes both coordinates together, so a move along both axes gives one notice
// instead of the two that SetX and SetY would give.
void TPosition::SetPoint(TPointF p) {
  if (p.X == x_ && p.Y == y_) return;
  x_ = p.X;
  y_ = p.Y;
  Changed();
}
// A source of another class goes to AssignError, and s is dereferenced right after, so this relies
// on that call not returning. The other Assign methods that test s this way do the same.
void TPosition::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TPosition*>(&source);
  if (!s) AssignError(&source);
  SetPoint(s->Point());
}

TVX_BEGIN_CLASS(TControlSize, TNotifyingPersistent)
    .Float("Width", &TControlSize::Width, &TControlSize::SetWidth, types::Single)
    .Float("Height", &TControlSize::Height, &TControlSize::SetHeight, types::Single)
    .Bool("PlatformDefault", &TControlSize::PlatformDefault, &TControlSize::SetPlatformDefault,
          false);
TVX_END_CLASS;

void TControlSize::SetWidth(float v) {
  SetIfChanged(w_, v, [this] { Changed(); });
}
void TControlSize::SetHeight(float v) {
  SetIfChanged(h_, v, [this] { Changed(); });
}
// Both dimensions are in place before the single notice, so a listener never sees the new width
// with the old height.
void TControlSize::SetSize(TSizeF s) {
  if (s.Width == w_ && s.Height == h_) return;
  w_ = s.Width;
  h_ = s.Height;
  Changed();
}
// Changes only the flag; the stored width and height stay as they are.
void TControlSize::SetPlatformDefault(bool v) {
  SetIfChanged(platformDefault_, v, [this] { Changed(); });
}
void TControlSize::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TControlSize*>(&source);
  if (!s) AssignError(&source);
  platformDefault_ = s->platformDefault_;
  SetSize({s->w_, s->h_});
}

TVX_BEGIN_CLASS(TBounds, TNotifyingPersistent)
    .Float("Left", &TBounds::Left, &TBounds::SetLeft, types::Single, true)
    .Float("Top", &TBounds::Top, &TBounds::SetTop, types::Single, true)
    .Float("Right", &TBounds::Right, &TBounds::SetRight, types::Single, true)
    .Float("Bottom", &TBounds::Bottom, &TBounds::SetBottom, types::Single, true);
TVX_END_CLASS;

void TBounds::SetLeft(float v) {
  SetIfChanged(r_.Left, v, [this] { Changed(); });
}
void TBounds::SetTop(float v) {
  SetIfChanged(r_.Top, v, [this] { Changed(); });
}
void TBounds::SetRight(float v) {
  SetIfChanged(r_.Right, v, [this] { Changed(); });
}
void TBounds::SetBottom(float v) {
  SetIfChanged(r_.Bottom, v, [this] { Changed(); });
}
// The whole rectangle is compared and replaced at once, so changing several edges raises a single
// notice.
void TBounds::SetRect(const TRectF& r) {
  SetIfChanged(r_, r, [this] { Changed(); });
}
void TBounds::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TBounds*>(&source);
  if (!s) AssignError(&source);
  SetRect(s->r_);
}

// The names follow the order of the TBrushKind enumerators and must be kept in step with them. The
// local static is built on the first call, so the table can be used whatever the initialization
// order of other objects.
const TTypeInfo& BrushKindType() {
  static const TTypeInfo t =
      MakeEnum("TBrushKind", {"None", "Solid", "Gradient", "Bitmap", "Resource"});
  return t;
}

// Color and Kind are compared with the values this particular brush was constructed with, not with
// fixed defaults. A brush built grey leaves grey out of the stream but stores white, while one
// built white does the opposite.
TVX_BEGIN_CLASS(TBrush, TNotifyingPersistent)
    .Ord("Color", &TBrush::Color, &TBrush::SetColor, types::AlphaColor)
    .StoredIf([](const TBrush& b) { return b.Color() != b.DefaultColor(); })
    .Ord("Kind", &TBrush::Kind, &TBrush::SetKind, BrushKindType())
    .StoredIf([](const TBrush& b) { return b.Kind() != b.DefaultKind(); });
TVX_END_CLASS;

void TBrush::SetKind(TBrushKind k) {
  SetIfChanged(kind_, k, [this] { Changed(); });
}
void TBrush::SetColor(TAlphaColor c) {
  SetIfChanged(color_, c, [this] { Changed(); });
}
// Copies the current kind and colour but not the construction defaults, so the target still judges
// what to store by its own. It notifies even when nothing differed.
void TBrush::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TBrush*>(&source);
  if (!s) AssignError(&source);
  kind_ = s->kind_;
  color_ = s->color_;
  Changed();
}

// The 1 in the storage test must match the initial value of thickness_, or an omitted thickness
// would read back differently.
TVX_BEGIN_CLASS(TStrokeBrush, TBrush)
    .Float("Thickness", &TStrokeBrush::Thickness, &TStrokeBrush::SetThickness, types::Single)
    .StoredIf([](const TStrokeBrush& b) { return b.Thickness() != 1; });
TVX_END_CLASS;

void TStrokeBrush::SetThickness(float v) {
  SetIfChanged(thickness_, v, [this] { Changed(); });
}
// The base call rejects anything that is not a brush. A plain TBrush is accepted as a source and
// leaves the thickness untouched. When the thickness differs too, a second notice follows the one
// from the base.
void TStrokeBrush::Assign(const TPersistent& source) {
  TBrush::Assign(source);
  if (auto* s = dynamic_cast<const TStrokeBrush*>(&source)) SetThickness(s->thickness_);
}

// The 12 here must equal the initial size_, since a size left out of the stream is restored only
// by that initial value.
TVX_BEGIN_CLASS(TFont, TNotifyingPersistent)
    .Str("Family", &TFont::Family, &TFont::SetFamily)
    .Float("Size", &TFont::Size, &TFont::SetSize, types::Single)
    .StoredIf([](const TFont& f) { return f.Size() != 12; });
TVX_END_CLASS;

TFont::TFont() = default;
void TFont::SetFamily(const std::string& f) {
  // Set before the comparison, so assigning the current family still counts as explicit, and a
  // listener called by the change already sees the flag.
  familyAssigned_ = true;
  SetIfChanged(family_, f, [this] { Changed(); });
}
// On a new font SetSize(12) raises no notice, because the size is already 12, yet SizeAssigned()
// becomes true.
void TFont::SetSize(float s) {
  sizeAssigned_ = true;
  SetIfChanged(size_, s, [this] { Changed(); });
}
// The default family is looked up on each call and not written to family_, so the font keeps an
// empty family.
platform::FontDesc TFont::Desc() const {
  // An empty family stands for the platform's default font family.
  std::string family = family_.empty() ? platform::GetPlatform().DefaultFont().Family : family_;
  return {family, size_, false, false};
}
// Fields are copied directly because the setters would mark both values as assigned. Copying from
// an untouched font therefore clears the flags here.
void TFont::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TFont*>(&source);
  if (!s) AssignError(&source);
  family_ = s->family_;
  size_ = s->size_;
  familyAssigned_ = s->familyAssigned_;
  sizeAssigned_ = s->sizeAssigned_;
  Changed();
}

// The ordinals are Center 0, Leading 1 and Trailing 2; the numeric alignment defaults in the text
// settings tables rely on them.
const TTypeInfo& TextAlignType() {
  static const TTypeInfo t = MakeEnum("TTextAlign", {"Center", "Leading", "Trailing"});
  return t;
}

TVX_BEGIN_CLASS(TTextSettings, TNotifyingPersistent)
    .Obj("Font", &TTextSettings::Font, &TTextSettings::SetFont, FontType())
    .Ord("FontColor", &TTextSettings::FontColor, &TTextSettings::SetFontColor, types::AlphaColor,
         colors::Black)
    .Ord("HorzAlign", &TTextSettings::HorzAlign, &TTextSettings::SetHorzAlign, TextAlignType(), 1)
    .Ord("VertAlign", &TTextSettings::VertAlign, &TTextSettings::SetVertAlign, TextAlignType(), 0)
    .Bool("WordWrap", &TTextSettings::WordWrap, &TTextSettings::SetWordWrap, false);
TVX_END_CLASS;

// Forwards font edits as changes of the settings, so a holder needs to listen only to this object
// and not to the font inside it.
TTextSettings::TTextSettings() : font_(std::make_unique<TFont>()) {
  font_->OnChange = [this] { Changed(); };
}
// Copies into the owned font, so its address and its change callback survive; null is ignored.
void TTextSettings::SetFont(TFont* f) {
  if (f) font_->Assign(*f);
}
// Marks the colour as assigned even if it equals the current one, so setting black on new settings
// is recorded without a notice.
void TTextSettings::SetFontColor(TAlphaColor c) {
  colorAssigned_ = true;
  SetIfChanged(color_, c, [this] { Changed(); });
}
void TTextSettings::SetHorzAlign(TTextAlign a) {
  SetIfChanged(horz_, a, [this] { Changed(); });
}
void TTextSettings::SetVertAlign(TTextAlign a) {
  SetIfChanged(vert_, a, [this] { Changed(); });
}
void TTextSettings::SetWordWrap(bool w) {
  SetIfChanged(wordWrap_, w, [this] { Changed(); });
}
// The font's own Assign already notifies through the forwarding callback, before the remaining
// fields are copied. The last Changed() is the one that reports the complete new state.
void TTextSettings::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TTextSettings*>(&source);
  if (!s) AssignError(&source);
  font_->Assign(*s->font_);
  color_ = s->color_;
  colorAssigned_ = s->colorAssigned_;
  horz_ = s->horz_;
  vert_ = s->vert_;
  wordWrap_ = s->wordWrap_;
  Changed();
}

// The same properties, with the defaults these holders build them with.
TVX_BEGIN_CLASS(TCenteredTextSettings, TTextSettings)
    .Ord("HorzAlign", &TTextSettings::HorzAlign, &TTextSettings::SetHorzAlign, TextAlignType(), 0);
TVX_END_CLASS;

TVX_BEGIN_CLASS(TWrappingTextSettings, TTextSettings)
    .Bool("WordWrap", &TTextSettings::WordWrap, &TTextSettings::SetWordWrap, true);
TVX_END_CLASS;

// The set description keeps a pointer to the element description, so both are statics and the
// element comes first. With bit = ordinal, Pan is 2 and LongTap is 32.
const TTypeInfo& InteractiveGesturesType() {
  static const TTypeInfo elem =
      MakeEnum("TInteractiveGesture",
               {"Zoom", "Pan", "Rotate", "TwoFingerTap", "PressAndTap", "LongTap", "DoubleTap"});
  static const TTypeInfo set = MakeSet("TInteractiveGestures", &elem);
  return set;
}

TVX_BEGIN_CLASS(TTouchManager, TNotifyingPersistent)
    .Ord("InteractiveGestures", &TTouchManager::InteractiveGestures,
         &TTouchManager::SetInteractiveGestures, InteractiveGesturesType())
    // The stored default is the empty set; a manager built with another set (the edit's) stores
    // the empty set too, so that a copy keeps it.
    .StoredIf([](const TTouchManager& t) {
      // Built and current both 0 store nothing. Built 32 with current 32 passes the first test,
      // and built 32 with current 0 passes the second.
      return t.InteractiveGestures() != 0 || t.InteractiveGestures() != t.BuiltGestures();
    });
TVX_END_CLASS;

// Only the current set is copied. The built set stays with the target, which keeps using it to
// decide whether an empty set must be stored.
void TTouchManager::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TTouchManager*>(&source);
  if (!s) AssignError(&source);
  gestures_ = s->gestures_;
}

// Access by function lets a property table name a type whose table comes later or in another file,
// as TTextSettings does with FontType().
const TTypeInfo& PositionType() {
  return TVX_CLASS_TYPE(TPosition);
}
const TTypeInfo& ControlSizeType() {
  return TVX_CLASS_TYPE(TControlSize);
}
const TTypeInfo& BoundsType() {
  return TVX_CLASS_TYPE(TBounds);
}
const TTypeInfo& BrushType() {
  return TVX_CLASS_TYPE(TBrush);
}
const TTypeInfo& StrokeBrushType() {
  return TVX_CLASS_TYPE(TStrokeBrush);
}
const TTypeInfo& FontType() {
  return TVX_CLASS_TYPE(TFont);
}
const TTypeInfo& TextSettingsType() {
  return TVX_CLASS_TYPE(TTextSettings);
}
const TTypeInfo& TouchManagerType() {
  return TVX_CLASS_TYPE(TTouchManager);
}

} // namespace tvx
