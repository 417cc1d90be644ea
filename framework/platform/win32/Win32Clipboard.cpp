// The Windows clipboard as a request and its answer. GetClipboardData waits inside the system
// for an owner that renders its text only when asked (delayed rendering); an owner that is
// hung or stopped would freeze the program there. So an owner in another thread is first
// asked whether it answers at all, without waiting (an empty message sent with a callback,
// which the system delivers to the program's message loop once the owner has handled it):
// the text is read only then, and a request whose owner stays silent ends with no text after
// the requests' patience. The clipboard itself is never touched by a request.
#include "Win32Platform.h"

namespace tvx::platform::win32 {

namespace {

void CALLBACK OwnerAnswered(HWND, UINT, ULONG_PTR request, LRESULT) {
  if (Platform* p = PlatformIfAny())
    static_cast<Win32Platform*>(p)->ClipboardOwnerAnswered(static_cast<uint32_t>(request));
}

void CALLBACK MenuOwnerAnswered(HWND, UINT, ULONG_PTR, LRESULT) {
  if (Platform* p = PlatformIfAny()) static_cast<Win32Platform*>(p)->MenuClipboardOwnerAnswered();
}

} // namespace

bool Win32Platform::ClipboardOwnerIsElsewhere() const {
  HWND owner = GetClipboardOwner();
  return owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId();
}

uint32_t Win32Platform::RequestClipboard(Window* window, ClipboardKind kind, ClipboardQuery query) {
  if (!clipboardTransfers_.OnAnswer)
    clipboardTransfers_.OnAnswer = [this](Event e) { Queue(std::move(e)); };
  uint32_t id = clipboardTransfers_.Begin(window, kind, query, NowMs());
  // Windows has no selection besides the clipboard: it holds no text.
  if (kind != ClipboardKind::Clipboard) {
    clipboardTransfers_.Answer(id, std::nullopt);
    return id;
  }
  if (ClipboardOwnerIsElsewhere() &&
      SendMessageCallbackW(GetClipboardOwner(), WM_NULL, 0, 0, OwnerAnswered, id))
    return id;
  ReadClipboardFor(id);
  return id;
}

void Win32Platform::ClipboardOwnerAnswered(uint32_t request) {
  ReadClipboardFor(request);
}

void Win32Platform::ReadClipboardFor(uint32_t request) {
  if (!clipboardTransfers_.Pending(request)) return; // given up on already
  try {
    if (clipboardTransfers_.QueryOf(request) == ClipboardQuery::HasText)
      clipboardTransfers_.AnswerHasText(request, HasClipboardText());
    else
      clipboardTransfers_.Answer(request, GetClipboardText());
  } catch (...) {
    // A text too large to take: the request ends with none, and the failure is shown as any
    // failure of an event's handling is.
    clipboardTransfers_.Answer(request, std::nullopt);
    KeepFailure(std::current_exception());
  }
}

void Win32Platform::ExpireClipboardRequests() {
  clipboardTransfers_.Expire(NowMs());
}

void Win32Platform::MenuAwaitsClipboard(HMENU menu, std::vector<UINT> items) {
  clipboardMenu_ = menu;
  clipboardMenuItems_ = std::move(items);
  if (!menu || clipboardMenuItems_.empty()) return;
  if (!SendMessageCallbackW(GetClipboardOwner(), WM_NULL, 0, 0, MenuOwnerAnswered, 0))
    MenuClipboardOwnerAnswered();
}

void Win32Platform::MenuClipboardOwnerAnswered() {
  if (!clipboardMenu_ || clipboardMenuItems_.empty()) return;
  if (!HasClipboardText()) return;
  for (UINT item : clipboardMenuItems_)
    EnableMenuItem(clipboardMenu_, item, MF_BYCOMMAND | MF_ENABLED);
  clipboardMenuItems_.clear();
}

} // namespace tvx::platform::win32
