// PNG decoding (libpng) into the premultiplied bitmaps Cairo draws, shared by the Linux backends.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tvx::platform::cairo {

// Largest image accepted: each side, and the pixel count (512 MiB of ARGB would be far beyond
// any image the program carries; the limit keeps a forged header from allocating that much).
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

// Decodes a PNG into a premultiplied ARGB bitmap; nullptr when the bytes are no PNG, are
// damaged, or declare an image larger than the limits above. With `rows` > 0 only the image's
// first rows are decoded: the bitmap is then its top part, `rows` high (the whole image when it
// is not higher, or when it is interlaced), and the rest of the file is not read.
std::unique_ptr<Bitmap> DecodePng(std::span<const uint8_t> bytes, int rows = 0);

} // namespace tvx::platform::cairo
