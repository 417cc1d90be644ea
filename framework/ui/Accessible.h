// The accessible nodes of the framework's objects: the application, its forms and the controls
// on them that assistive technology is shown. A control that is not exposed (a style element,
// a layout) is transparent: its exposed descendants stand in its place. The nodes are read by
// whatever bridge the platform has; the objects announce their changes through
// NotifyAccessible, which costs a null check while no bridge listens.
#pragma once

#include "platform/Accessibility.h"

#include <string>
#include <vector>

namespace tvx {

class TApplication;
class TCommonCustomForm;
class TControl;
class TCustomEdit;
class TTreeObject;

// The bridge that listens, or null.
platform::AccessibilitySink* AccessibilityListener();
// Sends an event of `node` to the listening bridge, if any.
void NotifyAccessible(platform::AccessibleNode& node, const platform::AccessibleEventArgs& args);
// Tells the listening bridge, if any, that `node` goes.
void AccessibleDestroyed(platform::AccessibleNode& node);

// The exposed controls directly below `parent` in the tree of objects: its children that are
// exposed and, in place of each that is not, that child's own exposed descendants. A styled
// control's applied style is never looked into.
std::vector<TControl*> ExposedChildren(const TTreeObject& parent);

class TControlAccessible : public platform::AccessibleNode {
public:
  explicit TControlAccessible(TControl& control) : control_(control) {}
  platform::AccessibleRole Role() const override;
  std::string Name() const override;
  uint32_t States() const override;
  TRectF ScreenBounds() const override;
  platform::AccessibleNode* Parent() const override;
  int ChildCount() const override;
  platform::AccessibleNode* Child(int index) const override;
  platform::Window* HostWindow() const override;
  bool GrabFocus() override;

protected:
  TControl& control_;
};

// A field's text, caret and selection, and the edits an assistive tool may make. A password
// field's text reads as one bullet a character (its units as the bullets' units), while its
// edits still reach the field.
class TEditText : public platform::AccessibleText {
public:
  explicit TEditText(TCustomEdit& edit) : edit_(edit) {}
  std::string Text() const override;
  int CharacterCount() const override;
  int CaretOffset() const override;
  void Selection(int& start, int& end) const override;
  TRectF CharacterExtents(int offset) const override;
  int OffsetAtPoint(TPointF screen) const override;
  void UnitAt(int offset, platform::TextUnit unit, int& start, int& end) const override;
  bool SetCaretOffset(int offset) override;
  bool SetSelection(int start, int end) override;
  bool SetTextContents(const std::string& utf8) override;
  bool InsertText(int offset, const std::string& utf8) override;
  bool DeleteText(int start, int end) override;

private:
  TCustomEdit& edit_;
};

// A field's node. It keeps what it last announced, so that any change of the field (typing, a
// paste, a tool's edit, a program's assignment) is announced as the text removed and inserted
// and the caret and selection moved.
class TEditAccessible : public TControlAccessible {
public:
  explicit TEditAccessible(TCustomEdit& edit);
  ~TEditAccessible() override;
  platform::AccessibleText* Text() override { return &text_; }

  // Announces what changed since the last announcement (nothing when no bridge listens; the
  // record is then taken afresh when one does).
  void AnnounceChanges();

private:
  void Record();
  TCustomEdit& edit_;
  TEditText text_;
  bool recorded_ = false;
  size_t caret_ = 0, selStart_ = 0, selLength_ = 0;
};

class TFormAccessible : public platform::AccessibleNode {
public:
  explicit TFormAccessible(TCommonCustomForm& form) : form_(form) {}
  platform::AccessibleRole Role() const override { return platform::AccessibleRole::Frame; }
  std::string Name() const override;
  uint32_t States() const override;
  TRectF ScreenBounds() const override;
  platform::AccessibleNode* Parent() const override;
  int ChildCount() const override;
  platform::AccessibleNode* Child(int index) const override;
  platform::Window* HostWindow() const override;

private:
  TCommonCustomForm& form_;
};

// The program: its children are the forms that are shown.
class TApplicationAccessible : public platform::AccessibleNode {
public:
  explicit TApplicationAccessible(TApplication& app) : app_(app) {}
  platform::AccessibleRole Role() const override { return platform::AccessibleRole::Application; }
  // The program's file name without its extension.
  std::string Name() const override;
  uint32_t States() const override { return 0; }
  TRectF ScreenBounds() const override { return {}; }
  platform::AccessibleNode* Parent() const override { return nullptr; }
  int ChildCount() const override;
  platform::AccessibleNode* Child(int index) const override;
  platform::Window* HostWindow() const override { return nullptr; }

private:
  std::vector<TCommonCustomForm*> ShownForms() const;
  TApplication& app_;
};

} // namespace tvx
