// The style resolver the UI asks for styles, the framework's default style for the running
// system, and the set-up of the styles layer.
#pragma once

#include "ui/StyleResolver.h"

#include <string>
#include <string_view>

namespace tvx {
class TTreeObject;
class TStyledControl;
} // namespace tvx

namespace tvx::styles {

// Registers the classes of the styles layer (and TImage) for reading by name and installs the
// style manager as the UI's resolver. Idempotent; the program's start-up calls it (forms'
// RegisterAllClasses).
void InitializeStyles();
// Frees the default style (the end of the program). The resolver stays installed: objects that
// joined the pool still report their destruction to it.
void FinalizeStyles();

// The framework's default style for the running system: the resource WIN10STYLE, WIN8STYLE or
// WIN7STYLE chosen by the system's version, loaded on first use and kept. Its image entries stay
// in the pool of named style objects, its other roots leave it. nullptr when the resource is
// missing or holds no container.
TTreeObject* DefaultStyle();
// The default style's title: its description's Title, or the title the system version gives
// when the style has no description.
std::string RunningDefaultStyleTitle();
// Forgets the loaded default style (it is loaded again on next use); for tests.
void ResetDefaultStyle();

// The root of `style` whose StyleName equals `name` without regard to case.
TTreeObject* FindStyleRoot(TTreeObject* style, std::string_view name);

// The lookup chain for a control's style. For a non-empty `lookup`: the form's style book
// (its current collection), the default style, the pool of named style objects (exact name),
// then every style book. Then the control's default style names (its class's, then its parent
// class's), first in the form's style book, then in the default style.
class TStyleManager final : public IStyleResolver {
public:
  static TStyleManager& Instance();
  TTreeObject* FindStyleResource(TStyledControl& control, const std::string& lookup) override;
  void StyleNameAssigned(TTreeObject& object) override;
  void StyleObjectDestroyed(TTreeObject& object) override;
};

} // namespace tvx::styles
