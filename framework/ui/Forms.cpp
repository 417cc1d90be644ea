#include "Forms.h"

#include "Accessible.h"
#include "Application.h"

#include "StyleResolver.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"
#include "streams/Reader.h"
#include "streams/Writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tvx {

namespace {

platform::Platform& P() {
  return platform::GetPlatform();
}

platform::AccessibleEventArgs A11yEvent(platform::AccessibleEvent e) {
  platform::AccessibleEventArgs args;
  args.Event = e;
  return args;
}

void AnnounceFocus(TControl* control, bool gained) {
  if (!control || !AccessibilityListener()) return;
  if (platform::AccessibleNode* node = control->Accessible()) {
    platform::AccessibleEventArgs args = A11yEvent(platform::AccessibleEvent::FocusChanged);
    args.Flag = gained;
    NotifyAccessible(*node, args);
    args = A11yEvent(platform::AccessibleEvent::StateChanged);
    args.States = platform::asFocused;
    NotifyAccessible(*node, args);
  }
}

// The shown forms changed: the application's list of windows is read again.
void AnnounceWindowsChanged() {
  if (!AccessibilityListener()) return;
  if (platform::AccessibleNode* root = P().AccessibleRoot)
    NotifyAccessible(*root, A11yEvent(platform::AccessibleEvent::ChildrenChanged));
}

// The form's background: a control that carries the style named "backgroundstyle" and is painted
// beneath every other control of the form.
class TFormBackground : public TStyledControl {
  TVX_DECLARE_CLASS(TFormBackground)
public:
  explicit TFormBackground(TComponent* owner) : TStyledControl(owner) {
    SetStyleLookup("backgroundstyle");
    SetHitTest(false);
    SetStored(false);
    SetTabStop(false);
  }
};

TVX_BEGIN_CLASS(TFormBackground, TStyledControl);
TVX_END_CLASS;

} // namespace

// ---------------------------------------------------------------------------------------------

TVX_BEGIN_CLASS(TStyleBookBase, TTreeObject).NoFactory();
TVX_END_CLASS;

TStyleBookBase::~TStyleBookBase() = default;

void TStyleBookBase::StylesChanged() {
  if (IsLoading() || IsDestroying()) return;
  std::vector<TCommonCustomForm*> users = users_;
  for (TCommonCustomForm* f : users)
    if (f->StyleBook() == this) f->StylesChanged();
}

const TTypeInfo& DeviceKindsType() {
  static const TTypeInfo elem = MakeEnum("TDeviceKind", {"Desktop", "iPhone", "iPad"});
  static const TTypeInfo set = MakeSet("TDeviceKinds", &elem);
  return set;
}

TVX_BEGIN_CLASS(TFormFactor, TPersistent)
    .Ord("Width", &TFormFactor::Width, &TFormFactor::SetWidth, types::Integer, 0)
    .Ord("Height", &TFormFactor::Height, &TFormFactor::SetHeight, types::Integer, 0)
    .Ord("Devices", &TFormFactor::Devices, &TFormFactor::SetDevices, DeviceKindsType(), 0);
TVX_END_CLASS;

void TFormFactor::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TFormFactor*>(&source);
  if (!s) AssignError(&source);
  width_ = s->width_;
  height_ = s->height_;
  devices_ = s->devices_;
}

const TTypeInfo& FormPositionType() {
  static const TTypeInfo t = MakeEnum(
      "TFormPosition", {"Designed", "Default", "DefaultPosOnly", "DefaultSizeOnly", "ScreenCenter",
                        "DesktopCenter", "MainFormCenter", "OwnerFormCenter"});
  return t;
}
const TTypeInfo& WindowStateType() {
  static const TTypeInfo t = MakeEnum("TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"});
  return t;
}
const TTypeInfo& BorderStyleType() {
  static const TTypeInfo t =
      MakeEnum("TWindowBorderStyle", {"None", "Single", "Sizeable", "ToolWindow", "SizeToolWin"});
  return t;
}
const TTypeInfo& BorderIconsType() {
  static const TTypeInfo elem =
      MakeEnum("TBorderIcon", {"biSystemMenu", "biMinimize", "biMaximize"});
  static const TTypeInfo set = MakeSet("TBorderIcons", &elem);
  return set;
}
const TTypeInfo& CloseEventType() {
  static const TTypeInfo t = MakeMethodType("TCloseEvent");
  return t;
}
const TTypeInfo& CloseQueryEventType() {
  static const TTypeInfo t = MakeMethodType("TCloseQueryEvent");
  return t;
}
const TTypeInfo& StyleBookType() {
  return TVX_CLASS_TYPE(TStyleBookBase);
}
const TTypeInfo& FormFactorType() {
  return TVX_CLASS_TYPE(TFormFactor);
}

TVX_BEGIN_CLASS(TCommonCustomForm, TTreeObject)
    .NoFactory()
    .Ord("Left", &TCommonCustomForm::Left, &TCommonCustomForm::SetLeft, types::Integer)
    .Ord("Top", &TCommonCustomForm::Top, &TCommonCustomForm::SetTop, types::Integer)
    .Ord("BorderIcons", &TCommonCustomForm::BorderIcons, &TCommonCustomForm::SetBorderIcons,
         BorderIconsType(), kDefaultBorderIcons)
    .Ord("BorderStyle", &TCommonCustomForm::BorderStyle, &TCommonCustomForm::SetBorderStyle,
         BorderStyleType(), 2)
    .Str("Caption", &TCommonCustomForm::Caption, &TCommonCustomForm::SetCaption)
    .Ord("ClientHeight", &TCommonCustomForm::ClientHeight, &TCommonCustomForm::SetClientHeight,
         types::Integer)
    .Ord("ClientWidth", &TCommonCustomForm::ClientWidth, &TCommonCustomForm::SetClientWidth,
         types::Integer)
    .Ord("Position", &TCommonCustomForm::Position, &TCommonCustomForm::SetPosition,
         FormPositionType(), 2)
    .Obj("StyleBook", &TCommonCustomForm::StyleBook, &TCommonCustomForm::SetStyleBook,
         StyleBookType())
    .Obj("FormFactor", &TCommonCustomForm::FormFactor, &TCommonCustomForm::SetFormFactor,
         FormFactorType())
    .Bool("Visible", &TCommonCustomForm::Visible, &TCommonCustomForm::SetVisible, false)
    .Ord("WindowState", &TCommonCustomForm::WindowState, &TCommonCustomForm::SetWindowState,
         WindowStateType(), 0)
    .Event("OnClose", &TCommonCustomForm::OnClose, CloseEventType())
    .Event("OnCloseQuery", &TCommonCustomForm::OnCloseQuery, CloseQueryEventType())
    .Event("OnCreate", &TCommonCustomForm::OnCreate, NotifyEventType())
    .Event("OnShow", &TCommonCustomForm::OnShow, NotifyEventType());
TVX_END_CLASS;

TVX_BEGIN_CLASS(TCustomForm, TCommonCustomForm).NoFactory();
TVX_END_CLASS;

TVX_BEGIN_CLASS(TForm, TCustomForm);
TVX_END_CLASS;

TCommonCustomForm::TCommonCustomForm(TComponent* owner)
    : TTreeObject(owner), formFactor_(std::make_unique<TFormFactor>()) {
  // The native window exists from the start, hidden, with provisional bounds; every size and
  // position property set from now on acts on it.
  window_ = P().CreateWindow();
  // The window carries the application icon where the program holds one as an image resource.
  std::span<const uint8_t> icon = FindResourceData(RT_RCDATA_ID, "MAINICON");
  if (!icon.empty()) window_->SetIconImage(icon);
  window_->OnPaint = [this](platform::Canvas& canvas, const TRectF& dirty) {
    PaintTo(canvas, dirty);
  };
  accessible_ = std::make_unique<TFormAccessible>(*this);
  window_->Accessible = accessible_.get();
  ApplyBounds();
  scale_ = window_->Scale();
  {
    // The double tap takes the desktop's double-click time.
    GestureSettings g = gestures_.Settings();
    g.DoubleTapMs = P().Settings().DoubleClickMs;
    gestures_.SetSettings(g);
  }
  auto* bg = new TFormBackground(nullptr);
  background_ = bg;
  InsertObject(0, bg);
  bg->SetBounds(0, 0, static_cast<float>(clientWidth_), static_cast<float>(clientHeight_));
}

TCommonCustomForm::~TCommonCustomForm() {
  SetState(csDestroying);
  focused_ = nullptr;
  captured_ = nullptr;
  if (styleBook_) {
    std::erase(styleBook_->users_, this);
    RemoveFreeNotification(styleBook_);
  }
  // Children go before the window they paint into.
  DestroyComponents();
  while (!Children().empty()) {
    TTreeObject* c = Children().back();
    RemoveObject(c);
    if (!c->Owner()) delete c;
  }
  background_ = nullptr;
  AccessibleDestroyed(*accessible_);
  window_->Accessible = nullptr;
  window_.reset();
}

void TCommonCustomForm::InitializeNewForm() {
  InitInheritedComponent(this, TCommonCustomForm::StaticClass());
  // The whole definition is read and its handlers bound: the form's own start-up work.
  OnCreate(this);
  // While the definition was read a stored Visible was only recorded; a form stored visible is
  // shown now that its whole definition (every resource of its class chain) has been read.
  if (visible_) {
    // Another form than the main one, built before the main form was first shown (the forms
    // requested before Run), shows the main form first: Run would otherwise show the main form
    // over this one, and a Position relative to the main form needs it placed.
    if (TCommonCustomForm* main = Application ? Application->MainForm() : nullptr;
        main && main != this && !main->shownOnce_ && !main->IsLoading())
      main->SetVisible(true);
    SetVisible(true);
  }
}

void TCommonCustomForm::ApplyBounds() {
  // While the definition is read the hidden window takes its bounds once, at the end.
  if (window_ && !IsLoading())
    window_->SetBounds({static_cast<float>(left_), static_cast<float>(top_)},
                       {static_cast<float>(clientWidth_), static_cast<float>(clientHeight_)});
  if (background_)
    background_->SetBounds(0, 0, static_cast<float>(clientWidth_),
                           static_cast<float>(clientHeight_));
  Realign();
}

void TCommonCustomForm::Realign() {
  if (realigning_ || IsLoading() || IsDestroying() || !window_) return;
  realigning_ = true;
  const TSizeF now = ClientSize();
  const TRectF whole{0, 0, now.Width, now.Height};
  TControl::LayOut(Children(), whole, whole, lastLayoutSize_, now);
  lastLayoutSize_ = now;
  realigning_ = false;
}

void TCommonCustomForm::SetBorderStyle(TWindowBorderStyle s) {
  borderStyle_ = s;
  ApplyFrame();
}

void TCommonCustomForm::SetBorderIcons(uint32_t icons) {
  borderIcons_ = icons & kDefaultBorderIcons;
  ApplyFrame();
}

void TCommonCustomForm::ApplyFrame() {
  // While the definition is read the window takes its frame once, at the end.
  if (!window_ || IsLoading()) return;
  platform::WindowFrame frame;
  switch (borderStyle_) {
  case TWindowBorderStyle::None:
    frame.Border = platform::WindowBorder::None;
    break;
  case TWindowBorderStyle::Single:
    frame.Border = platform::WindowBorder::Single;
    break;
  case TWindowBorderStyle::Sizeable:
    frame.Border = platform::WindowBorder::Sizeable;
    break;
  case TWindowBorderStyle::ToolWindow:
    frame.Border = platform::WindowBorder::ToolWindow;
    break;
  case TWindowBorderStyle::SizeToolWin:
    frame.Border = platform::WindowBorder::SizeToolWindow;
    break;
  }
  frame.SystemMenu = (borderIcons_ & biSystemMenu) != 0;
  frame.Minimize = (borderIcons_ & biMinimize) != 0;
  frame.Maximize = (borderIcons_ & biMaximize) != 0;
  window_->SetFrame(frame);
  // The frame's size changes with its kind: the window keeps its client size and its outer
  // top-left corner.
  ApplyBounds();
}

void TCommonCustomForm::SetLeft(int v) {
  left_ = v;
  ApplyBounds();
}
void TCommonCustomForm::SetTop(int v) {
  top_ = v;
  ApplyBounds();
}
void TCommonCustomForm::SetClientWidth(int v) {
  clientWidth_ = v;
  ApplyBounds();
}
void TCommonCustomForm::SetClientHeight(int v) {
  clientHeight_ = v;
  ApplyBounds();
}
void TCommonCustomForm::SetCaption(const std::string& v) {
  caption_ = v;
  if (window_) window_->SetCaption(v);
  if (accessible_)
    NotifyAccessible(*accessible_, A11yEvent(platform::AccessibleEvent::NameChanged));
}

void TCommonCustomForm::SetStyleBook(TStyleBookBase* book) {
  if (book == styleBook_) return;
  if (styleBook_) {
    std::erase(styleBook_->users_, this);
    RemoveFreeNotification(styleBook_);
  }
  styleBook_ = book;
  if (styleBook_) {
    styleBook_->users_.push_back(this);
    FreeNotification(styleBook_);
  }
  if (!IsLoading()) StylesChanged();
}

void TCommonCustomForm::SetFormFactor(TFormFactor* f) {
  if (f) formFactor_->Assign(*f);
}

void TCommonCustomForm::DefineProperties(TFiler& filer) {
  TTreeObject::DefineProperties(filer);
  filer.DefineProperty(
      "DesignerMasterStyle", [this](TReader& r) { designerMasterStyle_ = r.ReadInteger(); },
      [this](TWriter& w) { w.WriteInteger(designerMasterStyle_); }, true);
}

void TCommonCustomForm::FirstShow() {
  shownOnce_ = true;
  PlaceByPosition();
  ApplyBounds();
}

void TCommonCustomForm::PlaceByPosition() {
  // Designed: the window keeps exactly the bounds its properties set; it is neither centred nor
  // moved into view.
  auto& p = P();
  // The outer size (frame included) of a form's window with its client size.
  auto outerSize = [](TCommonCustomForm& f) {
    TSizeF client{static_cast<float>(f.clientWidth_), static_cast<float>(f.clientHeight_)};
    return f.window_ ? f.window_->OuterSizeFor(client) : client;
  };
  // Centres the outer rectangle in area.
  auto centreIn = [this, &outerSize](const TRectF& area) {
    if (area.IsEmpty()) return;
    TSizeF outer = outerSize(*this);
    left_ = static_cast<int>(std::floor(area.Left + (area.Width() - outer.Width) / 2));
    top_ = static_cast<int>(std::floor(area.Top + (area.Height() - outer.Height) / 2));
  };
  // Another shown form to centre over, or nullptr.
  auto over = [this](TCommonCustomForm* f) {
    return f && f != this && f->shownOnce_ ? f : nullptr;
  };
  auto formArea = [&outerSize](TCommonCustomForm& f) {
    TSizeF outer = outerSize(f);
    return TRectF::FromXYWH(static_cast<float>(f.left_), static_cast<float>(f.top_), outer.Width,
                            outer.Height);
  };
  TCommonCustomForm* mainForm = Application ? Application->MainForm() : nullptr;
  switch (position_) {
  case TFormPosition::Designed:
    break;
  case TFormPosition::ScreenCenter:
    centreIn(p.ScreenArea());
    break;
  case TFormPosition::DesktopCenter:
    centreIn(p.DesktopArea());
    break;
  case TFormPosition::MainFormCenter:
  case TFormPosition::OwnerFormCenter: {
    TCommonCustomForm* target = over(mainForm);
    if (position_ == TFormPosition::OwnerFormCenter)
      if (TCommonCustomForm* owner = over(dynamic_cast<TCommonCustomForm*>(Owner())))
        target = owner;
    centreIn(target ? formArea(*target) : p.ScreenArea());
    break;
  }
  case TFormPosition::Default:
  case TFormPosition::DefaultPosOnly:
  case TFormPosition::DefaultSizeOnly:
    // The size first: where the system chooses both, it places a window of its own size.
    if (position_ != TFormPosition::DefaultPosOnly)
      if (auto size = p.SystemWindowSize()) {
        clientWidth_ = static_cast<int>(size->Width);
        clientHeight_ = static_cast<int>(size->Height);
      }
    if (position_ != TFormPosition::DefaultSizeOnly)
      if (auto pos = p.SystemWindowPosition(outerSize(*this))) {
        left_ = static_cast<int>(pos->X);
        top_ = static_cast<int>(pos->Y);
      }
    break;
  }
}

void TCommonCustomForm::SetVisible(bool v) {
  if (IsLoading()) {
    visible_ = v;
    return;
  }
  if (v == visible_ && (!v || shownOnce_)) return;
  visible_ = v;
  if (!window_) return;
  if (v) {
    if (!shownOnce_) FirstShow();
    OnShow(this);
    window_->Show();
    window_->Activate();
    window_->InvalidateAll();
  } else {
    window_->Hide();
  }
  AnnounceWindowsChanged();
}

void TCommonCustomForm::AnnounceActivation(bool active) {
  if (!AccessibilityListener()) return;
  NotifyAccessible(*accessible_, A11yEvent(active ? platform::AccessibleEvent::WindowActivated
                                                  : platform::AccessibleEvent::WindowDeactivated));
  platform::AccessibleEventArgs args = A11yEvent(platform::AccessibleEvent::StateChanged);
  args.States = platform::asActive;
  NotifyAccessible(*accessible_, args);
  AnnounceFocus(focused_, active);
}

void TCommonCustomForm::SetWindowState(TWindowState s) {
  windowState_ = s;
  if (!window_ || IsLoading()) return;
  switch (s) {
  case TWindowState::wsNormal:
    window_->SetWindowState(platform::WindowState::Normal);
    break;
  case TWindowState::wsMinimized:
    window_->SetWindowState(platform::WindowState::Minimized);
    break;
  case TWindowState::wsMaximized:
    window_->SetWindowState(platform::WindowState::Maximized);
    break;
  }
}

void TCommonCustomForm::Close() {
  if (closing_) return; // a close request during closing is ignored
  closing_ = true;
  bool canClose = CloseQuery();
  if (canClose) OnCloseQuery(this, canClose);
  if (!canClose) {
    closing_ = false;
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  OnClose(this, action);
  if (action == TCloseAction::caNone) {
    closing_ = false;
    return;
  }
  if (Application && Application->MainForm() == this) {
    // The main form ends the application whatever the action; its window stays until the
    // forms are destroyed at shut-down.
    Application->Terminate();
    return;
  }
  if (action == TCloseAction::caHide || action == TCloseAction::caFree) SetVisible(false);
  if (action == TCloseAction::caMinimize) SetWindowState(TWindowState::wsMinimized);
  closing_ = false;
}

float TCommonCustomForm::Scale() const {
  return window_ ? window_->Scale() : 1.0f;
}

TSizeF TCommonCustomForm::ClientSize() const {
  return window_ ? window_->ClientSize()
                 : TSizeF{static_cast<float>(clientWidth_), static_cast<float>(clientHeight_)};
}

void TCommonCustomForm::SetFocused(TControl* control) {
  if (control == focused_) return;
  TControl* old = focused_;
  // A composition under way ends with the focus: the control drops it, and so does the input
  // method, so nothing of it reaches the next control.
  if (old) {
    if (window_ && textInputOn_) window_->EndComposition();
    old->EndComposition();
  }
  focused_ = control;
  if (old) old->DoExit();
  if (focused_ == control && control) control->DoEnter();
  // Assistive technology hears of focus that moves within the active window; a window that
  // becomes active or inactive announces its focused control itself.
  if (active_ && focused_ == control) {
    AnnounceFocus(old, false);
    AnnounceFocus(control, true);
  }
  UpdateTextInput();
}

void TCommonCustomForm::UpdateTextInput() {
  if (!window_ || IsDestroying()) return;
  // Keys compose only while an active window's focused control takes text: with no field
  // focused a key typed composes nothing that would be thrown away.
  bool on = active_ && focused_ && focused_->TakesTextInput();
  if (on != textInputOn_) {
    textInputOn_ = on;
    textInputPlaced_ = false;
    window_->SetTextInputEnabled(on);
  }
  if (!on) return;
  TPointF o = focused_->LocalToAbsolute({0, 0});
  TRectF caret = focused_->TextInputCaret().Offset(o.X, o.Y);
  // Client coordinates do not change when the window moves (the backend follows the window
  // itself); a new scale moves the caret in device pixels, so it is told again.
  float scale = Scale();
  if (textInputPlaced_ && caret == textInputRect_ && scale == textInputScale_) return;
  textInputPlaced_ = true;
  textInputRect_ = caret;
  textInputScale_ = scale;
  window_->SetTextInputRect(caret);
}

void TCommonCustomForm::CollectTabStops(TTreeObject& parent, std::vector<TControl*>& out) {
  for (TTreeObject* o : parent.Children()) {
    auto* c = ControlOf(o);
    if (!c || !c->Visible() || !c->Enabled()) continue;
    if (c->TabStop() && c->CanFocus()) out.push_back(c);
    CollectTabStops(*c, out);
  }
}

void TCommonCustomForm::SelectNext(bool forward) {
  std::vector<TControl*> stops;
  CollectTabStops(*this, stops);
  if (stops.empty()) return;
  std::stable_sort(stops.begin(), stops.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  auto it = std::find(stops.begin(), stops.end(), focused_);
  TControl* next;
  if (it == stops.end())
    next = forward ? stops.front() : stops.back();
  else if (forward)
    next = (it + 1 == stops.end()) ? stops.front() : *(it + 1);
  else
    next = (it == stops.begin()) ? stops.back() : *(it - 1);
  if (next != focused_) next->SetFocus();
}

void TCommonCustomForm::ReleaseCapture() {
  if (!captured_) return;
  captured_ = nullptr;
  UpdateCursor(lastPointer_);
}

void TCommonCustomForm::InvalidateRect(const TRectF& rect) {
  if (window_ && !IsDestroying()) window_->Invalidate(rect.Inflate(1, 1));
}

void TCommonCustomForm::PaintTo(platform::Canvas& canvas, const TRectF& dirty) {
  canvas.Save();
  canvas.IntersectClip(dirty);
  canvas.Clear(0xFFFFFFFF);
  std::vector<TTreeObject*> kids = Children();
  for (TTreeObject* o : kids) {
    if (auto* c = ControlOf(o)) c->PaintTree(canvas, 1.0f);
  }
  canvas.Restore();
  // The caret is where it was just drawn: a place settled only now (a layout done lazily for
  // the paint) reaches the input method too.
  UpdateTextInput();
}

TControl* TCommonCustomForm::HitTest(TPointF p) {
  const auto& kids = Children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto* c = ControlOf(*it);
    if (!c) continue;
    TPointF local{p.X - c->Position()->X(), p.Y - c->Position()->Y()};
    if (TControl* hit = c->ObjectAtPoint(local)) return hit;
  }
  return nullptr;
}

void TCommonCustomForm::UpdateCursor(TPointF p) {
  if (!window_) return;
  TControl* target = captured_ ? captured_ : HitTest(p);
  // Elements with the default cursor show their parent's.
  TCursor cursor = TCursor::Default;
  for (TTreeObject* o = target; o; o = o->Parent()) {
    auto* c = ControlOf(o);
    if (c && c->Cursor() != TCursor::Default) {
      cursor = c->Cursor();
      break;
    }
  }
  window_->SetCursor(cursor == TCursor::IBeam ? platform::Cursor::IBeam : platform::Cursor::Arrow);
}

void TCommonCustomForm::HandleEvent(const platform::Event& e) {
  using T = platform::Event::Type;
  if (HoldForClipboard(e)) return;
  switch (e.type) {
  case T::KeyDown:
    HandleKeyDown(e);
    break;
  case T::Text:
    if (focused_) focused_->TextInput(e.text);
    break;
  case T::Composition:
    // Only a control that takes text composes; for any other the composition is dropped.
    if (focused_ && focused_->TakesTextInput())
      focused_->CompositionInput(e.text, e.compCursor, e.compSegStart, e.compSegLength);
    break;
  case T::MouseDown:
    HandleMouseDown(e);
    break;
  case T::MouseMove:
    lastPointer_ = e.pos;
    if (captured_) captured_->MouseMove(e.shift, captured_->AbsoluteToLocal(e.pos));
    UpdateCursor(e.pos);
    break;
  case T::MouseUp:
    HandleMouseUp(e);
    break;
  case T::Resized:
    HandleResized();
    break;
  case T::Activated:
    HandleActivated();
    break;
  case T::Deactivated:
    HandleDeactivated();
    break;
  case T::TouchDown:
  case T::TouchMove:
  case T::TouchUp:
    HandleTouch(e);
    break;
  case T::Gesture:
    HandleGesture(e);
    break;
  default:
    break;
  }
}

void TCommonCustomForm::HandleKeyDown(const platform::Event& e) {
  bool plain = !(e.shift & (platform::ssCtrl | platform::ssAlt));
  if (e.key == platform::Key::Tab && plain) {
    SelectNext(!(e.shift & platform::ssShift));
    return;
  }
  if (focused_) focused_->KeyDown(e.key, e.shift); // keys nobody handles are ignored
}

void TCommonCustomForm::HandleMouseDown(const platform::Event& e) {
  lastPointer_ = e.pos;
  TControl* target = HitTest(e.pos);
  captured_ = target;
  int clicks = e.clicks;
  if (!P().CountsClicks()) {
    // The desktop's double-click time and distance (the distance in screen pixels).
    platform::DesktopSettings s = P().Settings();
    float scale = std::max(0.01f, Scale());
    clicks =
        clicks_.Press(e.button, e.pos, P().NowMs(), s.DoubleClickMs, s.DoubleClickDistance / scale);
  }
  // A press on an element that cannot take the focus but passes it on (a layout that takes
  // hits) focuses the control it belongs to; the element still receives the press.
  if (target && !target->CanFocus())
    if (TControl* focus = target->PressFocusTarget(); focus && !focus->IsFocused())
      focus->SetFocus();
  if (target) target->MouseDown(e.button, e.shift, target->AbsoluteToLocal(e.pos), clicks);
  UpdateCursor(e.pos);
}

void TCommonCustomForm::HandleMouseUp(const platform::Event& e) {
  lastPointer_ = e.pos;
  if (TControl* c = captured_) {
    captured_ = nullptr;
    const TPointF local = c->AbsoluteToLocal(e.pos);
    // A left press released inside the control that took it is a click (after the release,
    // unless the release took the control away).
    clickTarget_ =
        e.button == platform::MouseButton::Left && c->LocalRect().Contains(local) ? c : nullptr;
    c->MouseUp(e.button, e.shift, local);
    if (TControl* clicked = clickTarget_) {
      clickTarget_ = nullptr;
      clicked->Click();
    }
  }
  if (!IsDestroying()) UpdateCursor(e.pos);
}

void TCommonCustomForm::HandleResized() {
  TSizeF s = ClientSize();
  if (background_) background_->SetBounds(0, 0, s.Width, s.Height);
  Realign();
  // A new scale (the window moved to another display, the desktop's scale changed): the
  // styles are applied again, which chooses their bitmaps for the new scale and lays the
  // text out again.
  if (scale_ != 0 && Scale() != scale_) StylesChanged();
  scale_ = Scale();
  if (window_) window_->InvalidateAll();
  UpdateTextInput();
}

void TCommonCustomForm::HandleActivated() {
  active_ = true;
  if (focused_) focused_->FormActiveChanged();
  AnnounceActivation(true);
  UpdateTextInput();
}

void TCommonCustomForm::HandleDeactivated() {
  ReleaseCapture();
  DeliverGestures(gestures_.Cancel());
  gestureTimer_.Stop();
  clicks_.Reset();
  active_ = false;
  // The window lost the keyboard: a composition ends as it does when the focus leaves the
  // field (the input method has been told of the focus loss by the system already).
  if (focused_) focused_->EndComposition();
  if (focused_) focused_->FormActiveChanged();
  AnnounceActivation(false);
  UpdateTextInput();
}

void TCommonCustomForm::HandleTouch(const platform::Event& e) {
  using T = platform::Event::Type;
  uint64_t now = P().NowMs();
  if (e.type == T::TouchDown)
    DeliverGestures(gestures_.TouchDown(e.pos, now));
  else if (e.type == T::TouchMove)
    DeliverGestures(gestures_.TouchMove(e.pos, now));
  else
    DeliverGestures(gestures_.TouchUp(e.pos, now));
  ScheduleGestureTimer();
}

void TCommonCustomForm::HandleGesture(const platform::Event& e) {
  // Gestures reach the control under the touch whatever its HitTest: the deepest control
  // containing the point, then up to the first one that recognises the gesture.
  std::function<TControl*(TControl&, TPointF)> deepest = [&](TControl& c, TPointF p) -> TControl* {
    if (!c.Visible() || !c.LocalRect().Contains(p)) return nullptr;
    const auto& kids = c.Children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (auto* k = ControlOf(*it))
        if (TControl* hit = deepest(*k, {p.X - k->Position()->X(), p.Y - k->Position()->Y()}))
          return hit;
    return &c;
  };
  TControl* hit = nullptr;
  const auto& kids = Children();
  for (auto it = kids.rbegin(); it != kids.rend() && !hit; ++it)
    if (auto* c = ControlOf(*it); c && c != background_)
      hit = deepest(*c, {e.pos.X - c->Position()->X(), e.pos.Y - c->Position()->Y()});
  auto gesture = e.gesture == platform::GestureKind::LongTap ? TInteractiveGesture::LongTap
                                                             : TInteractiveGesture::DoubleTap;
  for (TTreeObject* o = hit; o; o = o->Parent())
    if (auto* c = ControlOf(o); c && c->Touch()->Has(gesture)) {
      c->Gesture(e.gesture, e.phase, c->AbsoluteToLocal(e.pos));
      break;
    }
}

void TCommonCustomForm::DesktopSettingsChanged() {
  GestureSettings g = gestures_.Settings();
  g.DoubleTapMs = P().Settings().DoubleClickMs;
  gestures_.SetSettings(g);
  std::function<void(TTreeObject&)> walk = [&](TTreeObject& o) {
    for (TTreeObject* c : o.Children()) {
      if (auto* control = ControlOf(c)) control->DesktopSettingsChanged();
      walk(*c);
    }
  };
  walk(*this);
}

void TCommonCustomForm::DeliverGestures(const std::vector<GestureEvent>& events) {
  for (const GestureEvent& g : events) {
    platform::Event e;
    e.type = platform::Event::Type::Gesture;
    e.window = window_.get();
    e.gesture = g.Kind;
    e.phase = g.Phase;
    e.pos = g.Pos;
    HandleEvent(e);
  }
}

void TCommonCustomForm::ScheduleGestureTimer() {
  // A wake-up only while a held touch may still become a long tap.
  if (auto deadline = gestures_.NextDeadline()) {
    uint64_t now = P().NowMs();
    gestureTimer_.OnTimer = [this] {
      gestureTimer_.Stop();
      DeliverGestures(gestures_.OnTimer(P().NowMs()));
      ScheduleGestureTimer();
    };
    gestureTimer_.Start(static_cast<uint32_t>(*deadline > now ? *deadline - now : 0));
  } else {
    gestureTimer_.Stop();
  }
}

void TCommonCustomForm::ControlDestroying(TControl* control) {
  if (captured_ == control) captured_ = nullptr;
  if (clipboardRequester_ == control) clipboardRequester_ = nullptr;
  if (clickTarget_ == control) clickTarget_ = nullptr;
  if (focused_ == control) {
    focused_ = nullptr;
    UpdateTextInput();
  }
}

void TCommonCustomForm::StylesChanged() {
  std::function<void(TTreeObject&)> walk = [&](TTreeObject& o) {
    for (TTreeObject* c : o.Children()) {
      if (auto* s = dynamic_cast<TStyledControl*>(c)) {
        if (c == s->ResourceLink()) continue;
        s->NeedStyleLookup();
      }
      walk(*c);
    }
  };
  walk(*this);
  if (window_) window_->InvalidateAll();
}

void TCommonCustomForm::Loaded() {
  TTreeObject::Loaded();
  // The stored client size is what the controls' anchors were designed against: the first
  // layout after reading follows no change of size (the provisional size before it is none).
  lastLayoutSize_ = {};
  ApplyFrame();
  ApplyBounds(); // lays the controls out too
}

void TCommonCustomForm::Notification(TComponent* component, TOperation operation) {
  TTreeObject::Notification(component, operation);
  if (operation == TOperation::Remove && component == styleBook_) {
    styleBook_ = nullptr;
    if (!IsDestroying()) StylesChanged();
  }
}

void TCommonCustomForm::ChildrenChanged() {
  if (background_ && !IsDestroying() && !Children().empty() && Children().front() != background_)
    InsertObject(0, background_);
  Realign();
}

} // namespace tvx
