#include "PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace tvx::platform::cairo {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Checks the signature and the header chunk (which must come first) before anything is
// allocated for the image.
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

// The decoder's state. Plain data only: libpng reports errors by a long jump back into the
// function that set it up, which must not skip any destructor, so the functions that hold a
// jump target (ReadHeader, ReadRows) keep nothing but this.
struct Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint32_t width = 0, height = 0;
  int passes = 1; // 7 for an interlaced image
};

void Read(png_structp png, png_bytep out, size_t length) {
  auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
  if (length > d->size - d->pos) png_error(png, "cut short");
  std::memcpy(out, d->data + d->pos, length);
  d->pos += length;
}

// Errors end the decoding without a word (the caller answers nullptr); warnings are ignored.
[[noreturn]] void Fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) {}

// Reads the chunks before the pixels and asks libpng for 8-bit RGBA rows whatever the image's
// own format (palette, grey, a transparent colour, 16 bits a channel, no alpha).
bool ReadHeader(Decoder& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &d, Read);
  png_set_user_limits(d.png, kMaxImageSide, kMaxImageSide);
  png_read_info(d.png, d.info);
  int depth = png_get_bit_depth(d.png, d.info);
  int color = png_get_color_type(d.png, d.info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
  if (depth == 16) png_set_scale_16(d.png);
  if (depth < 8) png_set_packing(d.png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(d.png);
  if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE)
    d.passes = png_set_interlace_handling(d.png);
  png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(d.png, d.info);
  d.width = png_get_image_width(d.png, d.info);
  d.height = png_get_image_height(d.png, d.info);
  return png_get_rowbytes(d.png, d.info) == size_t{d.width} * 4;
}

// Reads the first `rows` rows as RGBA bytes into `out` (4 bytes a pixel, rows one after the
// other). An interlaced image is read whole (its passes spread every row over the file), and
// `rows` must then be its height. A whole image is read to its end, so that a damaged or cut
// end (the data's checksum, the end chunk) fails it; the rest of an image read in part is not
// looked at.
bool ReadRows(Decoder& d, uint8_t* out, uint32_t rows) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  const size_t stride = size_t{d.width} * 4;
  for (int pass = 0; pass < d.passes; ++pass)
    for (uint32_t y = 0; y < rows; ++y)
      png_read_row(d.png, out + y * stride, nullptr);
  if (rows == d.height) png_read_end(d.png, nullptr);
  return true;
}

// RGBA bytes to premultiplied ARGB words, in place (both are 4 bytes a pixel).
void Premultiply(uint32_t* pixels, size_t count) {
  auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
  for (size_t i = 0; i < count; ++i, bytes += 4) {
    const uint32_t r = bytes[0], g = bytes[1], b = bytes[2], a = bytes[3];
    if (a == 0xFF) {
      pixels[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    } else if (a == 0) {
      pixels[i] = 0;
    } else {
      // c * a / 255, rounded.
      auto mul = [a](uint32_t c) {
        uint32_t t = c * a + 0x80;
        return (t + (t >> 8)) >> 8;
      };
      pixels[i] = (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
    }
  }
}

} // namespace

std::unique_ptr<Bitmap> DecodePng(std::span<const uint8_t> bytes, int rows) {
  if (!HeaderAcceptable(bytes)) return nullptr;
  Decoder d;
  d.data = bytes.data();
  d.size = bytes.size();
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
  if (!d.png) return nullptr;
  d.info = png_create_info_struct(d.png);
  struct Release {
    Decoder& d;
    ~Release() { png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr); }
  } release{d};
  if (!d.info || !ReadHeader(d)) return nullptr;
  if (d.width == 0 || d.height == 0 || d.width > static_cast<uint32_t>(kMaxImageSide) ||
      d.height > static_cast<uint32_t>(kMaxImageSide))
    return nullptr;
  uint32_t count = d.height;
  if (rows > 0 && static_cast<uint32_t>(rows) < d.height && d.passes == 1)
    count = static_cast<uint32_t>(rows);
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->Width = static_cast<int>(d.width);
  bitmap->Height = static_cast<int>(count);
  bitmap->Pixels.resize(size_t{d.width} * count);
  if (!ReadRows(d, reinterpret_cast<uint8_t*>(bitmap->Pixels.data()), count)) return nullptr;
  Premultiply(bitmap->Pixels.data(), bitmap->Pixels.size());
  return bitmap;
}

} // namespace tvx::platform::cairo
