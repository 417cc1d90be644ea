// ASCII-only case folding and identifier checks, used for every name comparison of the framework.
#pragma once

#include <string>
#include <string_view>

namespace tvx {

std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool EndsWithText(std::string_view s, std::string_view suffix);
// A valid identifier: a letter or underscore, then letters, digits or underscores (ASCII).
bool IsValidIdent(std::string_view s);

} // namespace tvx
