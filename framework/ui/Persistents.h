// Small persistent objects held by controls and set through property paths in streams
// ("Position.X", "Size.Width", "Margins.Left", "Brush.Color", "FormFactor.Devices").
#pragma once

#include "platform/Platform.h"
#include "rtl/Components.h"
#include "rtl/Types.h"

#include <functional>
#include <string>

namespace tvx {

// Base of nested objects: tells its holder when a value changed.
class TNotifyingPersistent : public TPersistent {
  TVX_DECLARE_CLASS(TNotifyingPersistent)
public:
  std::function<void()> OnChange;

protected:
  void Changed() {
    if (OnChange) OnChange();
  }
};

class TPosition : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TPosition)
public:
  float X() const { return x_; }
  float Y() const { return y_; }
  void SetX(float v);
  void SetY(float v);
  void SetPoint(TPointF p);
  TPointF Point() const { return {x_, y_}; }
  void Assign(const TPersistent& source) override;

private:
  float x_ = 0, y_ = 0;
};

class TControlSize : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TControlSize)
public:
  float Width() const { return w_; }
  float Height() const { return h_; }
  bool PlatformDefault() const { return platformDefault_; }
  void SetWidth(float v);
  void SetHeight(float v);
  void SetSize(TSizeF s);
  void SetPlatformDefault(bool v);
  void Assign(const TPersistent& source) override;

private:
  float w_ = 0, h_ = 0;
  bool platformDefault_ = false;
};

class TBounds : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TBounds)
public:
  float Left() const { return r_.Left; }
  float Top() const { return r_.Top; }
  float Right() const { return r_.Right; }
  float Bottom() const { return r_.Bottom; }
  void SetLeft(float v);
  void SetTop(float v);
  void SetRight(float v);
  void SetBottom(float v);
  TRectF Rect() const { return r_; }
  void SetRect(const TRectF& r);
  void Assign(const TPersistent& source) override;

private:
  TRectF r_;
};

enum class TBrushKind { None, Solid, Gradient, Bitmap, Resource };
const TTypeInfo& BrushKindType();

class TBrush : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TBrush)
public:
  TBrush(TBrushKind kind = TBrushKind::Solid, TAlphaColor color = colors::White)
      : kind_(kind), color_(color), defaultKind_(kind), defaultColor_(color) {}
  TBrushKind Kind() const { return kind_; }
  TAlphaColor Color() const { return color_; }
  void SetKind(TBrushKind k);
  void SetColor(TAlphaColor c);
  void Assign(const TPersistent& source) override;
  TBrushKind DefaultKind() const { return defaultKind_; }
  TAlphaColor DefaultColor() const { return defaultColor_; }

private:
  TBrushKind kind_;
  TAlphaColor color_;
  TBrushKind defaultKind_;
  TAlphaColor defaultColor_;
};

class TStrokeBrush : public TBrush {
  TVX_DECLARE_CLASS(TStrokeBrush)
public:
  TStrokeBrush(TBrushKind kind = TBrushKind::Solid, TAlphaColor color = colors::Black)
      : TBrush(kind, color) {}
  float Thickness() const { return thickness_; }
  void SetThickness(float v);
  void Assign(const TPersistent& source) override;

private:
  float thickness_ = 1;
};

class TFont : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TFont)
public:
  TFont();
  const std::string& Family() const { return family_; }
  float Size() const { return size_; }
  void SetFamily(const std::string& f);
  void SetSize(float s);
  platform::FontDesc Desc() const;
  void Assign(const TPersistent& source) override;
  // Whether the family or the size was stored or set (whatever the value), so that it overrides
  // a style's font even where it equals the default.
  bool FamilyAssigned() const { return familyAssigned_; }
  bool SizeAssigned() const { return sizeAssigned_; }

private:
  std::string family_;
  float size_ = 12;
  bool familyAssigned_ = false;
  bool sizeAssigned_ = false;
};

enum class TTextAlign { Center, Leading, Trailing };
const TTypeInfo& TextAlignType();

class TTextSettings : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TTextSettings)
public:
  TTextSettings();
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* f);
  TAlphaColor FontColor() const { return color_; }
  void SetFontColor(TAlphaColor c);
  TTextAlign HorzAlign() const { return horz_; }
  void SetHorzAlign(TTextAlign a);
  TTextAlign VertAlign() const { return vert_; }
  void SetVertAlign(TTextAlign a);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool w);
  void Assign(const TPersistent& source) override;
  // Whether the font colour was stored or set (whatever the value).
  bool FontColorAssigned() const { return colorAssigned_; }

private:
  friend class TCenteredTextSettings;
  friend class TWrappingTextSettings;
  std::unique_ptr<TFont> font_;
  TAlphaColor color_ = colors::Black;
  bool colorAssigned_ = false;
  TTextAlign horz_ = TTextAlign::Leading;
  TTextAlign vert_ = TTextAlign::Center;
  bool wordWrap_ = false;
};

// The text settings of a text element: centred across unless set otherwise.
class TCenteredTextSettings : public TTextSettings {
  TVX_DECLARE_CLASS(TCenteredTextSettings)
public:
  TCenteredTextSettings() { horz_ = TTextAlign::Center; }
};

// The text settings of a label: wrapping words unless set otherwise.
class TWrappingTextSettings : public TTextSettings {
  TVX_DECLARE_CLASS(TWrappingTextSettings)
public:
  TWrappingTextSettings() { wordWrap_ = true; }
};

// Touch gestures a control recognises (a set; bit = ordinal).
enum class TInteractiveGesture { Zoom, Pan, Rotate, TwoFingerTap, PressAndTap, LongTap, DoubleTap };
const TTypeInfo& InteractiveGesturesType();

class TTouchManager : public TNotifyingPersistent {
  TVX_DECLARE_CLASS(TTouchManager)
public:
  uint32_t InteractiveGestures() const { return gestures_; }
  void SetInteractiveGestures(uint32_t g) { gestures_ = g; }
  // The set the holder builds its manager with (the edit's differs from the empty set).
  uint32_t BuiltGestures() const { return builtGestures_; }
  void SetBuiltGestures(uint32_t g) { builtGestures_ = gestures_ = g; }
  bool Has(TInteractiveGesture g) const { return gestures_ & (1u << static_cast<int>(g)); }
  void Assign(const TPersistent& source) override;

private:
  uint32_t gestures_ = 0;
  uint32_t builtGestures_ = 0;
};

// Type descriptions of the nested classes, for class-typed property declarations.
const TTypeInfo& PositionType();
const TTypeInfo& ControlSizeType();
const TTypeInfo& BoundsType();
const TTypeInfo& BrushType();
const TTypeInfo& StrokeBrushType();
const TTypeInfo& FontType();
const TTypeInfo& TextSettingsType();
const TTypeInfo& TouchManagerType();

} // namespace tvx
