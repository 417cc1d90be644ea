/*
 * Translates between 32-bit alpha colours and the identifiers that stand for them in component
 * streams. One constant table serves both directions: reading tries a hexadecimal form first, then
 * the table, then an abbreviated spelling, while writing takes a table name if one has the value
 * and falls back to hexadecimal. EnsureStreamingRegistered hands both conversions to the runtime
 * registry as callbacks, through which the reader's integer properties reach them. It has to run
 * before a colour identifier is read, and repeated calls cost nothing. Apart from that one-time
 * registration there is no mutable state.
 */
#include "streams/Colors.h"

#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "rtl/TypeInfo.h"

#include <cstdio>

namespace tvx {

namespace {

// Row order matters for writing, because AlphaColorToIdent returns the first row with a matching
// value. Aqua and Cyan share 0xFF00FFFF, so that colour is written as claAqua; claFuchsia likewise
// wins over claMagenta, and the "gray" spellings over "grey". Re-sorting rows would change the
// names written to streams.
constexpr TColorName kColorNames[] = {
    {"claAliceblue", 0xFFF0F8FF},
    {"claAntiquewhite", 0xFFFAEBD7},
    {"claAqua", 0xFF00FFFF},
    {"claAquamarine", 0xFF7FFFD4},
    {"claAzure", 0xFFF0FFFF},
    {"claBeige", 0xFFF5F5DC},
    {"claBisque", 0xFFFFE4C4},
    {"claBlack", 0xFF000000},
    {"claBlanchedalmond", 0xFFFFEBCD},
    {"claBlue", 0xFF0000FF},
    {"claBlueviolet", 0xFF8A2BE2},
    {"claBrown", 0xFFA52A2A},
    {"claBurlywood", 0xFFDEB887},
    {"claCadetblue", 0xFF5F9EA0},
    {"claChartreuse", 0xFF7FFF00},
    {"claChocolate", 0xFFD2691E},
    {"claCoral", 0xFFFF7F50},
    {"claCornflowerblue", 0xFF6495ED},
    {"claCornsilk", 0xFFFFF8DC},
    {"claCrimson", 0xFFDC143C},
    {"claCyan", 0xFF00FFFF},
    {"claDarkblue", 0xFF00008B},
    {"claDarkcyan", 0xFF008B8B},
    {"claDarkgoldenrod", 0xFFB8860B},
    {"claDarkgray", 0xFFA9A9A9},
    {"claDarkgreen", 0xFF006400},
    {"claDarkgrey", 0xFFA9A9A9},
    {"claDarkkhaki", 0xFFBDB76B},
    {"claDarkmagenta", 0xFF8B008B},
    {"claDarkolivegreen", 0xFF556B2F},
    {"claDarkorange", 0xFFFF8C00},
    {"claDarkorchid", 0xFF9932CC},
    {"claDarkred", 0xFF8B0000},
    {"claDarksalmon", 0xFFE9967A},
    {"claDarkseagreen", 0xFF8FBC8F},
    {"claDarkslateblue", 0xFF483D8B},
    {"claDarkslategray", 0xFF2F4F4F},
    {"claDarkslategrey", 0xFF2F4F4F},
    {"claDarkturquoise", 0xFF00CED1},
    {"claDarkviolet", 0xFF9400D3},
    {"claDeeppink", 0xFFFF1493},
    {"claDeepskyblue", 0xFF00BFFF},
    {"claDimgray", 0xFF696969},
    {"claDimgrey", 0xFF696969},
    {"claDodgerblue", 0xFF1E90FF},
    {"claFirebrick", 0xFFB22222},
    {"claFloralwhite", 0xFFFFFAF0},
    {"claForestgreen", 0xFF228B22},
    {"claFuchsia", 0xFFFF00FF},
    {"claGainsboro", 0xFFDCDCDC},
    {"claGhostwhite", 0xFFF8F8FF},
    {"claGold", 0xFFFFD700},
    {"claGoldenrod", 0xFFDAA520},
    {"claGray", 0xFF808080},
    {"claGreen", 0xFF008000},
    {"claGreenyellow", 0xFFADFF2F},
    {"claGrey", 0xFF808080},
    {"claHoneydew", 0xFFF0FFF0},
    {"claHotpink", 0xFFFF69B4},
    {"claIndianred", 0xFFCD5C5C},
    {"claIndigo", 0xFF4B0082},
    {"claIvory", 0xFFFFFFF0},
    {"claKhaki", 0xFFF0E68C},
    {"claLavender", 0xFFE6E6FA},
    {"claLavenderblush", 0xFFFFF0F5},
    {"claLawngreen", 0xFF7CFC00},
    {"claLemonchiffon", 0xFFFFFACD},
    {"claLightblue", 0xFFADD8E6},
    {"claLightcoral", 0xFFF08080},
    {"claLightcyan", 0xFFE0FFFF},
    {"claLightgoldenrodyellow", 0xFFFAFAD2},
    {"claLightgray", 0xFFD3D3D3},
    {"claLightgreen", 0xFF90EE90},
    {"claLightgrey", 0xFFD3D3D3},
    {"claLightpink", 0xFFFFB6C1},
    {"claLightsalmon", 0xFFFFA07A},
    {"claLightseagreen", 0xFF20B2AA},
    {"claLightskyblue", 0xFF87CEFA},
    {"claLightslategray", 0xFF778899},
    {"claLightslategrey", 0xFF778899},
    {"claLightsteelblue", 0xFFB0C4DE},
    {"claLightyellow", 0xFFFFFFE0},
    {"claLime", 0xFF00FF00},
    {"claLimegreen", 0xFF32CD32},
    {"claLinen", 0xFFFAF0E6},
    {"claMagenta", 0xFFFF00FF},
    {"claMaroon", 0xFF800000},
    {"claMediumaquamarine", 0xFF66CDAA},
    {"claMediumblue", 0xFF0000CD},
    {"claMediumorchid", 0xFFBA55D3},
    {"claMediumpurple", 0xFF9370DB},
    {"claMediumseagreen", 0xFF3CB371},
    {"claMediumslateblue", 0xFF7B68EE},
    {"claMediumspringgreen", 0xFF00FA9A},
    {"claMediumturquoise", 0xFF48D1CC},
    {"claMediumvioletred", 0xFFC71585},
    {"claMidnightblue", 0xFF191970},
    {"claMintcream", 0xFFF5FFFA},
    {"claMistyrose", 0xFFFFE4E1},
    {"claMoccasin", 0xFFFFE4B5},
    {"claNavajowhite", 0xFFFFDEAD},
    {"claNavy", 0xFF000080},
    {"claOldlace", 0xFFFDF5E6},
    {"claOlive", 0xFF808000},
    {"claOlivedrab", 0xFF6B8E23},
    {"claOrange", 0xFFFFA500},
    {"claOrangered", 0xFFFF4500},
    {"claOrchid", 0xFFDA70D6},
    {"claPalegoldenrod", 0xFFEEE8AA},
    {"claPalegreen", 0xFF98FB98},
    {"claPaleturquoise", 0xFFAFEEEE},
    {"claPalevioletred", 0xFFDB7093},
    {"claPapayawhip", 0xFFFFEFD5},
    {"claPeachpuff", 0xFFFFDAB9},
    {"claPeru", 0xFFCD853F},
    {"claPink", 0xFFFFC0CB},
    {"claPlum", 0xFFDDA0DD},
    {"claPowderblue", 0xFFB0E0E6},
    {"claPurple", 0xFF800080},
    {"claRed", 0xFFFF0000},
    {"claRosybrown", 0xFFBC8F8F},
    {"claRoyalblue", 0xFF4169E1},
    {"claSaddlebrown", 0xFF8B4513},
    {"claSalmon", 0xFFFA8072},
    {"claSandybrown", 0xFFF4A460},
    {"claSeagreen", 0xFF2E8B57},
    {"claSeashell", 0xFFFFF5EE},
    {"claSienna", 0xFFA0522D},
    {"claSilver", 0xFFC0C0C0},
    {"claSkyblue", 0xFF87CEEB},
    {"claSlateblue", 0xFF6A5ACD},
    {"claSlategray", 0xFF708090},
    {"claSlategrey", 0xFF708090},
    {"claSnow", 0xFFFFFAFA},
    {"claSpringgreen", 0xFF00FF7F},
    {"claSteelblue", 0xFF4682B4},
    {"claTan", 0xFFD2B48C},
    {"claTeal", 0xFF008080},
    {"claThistle", 0xFFD8BFD8},
    {"claTomato", 0xFFFF6347},
    {"claTurquoise", 0xFF40E0D0},
    {"claViolet", 0xFFEE82EE},
    {"claWheat", 0xFFF5DEB3},
    {"claWhite", 0xFFFFFFFF},
    {"claWhitesmoke", 0xFFF5F5F5},
    {"claYellow", 0xFFFFFF00},
    {"claYellowgreen", 0xFF9ACD32},
    {"claNull", 0x00000000},
};
// Guards only the number of rows; a wrong value or a swapped pair still compiles.
static_assert(std::size(kColorNames) == 148, "147 keywords and claNull");

// Linear search; the result points into the constant table, so it stays valid and must not be
// freed. Null means no row matches.
const TColorName* FindColorName(std::string_view name) {
  for (const TColorName& c : kColorNames)
    if (SameText(c.Name, name)) return &c;
  return nullptr;
}

// Returns 0 to 15 for a digit of either case, and -1 for other characters, which the caller uses
// to reject the number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::span<const TColorName> ColorNames() {
  return kColorNames;
}

std::optional<TAlphaColor> IdentToAlphaColor(std::string_view ident) {
  // No table name starts with "x", so this branch settles the matter: it returns a colour or
  // throws, and never falls through to the name lookup.
  if (!ident.empty() && ident[0] == 'x') {
    const std::string_view rest = ident.substr(1);
    // A hexadecimal number that fits 64 bits; the colour is its low 32 bits.
    uint64_t v = 0;
    bool ok = !rest.empty();
    for (char c : rest) {
      const int d = HexDigit(c);
      // The top four bits are tested before the shift that would push them out. Leading zeros are
      // therefore unlimited, but a 17th significant digit is refused.
      if (d < 0 || (v >> 60) != 0) {
        ok = false;
        break;
      }
      v = (v << 4) | uint64_t(d);
    }
    if (!ok) throw EConvertError(Format(msg::InvalidInteger, {"$" + std::string(rest)}));
    // Digits above the low eight are dropped: "x1FFFF0000" yields 0xFFFF0000.
    return TAlphaColor(v & 0xFFFFFFFFu);
  }
  if (const TColorName* c = FindColorName(ident)) return c->Value;
  // Reached only after the full spelling failed. "clRed" becomes "cl" + "a" + "Red", which finds
  // claRed. The length check also keeps both substr calls within the identifier.
  if (ident.size() > 3) {
    std::string longForm(ident.substr(0, 2));
    longForm += 'a';
    longForm += ident.substr(2);
    if (const TColorName* c = FindColorName(longForm)) return c->Value;
  }
  return std::nullopt;
}

// An empty identifier matches no form and ends in EReadError, whereas malformed hexadecimal leaves
// earlier as EConvertError from IdentToAlphaColor.
TAlphaColor StringToAlphaColor(std::string_view ident) {
  if (auto c = IdentToAlphaColor(ident)) return *c;
  throw EReadError(msg::InvalidPropertyValue);
}

std::string AlphaColorToIdent(TAlphaColor color) {
  for (const TColorName& c : kColorNames)
    if (c.Value == color) return c.Name;
  char buf[16];
  // Zero padding keeps the width fixed, so 0x000000FF becomes "x000000FF", which IdentToAlphaColor
  // reads back to the same value. Nine characters and the terminator fit the buffer.
  std::snprintf(buf, sizeof buf, "x%08X", unsigned(color));
  return buf;
}

void EnsureStreamingRegistered() {
  // The local static's initialiser does the work: the language runs it once, even with concurrent
  // first calls, and tries again on the next call if it throws.
  static const bool registered = [] {
    RegisterIntegerConsts(
        &types::AlphaColor,
        [](std::string_view ident, int64_t& value) {
          auto c = IdentToAlphaColor(ident);
          // False makes TReader raise its invalid-property-value error; malformed hexadecimal does
          // not get here, as its exception passes straight through.
          if (!c) return false;
          value = int64_t(*c);
          return true;
        },
        [](int64_t value, std::string& ident) {
          // The mask drops sign extension: a property value of -1 becomes 0xFFFFFFFF and is
          // written as claWhite. Success is unconditional because the hexadecimal form covers
          // colours without a name.
          ident = AlphaColorToIdent(TAlphaColor(uint64_t(value) & 0xFFFFFFFFu));
          return true;
        });
    return true;
  }();
  (void)registered;
}

} // namespace tvx
