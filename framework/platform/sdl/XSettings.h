// The X desktop's settings as the settings manager publishes them (the _XSETTINGS_SETTINGS
// property of the manager's window) and the Xft.dpi line of the X resources, read without
// touching X: the backend fetches the bytes, these functions turn them into DesktopSettings.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace tvx::platform::sdl {

struct XSettingColor {
  uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0xFFFF;
  bool operator==(const XSettingColor&) const = default;
};

using XSettingValue = std::variant<int32_t, std::string, XSettingColor>;

struct XSettingsTable {
  uint32_t Serial = 0;
  std::map<std::string, XSettingValue> Values;
};

// The largest property the backend fetches and the parser accepts; real ones are a few
// kilobytes.
constexpr size_t kMaxXSettingsBytes = 256 * 1024;

// Parses the property's bytes. nullopt when they are truncated, garbled (a bad byte order,
// type or name, a count the bytes cannot hold) or larger than kMaxXSettingsBytes: the caller
// then keeps the values it had. Never reads outside `bytes`.
std::optional<XSettingsTable> ParseXSettings(std::span<const uint8_t> bytes);

// The Xft.dpi value of an X resource string ("Xft.dpi:\t144\n..."), when it holds a sensible
// one (24..960 dpi).
std::optional<double> ParseXftDpi(const std::string& resources);

// The desktop settings from the manager's table (nullptr: no manager runs) and the resources'
// dpi: each setting the manager gives, the desktop defaults for the others, the resources' dpi
// where the manager gives none. Values out of range are left at their defaults.
DesktopSettings DesktopSettingsFrom(const XSettingsTable* table, std::optional<double> resourceDpi);

} // namespace tvx::platform::sdl
