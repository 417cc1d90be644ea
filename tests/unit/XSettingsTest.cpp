/*
 * Builds settings properties byte by byte and checks what ParseXSettings, DesktopSettingsFrom and
 * ParseXftDpi make of them. PropertyBuilder appends a header and entries in either byte order, and
 * can also produce wrong counts, cut ends and raw entries. The tests go from bytes to a table,
 * from a table and an optional resource dpi to DesktopSettings, and separately from resource text
 * to a dpi.
 */
#include "platform/sdl/XSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::platform::sdl {
namespace {

// Builds a settings property the way a manager writes it, in either byte order.
class PropertyBuilder {
public:
  // The number layout and the order byte are set separately, so a case can pair a layout with the
  // letter 'l' or 'B', or with the unknown marker 7.
  explicit PropertyBuilder(bool msb, uint8_t orderByte) : msb_(msb) {
    bytes_ = {orderByte, 0, 0, 0};
  }
  // Must come before the entries, since bytes are only appended. The count is written as given and
  // not compared with the entries that follow, which lets a case claim too many.
  PropertyBuilder& Header(uint32_t serial, uint32_t count) {
    Card32(serial);
    Card32(count);
    return *this;
  }
  // The cast keeps the bit pattern: -1 is written as FFFFFFFF and has to come back as -1.
  PropertyBuilder& Int(const std::string& name, int32_t v) {
    Name(0, name);
    Card32(static_cast<uint32_t>(v));
    return *this;
  }
  // The length written is that of the text without padding: "Plain" gives 5, then five letters and
  // three zeros.
  PropertyBuilder& Str(const std::string& name, const std::string& v) {
    Name(1, name);
    Card32(static_cast<uint32_t>(v.size()));
    Padded(v);
    return *this;
  }
  PropertyBuilder& Color(const std::string& name, XSettingColor c) {
    Name(2, name);
    for (uint16_t v : {c.Red, c.Green, c.Blue, c.Alpha})
      Card16(v);
    return *this;
  }
  // Appends the bytes as they are, without swapping or padding, so entries spelled out by hand
  // must match the builder's byte order.
  PropertyBuilder& Raw(std::vector<uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  // Returns a copy without the last cut bytes; cut must not exceed the size.
  std::vector<uint8_t> Bytes(size_t cut = 0) const {
    return {bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(cut)};
  }

private:
  void Name(uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    Card16(static_cast<uint16_t>(name.size()));
    Padded(name);
    Card32(7); // last-change serial
  }
  // Pads by the size of the whole property, not of the string. This works because each string
  // starts on a multiple of four: a 13-letter name gets three zeros, an empty one none.
  void Padded(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    while (bytes_.size() % 4)
      bytes_.push_back(0);
  }
  void Card16(uint16_t v) {
    if (msb_)
      Raw({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    else
      Raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  void Card32(uint32_t v) {
    if (msb_)
      Raw({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    else
      Raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
           static_cast<uint8_t>(v >> 24)});
  }
  bool msb_;
  std::vector<uint8_t> bytes_;
};

PropertyBuilder Lsb() {
  return PropertyBuilder(false, 0);
}
PropertyBuilder Msb() {
  return PropertyBuilder(true, 1);
}

// Red, green and blue differ, and so do the two bytes within each, so a mixed-up channel or byte
// order shows in the comparison.
const XSettingColor kColor{0x1234, 0x5678, 0x9ABC, 0xFFFF};

// Takes the builder by value, so the chain works on a local copy. The last entry must stay an
// integer: a case below drops two bytes to cut into its value.
std::vector<uint8_t> Full(PropertyBuilder b) {
  return b.Header(42, 4)
      .Int("Net/CursorBlinkTime", 800)
      .Str("Net/ThemeName", "Plain")
      .Color("Gtk/Color_1", kColor)
      .Int("Xft/DPI", -1)
      .Bytes();
}

TEST(XSettingsTest, ThePropertyIsParsedOrRejectedAsAWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool parses;
  };
  // A valid header with no entries, filled with zeros to four bytes over the limit.
  std::vector<uint8_t> tooLarge = Lsb().Header(1, 0).Bytes();
  tooLarge.resize(kMaxXSettingsBytes + 4, 0);
  std::vector<uint8_t> full = Full(Lsb());
  // The raw entries are complete apart from the one field under test. One string claims 0x03E8 =
  // 1000 bytes where four are left. Another claims 0xFFFFFFFE, which rounded up to a multiple of
  // four in 32 bits becomes 0 and would seem to fit. Cutting one byte after "xyz" removes only its
  // padding zero, so the text itself is still whole.
  const Case cases[] = {
      {"least significant byte first", full, true},
      {"most significant byte first", Full(Msb()), true},
      {"byte order as the letter l", Full(PropertyBuilder(false, 'l')), true},
      {"byte order as the letter B", Full(PropertyBuilder(true, 'B')), true},
      {"no settings", Lsb().Header(3, 0).Bytes(), true},
      {"unknown byte order", Full(PropertyBuilder(false, 7)), false},
      {"shorter than the header", {0, 0, 0, 0, 1, 0, 0}, false},
      {"empty", {}, false},
      {"cut inside the last value", std::vector<uint8_t>(full.begin(), full.end() - 2), false},
      {"cut inside a string's padding", Lsb().Header(1, 1).Str("A", "xyz").Bytes(1), false},
      {"a count larger than the bytes hold", Lsb().Header(1, 0x40000000).Int("A", 1).Bytes(),
       false},
      {"a string longer than the property",
       Lsb()
           .Header(1, 1)
           .Raw({1, 0, 1, 0, 'A', 0, 0, 0, 7, 0, 0, 0, 0xE8, 0x03, 0, 0, 'x', 'y', 0, 0})
           .Bytes(),
       false},
      {"a string length that wraps around",
       Lsb()
           .Header(1, 1)
           .Raw({1, 0, 1, 0, 'A', 0, 0, 0, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 'x', 'y', 0, 0})
           .Bytes(),
       false},
      {"an unknown type",
       Lsb().Header(1, 1).Raw({9, 0, 1, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}).Bytes(), false},
      {"a name with a bad character", Lsb().Header(1, 1).Int("Net/Bad-Name", 1).Bytes(), false},
      {"a name with a leading digit", Lsb().Header(1, 1).Int("Net/1st", 1).Bytes(), false},
      {"a name with a double slash", Lsb().Header(1, 1).Int("Net//X", 1).Bytes(), false},
      {"an empty name", Lsb().Header(1, 1).Int("", 1).Bytes(), false},
      {"larger than any real property", tooLarge, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = ParseXSettings(c.bytes);
    EXPECT_EQ(table.has_value(), c.parses);
  }
}

TEST(XSettingsTest, EntriesKeepTheirTypeAndValueInBothByteOrders) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    auto table = ParseXSettings(Full(msb ? Msb() : Lsb()));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Serial, 42u);
    ASSERT_EQ(table->Values.size(), 4u);
    EXPECT_EQ(table->Values.at("Net/CursorBlinkTime"), XSettingValue(int32_t{800}));
    EXPECT_EQ(table->Values.at("Net/ThemeName"), XSettingValue(std::string("Plain")));
    EXPECT_EQ(table->Values.at("Gtk/Color_1"), XSettingValue(kColor));
    EXPECT_EQ(table->Values.at("Xft/DPI"), XSettingValue(int32_t{-1}));
  }
}

TEST(XSettingsTest, TheDesktopSettingsComeFromTheManagerThenTheResourcesThenTheDefaults) {
  struct Case {
    const char* what;
    std::vector<uint8_t> property; // empty: no manager
    std::optional<double> resourceDpi;
    DesktopSettings expected;
  };
  // Starts from the defaults, so a case names only the fields it expects to change, while the
  // others are still compared.
  auto with = [](auto change) {
    DesktopSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"no manager, no resource", {}, std::nullopt, DesktopSettings{}},
      {"no manager, the resource's dpi", {}, 144.0, with([](DesktopSettings& s) {
         s.DisplayScale = 1.5f;
       })},
      {"the manager's values",
       Lsb()
           .Header(1, 6)
           .Int("Net/CursorBlink", 1)
           .Int("Net/CursorBlinkTime", 1000)
           .Int("Gtk/CursorBlinkTimeout", 2)
           .Int("Net/DoubleClickTime", 250)
           .Int("Net/DoubleClickDistance", 8)
           .Int("Xft/DPI", 192 * 1024)
           .Bytes(),
       144.0, with([](DesktopSettings& s) {
         s.CaretBlinkCycleMs = 1000;
         // The setting counts seconds and the field milliseconds: 2 becomes 2000.
         s.CaretBlinkTimeoutMs = 2000;
         s.DoubleClickMs = 250;
         s.DoubleClickDistance = 8;
         // The manager's value is in 1024ths of a dpi: 192 * 1024 is 192 dpi, and 192 / 96 = 2.0.
         // The resource's 144 would have given 1.5, so this also shows that the manager wins.
         s.DisplayScale = 2.0f;
       })},
      {"blinking off", Lsb().Header(1, 1).Int("Net/CursorBlink", 0).Bytes(), std::nullopt,
       with([](DesktopSettings& s) { s.CaretBlink = false; })},
      {"a timeout of 0 is a steady caret",
       Lsb().Header(1, 1).Int("Gtk/CursorBlinkTimeout", 0).Bytes(), std::nullopt,
       with([](DesktopSettings& s) { s.CaretBlink = false; })},
      {"the manager's dpi unset: the resource's", Lsb().Header(1, 1).Int("Xft/DPI", -1).Bytes(),
       120.0, with([](DesktopSettings& s) { s.DisplayScale = 1.25f; })},
      {"values out of range keep the defaults",
       Lsb()
           .Header(1, 4)
           .Int("Net/CursorBlinkTime", 5)
           .Int("Net/DoubleClickTime", -3)
           .Int("Net/DoubleClickDistance", 100000)
           .Int("Xft/DPI", 5000 * 1024)
           .Bytes(),
       std::nullopt, DesktopSettings{}},
      {"a value of another type is ignored", Lsb().Header(1, 1).Str("Net/CursorBlink", "0").Bytes(),
       std::nullopt, DesktopSettings{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<XSettingsTable> table;
    if (!c.property.empty()) {
      table = ParseXSettings(c.property);
      // Without this, a property that failed to parse would run on as if there were no manager.
      ASSERT_TRUE(table);
    }
    DesktopSettings s = DesktopSettingsFrom(table ? &*table : nullptr, c.resourceDpi);
    EXPECT_EQ(s.CaretBlink, c.expected.CaretBlink);
    EXPECT_EQ(s.CaretBlinkCycleMs, c.expected.CaretBlinkCycleMs);
    EXPECT_EQ(s.CaretBlinkTimeoutMs, c.expected.CaretBlinkTimeoutMs);
    EXPECT_EQ(s.DoubleClickMs, c.expected.DoubleClickMs);
    EXPECT_EQ(s.DoubleClickDistance, c.expected.DoubleClickDistance);
    EXPECT_FLOAT_EQ(s.DisplayScale, c.expected.DisplayScale);
  }
}

TEST(XSettingsTest, TheResourcesDpiLine) {
  struct Case {
    std::string resources;
    std::optional<double> dpi;
  };
  // The name has to match in full, so "Xft.dpix" does not count, and a number can still be
  // refused, as 2 is. The line that counts may lack its line end.
  const Case cases[] = {
      {"Xft.dpi:\t144\n", 144.0},
      {"*background: grey\nXft.dpi: 120\nXft.antialias:\t1\n", 120.0},
      {"Xft.dpi:\t96\nXft.dpi:\t192", 192.0}, // the last line counts
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t2\n", std::nullopt},
      {"Xft.dpix:\t144\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    EXPECT_EQ(ParseXftDpi(c.resources), c.dpi);
  }
}

} // namespace
} // namespace tvx::platform::sdl
