// Forms (top-level windows holding controls) and the timers that fire through the
// application's loop.
#pragma once

#include "Controls.h"
#include "Gestures.h"
#include "platform/Platform.h"
#include "rtl/Exceptions.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvx {

class TStyleBookBase;
class TCommonCustomForm;

// A style book as the form sees it; the styles layer supplies the real class.
class TStyleBookBase : public TTreeObject {
  TVX_DECLARE_CLASS(TStyleBookBase)
public:
  using TTreeObject::TTreeObject;
  ~TStyleBookBase() override;
  // The book's styles changed: every form that uses the book frees its controls' applied
  // copies, and each control applies the new style when it next needs one.
  void StylesChanged();

private:
  friend class TCommonCustomForm;
  std::vector<TCommonCustomForm*> users_; // the forms whose StyleBook is this book
};

enum class TFormPosition {
  Designed,
  Default,
  DefaultPosOnly,
  DefaultSizeOnly,
  ScreenCenter,
  DesktopCenter,
  MainFormCenter,
  OwnerFormCenter
};
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TWindowBorderStyle { None, Single, Sizeable, ToolWindow, SizeToolWin };
// The buttons of a form's caption bar, as bits of the set TBorderIcons: the window menu (with
// the close button), minimise, maximise.
enum TBorderIcon : uint32_t { biSystemMenu = 1u << 0, biMinimize = 1u << 1, biMaximize = 1u << 2 };
inline constexpr uint32_t kDefaultBorderIcons = biSystemMenu | biMinimize | biMaximize;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

enum class TDeviceKind { Desktop, iPhone, iPad };

// A form is asked to close: the handler may set the action (caNone keeps it open).
using TCloseEvent = TEvent<TComponent* /*Sender*/, TCloseAction& /*Action*/>;
// Before a form closes: the handler may set CanClose to false to keep it open.
using TCloseQueryEvent = TEvent<TComponent* /*Sender*/, bool& /*CanClose*/>;
const TTypeInfo& CloseEventType();
const TTypeInfo& CloseQueryEventType();

class TFormFactor : public TPersistent {
  TVX_DECLARE_CLASS(TFormFactor)
public:
  int Width() const { return width_; }
  void SetWidth(int v) { width_ = v; }
  int Height() const { return height_; }
  void SetHeight(int v) { height_ = v; }
  uint32_t Devices() const { return devices_; }
  void SetDevices(uint32_t v) { devices_ = v; }
  void Assign(const TPersistent& source) override;

private:
  int width_ = 0;
  int height_ = 0;
  uint32_t devices_ = 0;
};

// A timer that fires on the main thread through the application's loop.
class TTimer {
public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  void Start(uint32_t intervalMs);
  void Stop();
  bool Enabled() const { return enabled_; }
  std::function<void()> OnTimer;

private:
  friend class TApplication;
  bool enabled_ = false;
  uint32_t interval_ = 0;
  uint64_t due_ = 0;
};

class TCommonCustomForm : public TTreeObject {
  TVX_DECLARE_CLASS(TCommonCustomForm)
public:
  explicit TCommonCustomForm(TComponent* owner);
  ~TCommonCustomForm() override;

  TCommonCustomForm* AsForm() override { return this; }

  // Reads the form's definition (the resources named after its classes below
  // TCommonCustomForm). Called by the application right after the instance is built.
  virtual void InitializeNewForm();

  // Published state.
  int Left() const { return left_; }
  void SetLeft(int v);
  int Top() const { return top_; }
  void SetTop(int v);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  int ClientWidth() const { return clientWidth_; }
  void SetClientWidth(int v);
  int ClientHeight() const { return clientHeight_; }
  void SetClientHeight(int v);
  TFormPosition Position() const { return position_; }
  void SetPosition(TFormPosition v) { position_ = v; }
  TStyleBookBase* StyleBook() const { return styleBook_; }
  void SetStyleBook(TStyleBookBase* book);
  TFormFactor* FormFactor() const { return formFactor_.get(); }
  void SetFormFactor(TFormFactor* f);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  TWindowBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TWindowBorderStyle s);
  // A set of TBorderIcon bits.
  uint32_t BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(uint32_t icons);
  int DesignerMasterStyle() const { return designerMasterStyle_; }

  void DefineProperties(TFiler& filer) override;

  // Closing: CloseQuery, then the close action; the main form terminates the application.
  void Close();
  bool IsClosing() const { return closing_; }
  virtual bool CloseQuery() { return true; }

  void Show() { SetVisible(true); }

  // Events: OnCreate once the definition is read (before a form stored visible is shown),
  // OnShow each time the form becomes visible, OnCloseQuery and then OnClose when it is asked
  // to close.
  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  platform::Window* Handle() const { return window_.get(); }
  // The form's node for assistive technology (a frame whose children are its exposed
  // controls).
  platform::AccessibleNode& Accessible() const { return *accessible_; }
  float Scale() const;
  TSizeF ClientSize() const;

  // Focus.
  TControl* Focused() const { return focused_; }
  void SetFocused(TControl* control);
  bool Active() const { return active_; }
  // Moves the focus to the next (or previous) tab stop.
  void SelectNext(bool forward);
  // The focused control's caret (or the control itself) may have moved, or whether it takes
  // text changed: the window's text input is switched on or off to match, and its input
  // method is told where the caret now stands when that changed.
  void UpdateTextInput();

  // Painting.
  void InvalidateRect(const TRectF& rect);
  void PaintTo(platform::Canvas& canvas, const TRectF& dirty);

  // Events from the loop.
  void HandleEvent(const platform::Event& event);
  // The desktop's settings changed: the gesture recogniser and every control take them up.
  void DesktopSettingsChanged();

  // Called by controls that go away.
  void ControlDestroying(TControl* control);

  // Asks for a clipboard's text for `requester` (its ClipboardAnswered gets the answer). Until
  // the answer comes, the window's input (keys, text, presses) is held back and then handled
  // in the order it came, so that what is typed after a paste lands after the pasted text.
  // The platform answers every request, late owners included, within a bounded wait.
  void RequestClipboard(TControl& requester, platform::ClipboardKind kind);
  bool ClipboardPending() const { return clipboardRequest_ != 0; }
  // Frees every applied style on the form; each is applied again when next needed.
  void StylesChanged();
  // The control that holds the pointer capture (after a press, until the release).
  TControl* Captured() const { return captured_; }
  // Ends the pointer capture without a release (a modal loop, such as a popup menu's, took the
  // release, or the window lost the activation): the cursor again follows what lies under the
  // pointer.
  void ReleaseCapture();

  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // Lays out the form's controls by their Align and Anchors in the client area (after the
  // definition is read, and on every change of the client size).
  void Realign();

protected:
  void ChildrenChanged() override;

private:
  void ApplyBounds();
  // Gives the window the frame BorderStyle and BorderIcons describe.
  void ApplyFrame();
  void ApplyBackground();
  // Tells assistive technology that the window became active or inactive, and that its
  // focused control gained or lost the keyboard focus with it.
  void AnnounceActivation(bool active);
  void FirstShow();
  // Applies Position to the bounds, on the first show.
  void PlaceByPosition();
  void UpdateCursor(TPointF p);
  TControl* HitTest(TPointF p);
  void CollectTabStops(TTreeObject& parent, std::vector<TControl*>& out);
  void DeliverGestures(const std::vector<GestureEvent>& events);
  void ScheduleGestureTimer();
  // Keeps input back while a clipboard request is answered, and delivers the answer (see
  // RequestClipboard); true when the event was taken.
  bool HoldForClipboard(const platform::Event& e);
  void ReplayHeldInput();
  // HandleEvent for each kind of event that takes more than a few lines: a key, a press and a
  // release of the pointer, a new client size or scale, the window's activation and its loss,
  // a touch, and a recognised gesture.
  void HandleKeyDown(const platform::Event& e);
  void HandleMouseDown(const platform::Event& e);
  void HandleMouseUp(const platform::Event& e);
  void HandleResized();
  void HandleActivated();
  void HandleDeactivated();
  void HandleTouch(const platform::Event& e);
  void HandleGesture(const platform::Event& e);

  std::unique_ptr<platform::Window> window_;
  std::unique_ptr<platform::AccessibleNode> accessible_;
  int left_ = 0, top_ = 0;
  int clientWidth_ = 640, clientHeight_ = 480;
  std::string caption_;
  TFormPosition position_ = TFormPosition::DefaultPosOnly;
  TStyleBookBase* styleBook_ = nullptr;
  std::unique_ptr<TFormFactor> formFactor_;
  bool visible_ = false;
  bool shownOnce_ = false;
  bool closing_ = false;
  bool active_ = false;
  TWindowState windowState_ = TWindowState::wsNormal;
  TWindowBorderStyle borderStyle_ = TWindowBorderStyle::Sizeable;
  uint32_t borderIcons_ = kDefaultBorderIcons;
  int designerMasterStyle_ = 0;
  TSizeF lastLayoutSize_{}; // the client size at the last layout of the controls
  bool realigning_ = false;
  TControl* focused_ = nullptr;
  TControl* captured_ = nullptr;
  TControl* clickTarget_ = nullptr; // the control a release is about to click
  TPointF lastPointer_{-1, -1};     // the pointer's last known place, in client coordinates
  TControl* background_ = nullptr;
  bool backgroundLooked_ = false;
  GestureRecognizer gestures_;
  TTimer gestureTimer_;
  ClickCounter clicks_;
  float scale_ = 0; // the scale the styles were last applied for (0: not yet known)
  // What the window was last told about text input: on or off, and the caret's place (with
  // the scale it was given at, as a new scale moves it in device pixels).
  bool textInputOn_ = false;
  bool textInputPlaced_ = false;
  TRectF textInputRect_{};
  float textInputScale_ = 0;
  // The clipboard request under way (0: none), who asked, and the input held back meanwhile.
  uint32_t clipboardRequest_ = 0;
  TControl* clipboardRequester_ = nullptr;
  std::deque<platform::Event> heldInput_;
  bool replayingHeld_ = false;
};

class TCustomForm : public TCommonCustomForm {
  TVX_DECLARE_CLASS(TCustomForm)
public:
  using TCommonCustomForm::TCommonCustomForm;
};

class TForm : public TCustomForm {
  TVX_DECLARE_CLASS(TForm)
public:
  using TCustomForm::TCustomForm;
};

} // namespace tvx
