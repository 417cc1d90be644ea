#include "PngDecoder.h"

#include <cairo.h>

#include <cstring>

namespace tvx::platform::cairo {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Checks the signature and the header chunk (which must come first) before Cairo allocates
// anything for the image.
bool HeaderAcceptable(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 + 8 + 13 + 4) return false;
  if (std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  const uint8_t* chunk = bytes.data() + 8;
  if (BigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
  uint32_t width = BigEndian32(chunk + 8);
  uint32_t height = BigEndian32(chunk + 12);
  if (width == 0 || height == 0) return false;
  if (width > static_cast<uint32_t>(kMaxImageSide) || height > static_cast<uint32_t>(kMaxImageSide))
    return false;
  return static_cast<int64_t>(width) * height <= kMaxImagePixels;
}

struct Source {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<Source*>(closure);
  if (length > src->bytes.size() - src->pos) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, src->bytes.data() + src->pos, length);
  src->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::unique_ptr<Bitmap> DecodePng(std::span<const uint8_t> bytes) {
  if (!HeaderAcceptable(bytes)) return nullptr;
  Source source{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(Read, &source);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    // Other depths (16 bits a channel on newer Cairo): convert by painting onto ARGB32.
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    surface = argb;
    format = CAIRO_FORMAT_ARGB32;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
  }
  cairo_surface_flush(surface);
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->Width = cairo_image_surface_get_width(surface);
  bitmap->Height = cairo_image_surface_get_height(surface);
  bitmap->Pixels.resize(static_cast<size_t>(bitmap->Width) * bitmap->Height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // An opaque image comes as RGB24, whose top byte is undefined: make it fully opaque.
  uint32_t alpha = format == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0;
  for (int y = 0; y < bitmap->Height; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* out = bitmap->Pixels.data() + static_cast<size_t>(y) * bitmap->Width;
    for (int x = 0; x < bitmap->Width; ++x)
      out[x] = row[x] | alpha;
  }
  cairo_surface_destroy(surface);
  return bitmap;
}

} // namespace tvx::platform::cairo
