// TActiveStyleObject: a style element that draws a region of a multi-resolution bitmap as a
// nine-slice image over its bounds. It carries two sets of regions ("links"): SourceLink, drawn
// while a state of the control it serves is off, and ActiveLink, drawn while it is on. The
// state is named by ActiveTrigger and announced by the control (focus changes, for instance).
#pragma once

#include "styles/NineSlice.h"
#include "ui/Controls.h"
#include "ui/Image.h"

#include <memory>
#include <string>

namespace tvx {

enum class TStyleTrigger { MouseOver, Pressed, Selected, Focused, Checked, Active };
const TTypeInfo& StyleTriggerType();
// The control property a trigger tests: "IsMouseOver", "IsPressed", "IsSelected", "IsFocused",
// "IsChecked", "IsActive".
std::string TriggerPropertyName(TStyleTrigger trigger);

const TTypeInfo& CapWrapModeType();

// One region of the bitmap of a given scale, with the insets that cut it into nine pieces.
// CapInsets and SourceRect are in pixels of the bitmap of that scale.
class TBitmapLink : public TCollectionItem {
  TVX_DECLARE_CLASS(TBitmapLink)
public:
  explicit TBitmapLink(TCollection* collection);
  ~TBitmapLink() override;

  TBounds* CapInsets() const { return capInsets_.get(); }
  void SetCapInsets(TBounds* v);
  TBounds* SourceRect() const { return sourceRect_.get(); }
  void SetSourceRect(TBounds* v);
  float Scale() const { return scale_; }
  void SetScale(float v);

  // True when the link has insets of its own (any of them non-zero).
  bool HasCapInsets() const;
  void Assign(const TPersistent& source) override;

private:
  std::unique_ptr<TBounds> capInsets_;
  std::unique_ptr<TBounds> sourceRect_;
  float scale_ = 1;
};

class TBitmapLinks : public TCollection {
  TVX_DECLARE_CLASS(TBitmapLinks)
public:
  explicit TBitmapLinks(TPersistent* owner);
  TBitmapLink* Items(int index) const {
    return static_cast<TBitmapLink*>(TCollection::Items(index));
  }
  TBitmapLink* Add() { return static_cast<TBitmapLink*>(TCollection::Add()); }
  std::function<void()> OnChange;

protected:
  void Update(TCollectionItem* item) override;
};

// Regions shown as touch feedback (kept and stored; no feedback is drawn from them).
class TTouchAnimation : public TPersistent {
  TVX_DECLARE_CLASS(TTouchAnimation)
public:
  TTouchAnimation();
  ~TTouchAnimation() override;
  TBitmapLinks* Link() const { return link_.get(); }
  void SetLink(TBitmapLinks* v);
  void Assign(const TPersistent& source) override;

private:
  std::unique_ptr<TBitmapLinks> link_;
};

class TActiveStyleObject : public TControl {
  TVX_DECLARE_CLASS(TActiveStyleObject)
public:
  explicit TActiveStyleObject(TComponent* owner);
  ~TActiveStyleObject() override;

  // Published state.
  const std::string& SourceLookup() const { return sourceLookup_; }
  void SetSourceLookup(const std::string& v);
  TStyleTrigger ActiveTrigger() const { return trigger_; }
  void SetActiveTrigger(TStyleTrigger v) { trigger_ = v; }
  TBitmapLinks* ActiveLink() const { return activeLink_.get(); }
  void SetActiveLink(TBitmapLinks* v);
  TBitmapLinks* SourceLink() const { return sourceLink_.get(); }
  void SetSourceLink(TBitmapLinks* v);
  TTouchAnimation* TouchAnimation() const { return touchAnimation_.get(); }
  void SetTouchAnimation(TTouchAnimation* v);
  styles::TCapWrapMode CapMode() const { return capMode_; }
  void SetCapMode(styles::TCapWrapMode v);
  styles::TCapWrapMode WrapMode() const { return wrapMode_; }
  void SetWrapMode(styles::TCapWrapMode v);
  bool Opaque() const { return opaque_; }
  void SetOpaque(bool v) { opaque_ = v; }

  // The state: active draws ActiveLink, inactive SourceLink.
  bool IsActive() const { return active_; }
  // The image the bitmaps come from (found by SourceLookup when the tree was read).
  TImage* Source() const { return source_; }

  // Follows the state of `instance` when `trigger` is the property ActiveTrigger names.
  void StartTriggerAnimation(TTreeObject* instance, const std::string& trigger) override;
  void Paint(platform::Canvas& canvas, float opacity) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

protected:
  void ParentChanged() override;

private:
  void ResolveSource();
  void SetSource(TImage* image);
  void InheritCapInsets();

  std::string sourceLookup_;
  TStyleTrigger trigger_ = TStyleTrigger::MouseOver;
  std::unique_ptr<TBitmapLinks> activeLink_;
  std::unique_ptr<TBitmapLinks> sourceLink_;
  std::unique_ptr<TTouchAnimation> touchAnimation_;
  styles::TCapWrapMode capMode_ = styles::TCapWrapMode::Stretch;
  styles::TCapWrapMode wrapMode_ = styles::TCapWrapMode::Stretch;
  bool opaque_ = false;
  bool active_ = false;
  TImage* source_ = nullptr;
  TCommonCustomForm* form_ = nullptr;
};

} // namespace tvx
