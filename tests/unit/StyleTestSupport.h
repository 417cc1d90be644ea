// Helpers of the style tests: a minimal PNG encoder, a builder of indexed style containers,
// streams of live objects, a canvas that records drawing calls, and a fixture that runs on a
// fresh headless platform with the styles layer installed and resources served from a map.
#pragma once

#include "platform/Platform.h"
#include "platform/headless/HeadlessPlatform.h"
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "streams/Writer.h"
#include "styles/StyleContainer.h"
#include "styles/StyleManager.h"
#include "ui/Image.h"
#include "ui/Shapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tvx::styletest {

// --- PNG: RGBA pixels, stored (uncompressed) deflate blocks ---

inline uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  // Each table entry is the CRC step for one byte value, so the loop below handles a byte at a
  // time. The static is filled on the first call and shared by later ones.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // `0u - (c & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial
      // is applied without a branch.
      for (int k = 0; k < 8; ++k)
        c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  // Inverting on the way in and out lets a result be passed back as `crc` to go on with more data.
  // Empty input returns `crc` unchanged.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i)
    crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

inline void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  // PNG integers have the high byte first: 258 becomes 00 00 01 02.
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<uint8_t>(v >> s));
}

inline void PngChunk(std::vector<uint8_t>& out, const char* type,
                     const std::vector<uint8_t>& data) {
  // The length counts the data alone, while the checksum below covers the four type letters and
  // the data. `type` must have at least four characters.
  PutBE32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBE32(out, Crc32(body.data(), body.size()));
}

// `pixel(x, y)` gives 0xAARRGGBB (straight alpha).
inline std::vector<uint8_t> MakePng(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  // Uncompressed scanlines, each one filter byte and 4 * w colour bytes: a 2 x 3 image gives 3 * 9
  // = 27 bytes.
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0); // filter: none
    for (int x = 0; x < w; ++x) {
      const uint32_t c = pixel(x, y);
      // ARGB is reordered to the R, G, B, A that the header declares: 0x80FF0000 becomes FF 00 00
      // 80.
      raw.push_back(static_cast<uint8_t>(c >> 16));
      raw.push_back(static_cast<uint8_t>(c >> 8));
      raw.push_back(static_cast<uint8_t>(c));
      raw.push_back(static_cast<uint8_t>(c >> 24));
    }
  }
  // The zlib header; its two bytes read as one big-endian number must be a multiple of 31, and
  // 0x7801 is 31 * 991.
  std::vector<uint8_t> z{0x78, 0x01};
  size_t pos = 0;
  // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465. The
  // do-while writes one final block even for an image with no rows, as a deflate stream needs at
  // least one.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    // The length and its complement go low byte first, unlike the PNG fields: n = 5 gives 05 00 FA
    // FF.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(pos),
             raw.begin() + static_cast<long>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 over the scanlines, not over the deflate blocks. It closes the zlib stream and is
  // big-endian again.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBE32(z, (b << 16) | a);

  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(w));
  PutBE32(ihdr, static_cast<uint32_t>(h));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  return png;
}

inline std::vector<uint8_t> SolidPng(int w, int h, uint32_t argb) {
  return MakePng(w, h, [argb](int, int) { return argb; });
}

// --- Streams and containers ---

inline std::vector<uint8_t> StreamOf(TComponent& root) {
  return WriteComponentToBytes(&root);
}

// A TLayout root with a StyleName, as a component stream.
inline std::vector<uint8_t> LayoutStream(const std::string& styleName) {
  TLayout layout(nullptr);
  layout.SetStyleName(styleName);
  return StreamOf(layout);
}

// A TImage root with one bitmap per (scale, png).
inline std::vector<uint8_t>
ImageStream(const std::string& styleName,
            const std::vector<std::pair<float, std::vector<uint8_t>>>& bitmaps) {
  TImage image(nullptr);
  image.SetStyleName(styleName);
  for (const auto& [scale, png] : bitmaps) {
    TFixedBitmapItem* item = image.MultiResBitmap()->Add();
    item->SetScale(scale);
    item->SetPng(png);
  }
  return StreamOf(image);
}

// Name goes into the index and Body into the data. Nothing compares Name with the StyleName inside
// Body, so a caller has to keep them equal where that matters.
struct Entry {
  std::string Name;
  std::vector<uint8_t> Body;
};

// "FMX_STYLE 2.5", the index (names as strings, sizes as the smallest integer), the bodies.
inline std::vector<uint8_t> Container(const std::vector<Entry>& entries) {
  // The 13 signature characters without a terminating zero; the index starts at offset 13.
  std::vector<uint8_t> out(kStyleIndexedSignature, kStyleIndexedSignature + 13);
  TWriter w(out);
  w.WriteListBegin();
  for (const Entry& e : entries) {
    w.WriteString(e.Name);
    // The index stores sizes but no offsets: a body is found by adding the sizes before it to the
    // end of the index. The bodies must therefore follow in index order.
    w.WriteInteger(static_cast<int32_t>(e.Body.size()));
  }
  w.WriteListEnd();
  for (const Entry& e : entries)
    out.insert(out.end(), e.Body.begin(), e.Body.end());
  return out;
}

// --- A canvas that records bitmap drawing ---

struct DrawCall {
  // The address of the bitmap that was drawn, not a copy; it is usable only while that bitmap
  // lives.
  const platform::Bitmap* Bitmap;
  TRectF Src, Dst;
  float Opacity;
  bool Smooth;
};

// Records bitmap draws and clip rectangles with the current translation applied; fills, strokes
// and text leave no trace.
class RecordingCanvas : public platform::Canvas {
public:
  explicit RecordingCanvas(float scale) : scale_(scale) {}
  float Scale() const override { return scale_; }
  void Save() override { stack_.push_back({dx_, dy_, clip_}); }
  void Restore() override {
    // A Restore without a matching Save changes nothing.
    if (stack_.empty()) return;
    dx_ = stack_.back().dx;
    dy_ = stack_.back().dy;
    clip_ = stack_.back().clip;
    stack_.pop_back();
  }
  void Translate(float dx, float dy) override {
    dx_ += dx;
    dy_ += dy;
  }
  void IntersectClip(const TRectF& rect) override {
    // Stored as given apart from the translation: it is not cut to earlier clips, and Restore does
    // not take it out of the list.
    Clips.push_back(rect.Offset(dx_, dy_));
    clip_ = true;
  }
  void Clear(TAlphaColor) override {}
  void FillRect(const TRectF&, TAlphaColor, float) override {}
  void StrokeRect(const TRectF&, TAlphaColor, float, float) override {}
  void FillPath(const platform::Path&, TAlphaColor, float) override {}
  void StrokePath(const platform::Path&, TAlphaColor, float, float) override {}
  void DrawBitmap(const platform::Bitmap& bitmap, const TRectF& src, const TRectF& dst,
                  float opacity, bool smooth) override {
    Calls.push_back({&bitmap, src, dst.Offset(dx_, dy_), opacity, smooth});
  }
  void DrawText(platform::TextLayout&, TPointF, TAlphaColor, float) override {}
  TRectF AlignToPixel(const TRectF& r) const override {
    auto snap = [this](float v, float offset) {
      // Rounding is done on the translated position and the offset is taken off again. With scale
      // 2 and offset 0.1, v = 1 gives 1.1 * 2 = 2.2, rounded to 2, so 1.0 - 0.1 = 0.9.
      return (std::round((v + offset) * scale_) / scale_) - offset;
    };
    // Each edge is snapped by itself, so rectangles that share an edge still share it, though a
    // width may change.
    return {snap(r.Left, dx_), snap(r.Top, dy_), snap(r.Right, dx_), snap(r.Bottom, dy_)};
  }

  std::vector<DrawCall> Calls;
  std::vector<TRectF> Clips;

private:
  struct State {
    float dx, dy;
    bool clip;
  };
  float scale_;
  float dx_ = 0, dy_ = 0;
  bool clip_ = false;
  std::vector<State> stack_;
};

// --- Fixture ---

// Resources the tests serve by name (the default styles).
inline std::map<std::string, std::vector<uint8_t>>& TestResources() {
  // A static in an inline function is one object for the whole program, so the plain function
  // FindTestResource sees what a test puts in.
  static std::map<std::string, std::vector<uint8_t>> r;
  return r;
}

inline std::span<const uint8_t> FindTestResource(int type, std::string_view name) {
  if (type != RT_RCDATA_ID) return {};
  // The scan compares with SameText instead of using the map's exact lookup. The returned span
  // points into the map and ends with its entry.
  for (const auto& [key, bytes] : TestResources())
    if (SameText(key, name)) return bytes;
  return {};
}

class StyleFixture : public ::testing::Test {
protected:
  void SetUp() override {
    hp = &platform::headless::ResetHeadlessPlatform();
    RegisterElementClasses();
    styles::InitializeStyles();
    styles::ResetDefaultStyle();
    // Emptied before the finder is installed, so nothing from an earlier test can be served. Tests
    // add their resources after SetUp.
    TestResources().clear();
    SetResourceFinder(&FindTestResource);
  }
  void TearDown() override {
    styles::ResetDefaultStyle();
    TestResources().clear();
    SetResourceFinder(nullptr);
  }
  platform::headless::HeadlessPlatform* hp = nullptr;
};

} // namespace tvx::styletest
