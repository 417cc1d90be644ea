// Style containers: a block of bytes holding style roots, each a complete component stream.
// The indexed form is the signature "FMX_STYLE 2.5", an index of (name, size) pairs and the
// bodies back to back; the older form "FMX_STYLE 2.0" and a bare component stream hold the
// style object itself. Loading yields one style object whose children are the style roots.
#pragma once

#include "streams/StreamForm.h"
#include "ui/Controls.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// The style object a loaded indexed container becomes: its children are the style roots.
class TStyleContainer : public TTreeObject {
  TVX_DECLARE_CLASS(TStyleContainer)
public:
  explicit TStyleContainer(TComponent* owner);
  ~TStyleContainer() override;

  // The child whose StyleName equals `name` without regard to case; nullptr when none does.
  TTreeObject* FindStyleRoot(std::string_view name) const;
};

namespace styles {

// Loads a style container of any form. Returns nullptr when the bytes are empty or no
// container; raises the reader's exceptions when they are a broken one (nothing is left
// behind); containers nested in containers more than 8 deep raise EReadError "Stream nested too
// deeply". `imageExtensions` are the lower-case extensions (".png") whose entries are loaded
// before the others.
std::unique_ptr<TTreeObject> LoadStyleContainer(std::span<const uint8_t> data,
                                                const std::vector<std::string>& imageExtensions);
// The same with the platform's image extensions.
std::unique_ptr<TTreeObject> LoadStyleContainer(std::span<const uint8_t> data);

// True when `name` ends in one of the extensions (without regard to case).
bool HasImageExtension(std::string_view name, const std::vector<std::string>& imageExtensions);
// The platform's image extensions (".png" when the platform names none).
std::vector<std::string> PlatformImageExtensions();

// The style object whose entries are being read, or nullptr outside a load. Style elements that
// refer to another resource by name look among its children first.
TTreeObject* StyleBeingLoaded();

// Makes `style` the style being loaded for the scope's lifetime.
class StyleLoadingScope {
public:
  explicit StyleLoadingScope(TTreeObject* style);
  ~StyleLoadingScope();
  StyleLoadingScope(const StyleLoadingScope&) = delete;
  StyleLoadingScope& operator=(const StyleLoadingScope&) = delete;

private:
  TTreeObject* previous_;
};

} // namespace styles
} // namespace tvx
