#include "Platform.h"

namespace tvx::platform {

namespace {
std::unique_ptr<Platform>& Current() {
  static std::unique_ptr<Platform> p;
  return p;
}
} // namespace

Platform& GetPlatform() {
  auto& p = Current();
  if (!p) p = CreatePlatform();
  return *p;
}

Platform* PlatformIfAny() {
  return Current().get();
}

std::unique_ptr<Platform> SetPlatform(std::unique_ptr<Platform> platform) {
  auto old = std::move(Current());
  Current() = std::move(platform);
  return old;
}

void Window::SetIconImage(std::span<const uint8_t> png) {
  if (std::unique_ptr<Bitmap> image = GetPlatform().DecodeImage(png)) SetIcon(*image);
}

} // namespace tvx::platform
