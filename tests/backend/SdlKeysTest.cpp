// How the SDL backend finds the key of a shortcut whatever keyboard layout group is active:
// the Latin letter of the key's groups, the active group first, in place of SDL's own code.
#include "platform/sdl/SdlPlatform.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tvx::platform::sdl {
namespace {

constexpr Key kQ = static_cast<Key>(int(Key::A) + 16);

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
    {"fr,us on French: the active Latin group's letter", {XK_q, XK_a, 0, 0}, 0, kQ},
    {"us,fr on French", {XK_a, XK_q, 0, 0}, 1, kQ},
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
  EXPECT_EQ(ShortcutKey(kQ, Key::A), Key::A);
  // Keys that are no letters keep SDL's code; without an X letter SDL's code stays.
  EXPECT_EQ(ShortcutKey(Key::Insert, Key::A), Key::Insert);
  EXPECT_EQ(ShortcutKey(Key::Left, Key::Unknown), Key::Left);
  EXPECT_EQ(ShortcutKey(Key::Unknown, Key::Unknown), Key::Unknown);
}

} // namespace
} // namespace tvx::platform::sdl
