// The decisions of the style engine that depend on nothing but their inputs: which collection of
// a style book is current, which default style a system version gets, which bitmap of a
// multi-resolution image and which link of a link set suit a display scale, and the default
// style name of a control class. Kept free of objects so they can be checked in tables.
#pragma once

#include "ui/Image.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::styles {

// Title of the framework's default style for a Windows version: "Windows 10 Desktop" from
// major version 10, "Windows 8 Desktop" above 6.1, "Windows 7" below.
std::string DefaultStyleTitle(int major, int minor);
// Name of the resource that holds that default style: WIN10STYLE, WIN8STYLE or WIN7STYLE.
std::string DefaultStyleResourceName(int major, int minor);

// Chooses the current collection among non-empty `platforms` (each collection's Platform
// string, in order). A collection whose Platform equals `platformName` (case-insensitive)
// wins. Otherwise, without the style manager, the first collection whose Platform equals the
// default style's title exactly (case counts) wins; `defaultTitle` is asked only then (asking
// loads the default style). With the style manager the first collection is taken. When
// nothing matches, `current` is kept. Returns an index into `platforms`.
int ChooseCollection(const std::vector<std::string>& platforms, std::string_view platformName,
                     bool useStyleManager, const std::function<std::string()>& defaultTitle,
                     int current);

// The bitmap of a multi-resolution image that suits a display scale (declared with the image).
using ::tvx::ChooseBitmapScale;

// Picks the link whose scale is nearest to the bitmap's scale; a link below the bitmap's scale
// counts 0.0001 farther, and among equal distances the earlier link wins. -1 when empty.
int ChooseLinkScale(const std::vector<float>& linkScales, float bitmapScale);

// The name a control's style is looked up by when its own StyleLookup finds nothing: the class
// name without its leading "T" (or without "TCustom" where the name holds it) followed by
// "style", lower-cased ("TEdit" and "TCustomEdit" both give "editstyle").
std::string DefaultStyleName(std::string_view className);

} // namespace tvx::styles
