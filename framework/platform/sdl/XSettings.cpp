#include "platform/sdl/XSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tvx::platform::sdl {

namespace {

constexpr double kMinDpi = 24;
constexpr double kMaxDpi = 960;

// Reads the property front to back; every read checks the bytes left first.
class ByteReader {
public:
  ByteReader(std::span<const uint8_t> bytes, bool msbFirst) : bytes_(bytes), msb_(msbFirst) {}
  bool Has(size_t n) const { return n <= bytes_.size() - pos_; }
  size_t Left() const { return bytes_.size() - pos_; }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }
  bool Card8(uint8_t& v) {
    if (!Has(1)) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool Card16(uint16_t& v) {
    if (!Has(2)) return false;
    const uint8_t* p = bytes_.data() + pos_;
    v = msb_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
    pos_ += 2;
    return true;
  }
  bool Card32(uint32_t& v) {
    if (!Has(4)) return false;
    const uint8_t* p = bytes_.data() + pos_;
    v = msb_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
             : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    pos_ += 4;
    return true;
  }
  // n bytes followed by padding to a multiple of four.
  bool Padded(size_t n, std::string& out) {
    size_t padded = (n + 3) & ~size_t{3};
    if (padded < n || !Has(padded)) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += padded;
    return true;
  }

private:
  std::span<const uint8_t> bytes_;
  bool msb_;
  size_t pos_ = 0;
};

// Letters, digits, '_' and '/'; no empty name, no '/' at either end or twice in a row, no digit
// at the start of a part.
bool ValidName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  bool partStart = true;
  for (char c : name) {
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (c == '/') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    if (!alpha && !digit) return false;
    if (digit && partStart) return false;
    partStart = false;
  }
  return true;
}

const int32_t* IntOf(const XSettingsTable& t, const char* name) {
  auto it = t.Values.find(name);
  return it == t.Values.end() ? nullptr : std::get_if<int32_t>(&it->second);
}

} // namespace

std::optional<XSettingsTable> ParseXSettings(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || bytes.size() > kMaxXSettingsBytes) return std::nullopt;
  // The byte order is Xlib's LSBFirst (0) or MSBFirst (1); some managers write the letters of
  // the connection setup ('l', 'B') instead.
  bool msb;
  switch (bytes[0]) {
  case 0:
  case 'l':
    msb = false;
    break;
  case 1:
  case 'B':
    msb = true;
    break;
  default:
    return std::nullopt;
  }
  ByteReader in(bytes, msb);
  XSettingsTable table;
  uint32_t count = 0;
  in.Skip(4);
  if (!in.Card32(table.Serial) || !in.Card32(count)) return std::nullopt;
  // Each entry takes at least 12 bytes: a count the rest cannot hold is garbage.
  if (count > in.Left() / 12) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    uint16_t nameLength = 0;
    uint32_t lastChange = 0;
    std::string name;
    if (!in.Card8(type) || !in.Skip(1) || !in.Card16(nameLength) || !in.Padded(nameLength, name) ||
        !in.Card32(lastChange) || !ValidName(name))
      return std::nullopt;
    switch (type) {
    case 0: {
      uint32_t v = 0;
      if (!in.Card32(v)) return std::nullopt;
      table.Values[name] = static_cast<int32_t>(v);
      break;
    }
    case 1: {
      uint32_t length = 0;
      std::string value;
      if (!in.Card32(length) || !in.Padded(length, value)) return std::nullopt;
      table.Values[name] = std::move(value);
      break;
    }
    case 2: {
      XSettingColor c;
      if (!in.Card16(c.Red) || !in.Card16(c.Green) || !in.Card16(c.Blue) || !in.Card16(c.Alpha))
        return std::nullopt;
      table.Values[name] = c;
      break;
    }
    default:
      return std::nullopt;
    }
  }
  return table;
}

std::optional<double> ParseXftDpi(const std::string& resources) {
  // Lines "name:<white space>value"; the last Xft.dpi line counts, as in a resource database.
  std::optional<double> dpi;
  size_t pos = 0;
  while (pos < resources.size()) {
    size_t end = resources.find('\n', pos);
    if (end == std::string::npos) end = resources.size();
    std::string line = resources.substr(pos, end - pos);
    pos = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
      name.pop_back();
    if (name != "Xft.dpi" && name != "*dpi" && name != "Xft*dpi") continue;
    std::string value = line.substr(colon + 1);
    const char* begin = value.c_str();
    char* stop = nullptr;
    double v = std::strtod(begin, &stop);
    if (stop == begin || !std::isfinite(v)) continue;
    if (v >= kMinDpi && v <= kMaxDpi)
      dpi = v;
    else
      dpi.reset();
  }
  return dpi;
}

DesktopSettings DesktopSettingsFrom(const XSettingsTable* table,
                                    std::optional<double> resourceDpi) {
  DesktopSettings s;
  if (resourceDpi) s.DisplayScale = static_cast<float>(*resourceDpi / 96.0);
  if (!table) return s;
  if (const int32_t* v = IntOf(*table, "Net/CursorBlink")) s.CaretBlink = *v != 0;
  // A cycle under 100 ms would flicker rather than blink; over a minute it is no blink.
  if (const int32_t* v = IntOf(*table, "Net/CursorBlinkTime"); v && *v >= 100 && *v <= 60000)
    s.CaretBlinkCycleMs = static_cast<uint32_t>(*v);
  // Seconds; 0 means no blinking at all, as the toolkits that define the setting read it.
  // Bounded to a day.
  if (const int32_t* v = IntOf(*table, "Gtk/CursorBlinkTimeout"); v && *v >= 0) {
    if (*v == 0)
      s.CaretBlink = false;
    else
      s.CaretBlinkTimeoutMs = static_cast<uint32_t>(std::min(*v, 86400)) * 1000;
  }
  if (const int32_t* v = IntOf(*table, "Net/DoubleClickTime"); v && *v >= 1 && *v <= 5000)
    s.DoubleClickMs = static_cast<uint32_t>(*v);
  if (const int32_t* v = IntOf(*table, "Net/DoubleClickDistance"); v && *v >= 0 && *v <= 1000)
    s.DoubleClickDistance = static_cast<float>(*v);
  // 1024ths of a dot per inch; -1 means "use the default", as does a value out of range.
  if (const int32_t* v = IntOf(*table, "Xft/DPI")) {
    double dpi = *v / 1024.0;
    if (dpi >= kMinDpi && dpi <= kMaxDpi) s.DisplayScale = static_cast<float>(dpi / 96.0);
  }
  return s;
}

} // namespace tvx::platform::sdl
