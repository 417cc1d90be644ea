// The part of `tolvanex-res check` that shows the objects as they are after reading: written
// back from the live objects by the writer, in the text form.
#pragma once

#include "rtl/Components.h"

#include <string>

namespace tvx {
class TTreeObject;
}

namespace tvx::restool {

// The component and everything stored inside it, as the writer writes it from the live objects,
// in the text form. A style book item's kept container bytes ("ResourcesBin") are left out here;
// StyleBooksAsText shows what was loaded from them.
std::string ObjectsAsText(TComponent& root);

// Each style root of a loaded style object (a container's, or a style book item's) in the text
// form, each after a comment line that starts with `heading`.
std::string StyleRootsAsText(const TTreeObject& style, const std::string& heading);

// The style roots loaded from every style book item owned by `root`, after a heading comment
// per item that names the book and the item.
std::string StyleBooksAsText(TComponent& root);

} // namespace tvx::restool
