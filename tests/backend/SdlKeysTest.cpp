// SDL's key codes as the platform's keys, and how the SDL backend finds the key of a shortcut
// whatever keyboard layout group is active: the Latin letter of the key's groups, the active group
// first, in place of SDL's own code.
#include "platform/sdl/SdlPlatform.h"

#include <SDL_keycode.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tvx::platform::sdl {
namespace {

// SDL's key codes: the ends of the letter, digit and function-key runs, the named keys with
// both of their codes, and keys the platform has no name for.
TEST(SdlKeysTest, SdlKeyCodesMapToThePlatformsKeys) {
  const struct {
    SDL_Keycode code;
    Key expected;
  } cases[] = {{SDLK_a, Key::A},
               {SDLK_q, Key::Q},
               {SDLK_z, Key::Z},
               {SDLK_0, Key::D0},
               {SDLK_9, Key::D9},
               {SDLK_F1, Key::F1},
               {SDLK_F4, Key::F4},
               {SDLK_F10, Key::F10},
               {SDLK_F12, Key::F12},
               {SDLK_BACKSPACE, Key::Backspace},
               {SDLK_TAB, Key::Tab},
               {SDLK_RETURN, Key::Enter},
               {SDLK_KP_ENTER, Key::Enter},
               {SDLK_ESCAPE, Key::Escape},
               {SDLK_SPACE, Key::Space},
               {SDLK_PAGEUP, Key::PageUp},
               {SDLK_PAGEDOWN, Key::PageDown},
               {SDLK_HOME, Key::Home},
               {SDLK_END, Key::End},
               {SDLK_LEFT, Key::Left},
               {SDLK_RIGHT, Key::Right},
               {SDLK_UP, Key::Up},
               {SDLK_DOWN, Key::Down},
               {SDLK_INSERT, Key::Insert},
               {SDLK_DELETE, Key::Delete},
               {SDLK_APPLICATION, Key::Apps},
               {SDLK_MENU, Key::Apps},
               {SDLK_LSHIFT, Key::Shift},
               {SDLK_RSHIFT, Key::Shift},
               {SDLK_LCTRL, Key::Control},
               {SDLK_RCTRL, Key::Control},
               {SDLK_LALT, Key::Alt},
               {SDLK_RALT, Key::Alt},
               {SDLK_F13, Key::Unknown},
               {SDLK_KP_0, Key::Unknown},
               {SDLK_SEMICOLON, Key::Unknown},
               {SDLK_UNKNOWN, Key::Unknown}};
  for (const auto& c : cases)
    EXPECT_EQ(MapKey(c.code), c.expected) << SDL_GetKeyName(c.code);
}

struct LetterCase {
  const char* name;
  uint32_t groups[4];
  unsigned active;
  Key expected;
};

// The key at the place of the US "a": "a" in a us group, "ф" in a ru group, "q" on a French
// AZERTY; a key with no letter in any group (an arrow).
const LetterCase kLetterCases[] = {
    {"us alone", {XK_a, 0, 0, 0}, 0, Key::A},
    {"us,ru with Russian active", {XK_a, XK_Cyrillic_ef, 0, 0}, 1, Key::A},
    {"ru,us with Russian active", {XK_Cyrillic_ef, XK_a, 0, 0}, 0, Key::A},
    {"us,ru back on us", {XK_a, XK_Cyrillic_ef, 0, 0}, 0, Key::A},
    {"fr,us on French: the active Latin group's letter", {XK_q, XK_a, 0, 0}, 0, Key::Q},
    {"us,fr on French", {XK_a, XK_q, 0, 0}, 1, Key::Q},
    {"ru,gr: no Latin group", {XK_Cyrillic_ef, XK_Greek_alpha, 0, 0}, 0, Key::Unknown},
    {"a key without letters", {XK_Left, XK_Left, 0, 0}, 1, Key::Unknown},
    {"group beyond the keymap's", {XK_c, 0, 0, 0}, 3, Key::C},
};

TEST(SdlKeysTest, ShortcutsFindTheLatinLetterOfTheKeysGroups) {
  for (const auto& c : kLetterCases)
    EXPECT_EQ(LatinLetter(c.groups, c.active), c.expected) << c.name;
}

TEST(SdlKeysTest, TheXLetterReplacesOnlyNoKeyOrALetter) {
  // Russian active when SDL read its keymap: it knows the "a" key as no key at all.
  EXPECT_EQ(ShortcutKey(Key::Unknown, Key::A), Key::A);
  // A keymap SDL read on another group: its letter gives way to the one of the group now.
  EXPECT_EQ(ShortcutKey(Key::Q, Key::A), Key::A);
  // Keys that are no letters keep SDL's code; without an X letter SDL's code stays.
  EXPECT_EQ(ShortcutKey(Key::Insert, Key::A), Key::Insert);
  EXPECT_EQ(ShortcutKey(Key::Left, Key::Unknown), Key::Left);
  EXPECT_EQ(ShortcutKey(Key::Unknown, Key::Unknown), Key::Unknown);
}

// Shift, Ctrl and Alt of a key come from its X event; SDL's record decides only which side
// and the modifier keys' own events.
TEST(SdlKeysTest, AKeysModifiersAreTheOnesItsXEventCarries) {
  constexpr unsigned kShift = 1, kCtrl = 4, kAlt = 8; // ShiftMask, ControlMask, Mod1Mask
  struct Case {
    uint16_t sdl;
    SDL_Keycode code;
    unsigned xState;
    uint16_t expected;
  } cases[] = {
      // A release SDL missed: Shift stays in its record, the X event has none.
      {KMOD_LSHIFT, SDLK_END, 0, KMOD_NONE},
      {KMOD_LSHIFT | KMOD_LCTRL, SDLK_LEFT, kCtrl, KMOD_LCTRL},
      // A press SDL missed: the X event's modifier, on the left.
      {KMOD_NONE, SDLK_HOME, kShift, KMOD_LSHIFT},
      {KMOD_NONE, SDLK_c, kCtrl | kAlt, KMOD_LCTRL | KMOD_LALT},
      // Both agree: the side SDL saw is kept, and so are the modifiers X does not decide here.
      {KMOD_RSHIFT | KMOD_NUM, SDLK_END, kShift, KMOD_RSHIFT | KMOD_NUM},
      {KMOD_RCTRL | KMOD_CAPS, SDLK_a, kCtrl, KMOD_RCTRL | KMOD_CAPS},
      // A modifier key's own press: X's state is from before it.
      {KMOD_LSHIFT, SDLK_LSHIFT, 0, KMOD_LSHIFT},
      {KMOD_LCTRL, SDLK_RCTRL, 0, KMOD_LCTRL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " sdl " + std::to_string(c.sdl) + " x " +
                 std::to_string(c.xState));
    EXPECT_EQ(ModifiersOfXState(c.sdl, c.code, c.xState), c.expected);
  }
}

} // namespace
} // namespace tvx::platform::sdl
