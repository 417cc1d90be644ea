/*
 * Turns plain values (version numbers, strings, scales) into choices and keeps nothing between
 * calls. A version pair is first reduced to one of three generations, and both the title and the
 * resource name are read off that generation, so the two agree for the same version. The
 * collection and link choices are linear scans that return an index, or -1 for an empty list.
 */
#include "styles/StyleChoice.h"

#include "ui/Controls.h"

#include "rtl/Exceptions.h"
#include "rtl/Names.h"

#include <algorithm>
#include <cmath>

namespace tvx::styles {

namespace {
enum class Generation { Win10, Win8, Win7 };

Generation GenerationOf(int major, int minor) {
  if (major >= 10) return Generation::Win10;
  // 6.2 and 6.3 land here; 6.1 and below fall through to Win7.
  if (major > 6 || (major == 6 && minor > 1)) return Generation::Win8;
  return Generation::Win7;
}

constexpr double kScaleEpsilon = 0.0001;
} // namespace

std::string DefaultStyleTitle(int major, int minor) {
  switch (GenerationOf(major, minor)) {
  case Generation::Win10:
    return "Windows 10 Desktop";
  case Generation::Win8:
    return "Windows 8 Desktop";
  default:
    return "Windows 7";
  }
}

std::string DefaultStyleResourceName(int major, int minor) {
  switch (GenerationOf(major, minor)) {
  case Generation::Win10:
    return "WIN10STYLE";
  case Generation::Win8:
    return "WIN8STYLE";
  default:
    return "WIN7STYLE";
  }
}

int ChooseCollection(const std::vector<std::string>& platforms, std::string_view platformName,
                     bool useStyleManager, const std::function<std::string()>& defaultTitle,
                     int current) {
  const int count = static_cast<int>(platforms.size());
  if (count == 0) return -1;
  for (int i = 0; i < count; ++i)
    if (SameText(platforms[static_cast<size_t>(i)], platformName)) return i;
  if (useStyleManager) return 0;
  if (defaultTitle) {
    const std::string title = defaultTitle();
    for (int i = 0; i < count; ++i)
      if (platforms[static_cast<size_t>(i)] == title) return i;
  }
  // The old index may no longer fit: with 2 platforms left and current at 2, the result is 0.
  return (current >= 0 && current < count) ? current : 0;
}

int ChooseLinkScale(const std::vector<float>& linkScales, float bitmapScale) {
  int best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < linkScales.size(); ++i) {
    const double ls = linkScales[i];
    double d = std::fabs(ls - static_cast<double>(bitmapScale));
    // For a bitmap scale of 1.5, links 1 and 2 are both 0.5 away; link 1 becomes 0.5001, so link 2
    // wins even when it comes later.
    if (ls < bitmapScale) d += kScaleEpsilon;
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

std::string DefaultStyleName(std::string_view className) {
  return TStyledControl::DefaultStyleName(std::string(className));
}

} // namespace tvx::styles
