// A clipboard that holds nothing and keeps nothing: for the case tables that run keys on an edit
// model where only the text and the caret matter.
#pragma once

#include "ui/EditModel.h"

#include <optional>
#include <string>

namespace tvx {

struct EmptyClipboard : IClipboard {
  std::optional<std::string> GetText() override { return std::nullopt; }
  void SetText(const std::string&) override {}
  bool HasText() override { return false; }
};

} // namespace tvx
