// The Cairo canvas, the Pango text layout and the PNG decoder shared by the Linux backends.
#include "platform/cairo/CairoCanvas.h"
#include "platform/cairo/PangoTextLayout.h"
#include "platform/cairo/PngDecoder.h"

#include "RectShapeCases.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <png.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tvx;
using namespace tvx::platform;
using tvx::platform::cairo::CairoCanvas;
using tvx::platform::cairo::PangoTextLayout;

namespace {

// Draws through the Cairo canvas into small in-memory surfaces and reads single pixels back,
// measures text with Pango layouts, and decodes PNG data made on the spot. The drawing tests put
// the canvas in an inner block, so its destructor has ended the drawing and given the context back
// before pixels or context state are checked. Text checks compare a layout with itself or with a
// second one, or use loose bounds, because real widths depend on the fonts installed. The PNG
// tests build their input with Cairo or libpng, then compare the decoded pixels with premultiplied
// ARGB values, or damage the bytes and expect no bitmap.
constexpr TAlphaColor Red = 0xFFFF0000;
constexpr TAlphaColor Blue = 0xFF0000FF;
constexpr TAlphaColor White = 0xFFFFFFFF;

// An image surface painted white, with a canvas at a scale over it.
struct Surface {
  Surface(int w, int h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
    // Opaque white gives untouched pixels the exact value White, so a stray drawing shows up as a
    // difference.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  uint32_t At(int x, int y) {
    // Cairo may still hold drawing back; the flush puts it into memory before the bytes are read
    // directly.
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
    // 32-bit pixels. An ARGB32 pixel is one native-endian word with alpha on top, which lets it be
    // compared directly with a TAlphaColor.
    return reinterpret_cast<uint32_t*>(data + y * stride)[x];
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

TEST(CairoCanvas, FillRectCoversTheScaledDevicePixels) {
  for (float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    Surface s(100, 100);
    {
      CairoCanvas canvas(s.cr, scale);
      canvas.Translate(4, 4);
      // The translation adds to the rectangle: left 4 + 4 = 8, right 8 + 20 = 28, bottom 8 + 8 =
      // 16.
      canvas.FillRect(TRectF::FromXYWH(4, 4, 20, 8), Red, 1.0f); // logical (8,8)-(28,16)
    }
    // Each probed coordinate lands on a whole device pixel at the four scales, so the edges are
    // sharp and can be compared exactly. At 1.25, for example, 8 becomes 10, 12 becomes 15, 16
    // becomes 20 and 28 becomes 35.
    auto dev = [scale](float v) { return static_cast<int>(std::lround(v * scale)); };
    EXPECT_EQ(s.At(dev(8), dev(8)), Red);
    // Right and bottom edges are exclusive: the last filled pixel lies one before the scaled edge,
    // and the edge itself is still white.
    EXPECT_EQ(s.At(dev(28) - 1, dev(16) - 1), Red);
    EXPECT_EQ(s.At(dev(28), dev(12)), White);
    EXPECT_EQ(s.At(dev(8) - 1, dev(12)), White);
    EXPECT_EQ(s.At(dev(12), dev(16)), White);
  }
}

TEST(CairoCanvas, StrokeIsCentredOnTheEdges) {
  Surface s(50, 50);
  {
    CairoCanvas canvas(s.cr, 1.0f);
    canvas.StrokeRect({10, 10, 30, 30}, Blue, 2.0f, 1.0f);
  }
  EXPECT_EQ(s.At(8, 20), White);
  EXPECT_EQ(s.At(9, 20), Blue);
  EXPECT_EQ(s.At(10, 20), Blue);
  EXPECT_EQ(s.At(11, 20), White);
  EXPECT_EQ(s.At(20, 29), Blue);
  EXPECT_EQ(s.At(20, 30), Blue);
  EXPECT_EQ(s.At(20, 31), White);
}

TEST(CairoCanvas, RoundedCornersAndOpenSidesDrawAsTheTableSays) {
  for (const shapecases::Case& c : shapecases::Cases()) {
    // A fresh white surface for each case keeps one shape from showing through in the probes of
    // the next.
    Surface s(60, 50);
    {
      CairoCanvas canvas(s.cr, 1.0f);
      shapecases::DrawCase(canvas, c);
    }
    // A probe gives a position and the kind of pixel wanted there; Matches decides whether the
    // pixel read is of that kind, and a mismatch prints the case, the position and the value
    // found.
    for (const shapecases::Probe& p : c.Probes)
      EXPECT_TRUE(shapecases::Matches(p.What, s.At(p.X, p.Y)))
          << c.Name << ": (" << p.X << ", " << p.Y << ") should be " << shapecases::NameOf(p.What)
          << ", is " << std::hex << s.At(p.X, p.Y);
  }
}

TEST(CairoCanvas, ClipSaveRestoreAndOpacity) {
  Surface s(40, 40);
  {
    CairoCanvas canvas(s.cr, 1.0f);
    canvas.Restore(); // unmatched: ignored, the context stays usable
    canvas.Save();
    canvas.IntersectClip({0, 0, 10, 10});
    // The fill is larger than the clip on purpose: (5, 5) turns red while (15, 15) has to stay
    // white.
    canvas.FillRect({0, 0, 40, 40}, Red, 1.0f);
    canvas.Restore();
    canvas.Save();
    canvas.IntersectClip({20, 20, 10, 10}); // empty (right < left): clips everything away
    canvas.FillRect({0, 0, 40, 40}, Red, 1.0f);
    canvas.Restore();
    // Black at half opacity over white gives about 127.5 in each colour channel, hence 0x80 with a
    // tolerance of 1. That it appears at all shows that Restore lifted the empty clip set before.
    canvas.FillRect({20, 0, 30, 10}, 0xFF000000, 0.5f);
    canvas.Save(); // left open: the canvas closes it
    canvas.Translate(100, 100);
  }
  EXPECT_EQ(s.At(5, 5), Red);
  EXPECT_EQ(s.At(15, 15), White);
  EXPECT_EQ(s.At(25, 25), White);
  uint32_t grey = s.At(25, 5);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 0x80, 1);
  // Cairo keeps the first error of a context and ignores later drawing, so a clean status here
  // also covers the unmatched Restore at the start.
  EXPECT_EQ(cairo_status(s.cr), CAIRO_STATUS_SUCCESS);
  // The context is back to its own transformation.
  double x = 1, y = 1;
  // If the translation left open above were still in force, x would come out as 101.
  cairo_user_to_device(s.cr, &x, &y);
  EXPECT_EQ(x, 1);
}

TEST(CairoCanvas, ClearReplacesThePixelsInsideTheClip) {
  Surface s(20, 20);
  {
    CairoCanvas canvas(s.cr, 2.0f);
    canvas.IntersectClip({0, 0, 5, 5});
    // Painting a fully transparent colour in the normal way would leave the white as it was. A
    // pixel value of 0 shows that Clear overwrites instead of blending.
    canvas.Clear(0x00000000);
  }
  // The clip of 5 logical units is 10 device pixels at scale 2, so pixel 9 is the last one inside
  // and pixel 10 the first outside.
  EXPECT_EQ(s.At(9, 9), 0u);
  EXPECT_EQ(s.At(10, 10), White);
}

// The smallest picture with a colour edge in it: a red pixel on the left and a blue one on the
// right, so a wrong source column or a blended edge is easy to see.
Bitmap TwoColumns() {
  Bitmap b;
  b.Width = 2;
  b.Height = 1;
  b.Pixels = {Red, Blue};
  return b;
}

TEST(CairoCanvas, DrawBitmapTakesOnlyItsSourceRegion) {
  // Even with smoothing, the region's edge does not take colour from the neighbouring pixel.
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    Surface s(30, 30);
    Bitmap b = TwoColumns();
    {
      CairoCanvas canvas(s.cr, 1.5f);
      // The source is the blue column alone, and the target 10 units wide covers 15 device pixels.
      // The probes at 0, 7 and 14 are its first, middle and last column; red leaking in from the
      // neighbour would show at 0.
      canvas.DrawBitmap(b, {1, 0, 2, 1}, {0, 0, 10, 10}, 1.0f, smooth);
    }
    for (int x : {0, 7, 14})
      EXPECT_EQ(s.At(x, 7), Blue) << x;
    EXPECT_EQ(s.At(15, 7), White);
  }
}

TEST(CairoCanvas, DrawBitmapNearestKeepsHardEdgesAndOpacityApplies) {
  Surface s(20, 20);
  Bitmap b = TwoColumns();
  {
    CairoCanvas canvas(s.cr, 1.0f);
    // Two source pixels stretched over 20 put the colour change exactly between device pixels 9
    // and 10, with no mixed column when smoothing is off.
    canvas.DrawBitmap(b, {0, 0, 2, 1}, {0, 0, 20, 10}, 1.0f, false);
    // Red at half opacity over white keeps the red channel at 0xFF and brings blue down to about
    // 0x80.
    canvas.DrawBitmap(b, {0, 0, 1, 1}, {0, 10, 20, 20}, 0.5f, false);
    Bitmap broken; // pixel count does not match the size: ignored
    broken.Width = 4;
    broken.Height = 4;
    // The target covers the whole surface, so anything drawn from this bitmap could disturb the
    // checks below.
    canvas.DrawBitmap(broken, {0, 0, 4, 4}, {0, 0, 20, 20}, 1.0f, false);
  }
  EXPECT_EQ(s.At(9, 5), Red);
  EXPECT_EQ(s.At(10, 5), Blue);
  uint32_t pink = s.At(5, 15);
  EXPECT_EQ((pink >> 16) & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>(pink & 0xFF), 0x80, 1);
}

TEST(CairoCanvas, AlignToPixelRoundsToDevicePixels) {
  Surface s(10, 10);
  // The canvas is declared after the surface and is therefore destroyed first, while the context
  // it draws on still exists.
  CairoCanvas canvas(s.cr, 1.5f);
  canvas.Translate(0.5f, 0);
  // Device x: (0.3+0.5)*1.5 = 1.2 -> 1, (10.2+0.5)*1.5 = 16.05 -> 16; y: 0.45 -> 0, 15.3 -> 15.
  TRectF r = canvas.AlignToPixel({0.3f, 0.3f, 10.2f, 10.2f});
  // The result is in logical units again: the rounded device edge divided by the scale, less the
  // translation. The left edge is 1 / 1.5 - 0.5, about 0.167; the bottom, without a translation,
  // is 15 / 1.5 = 10.
  EXPECT_NEAR(r.Left, 1 / 1.5 - 0.5, 1e-5);
  EXPECT_NEAR(r.Right, 16 / 1.5 - 0.5, 1e-5);
  EXPECT_NEAR(r.Top, 0, 1e-5);
  EXPECT_NEAR(r.Bottom, 10, 1e-5);
}

TEST(CairoCanvas, DeviceRectRoundsOutwardsAndCutsToTheSurface) {
  using tvx::platform::cairo::DeviceRect;
  // The arguments after the rectangle are the scale and the surface size. Here 502 x 1.5 = 753 and
  // 306 x 1.5 = 459 come out whole, so outward rounding adds nothing.
  EXPECT_EQ(DeviceRect({0, 0, 502, 306}, 1.5f, 753, 459), (TRectI{0, 0, 753, 459}));
  // Left is 0.5 x 1.25 = 0.625, rounded down to 0; right is 1.2 x 1.25 = 1.5, rounded up to 2.
  EXPECT_EQ(DeviceRect({0.5f, 0.5f, 1.2f, 1.2f}, 1.25f, 100, 100), (TRectI{0, 0, 2, 2}));
  EXPECT_EQ(DeviceRect({-10, -10, 1000, 5}, 1.0f, 100, 100), (TRectI{0, 0, 100, 5}));
  // A right edge left of the left edge gives the empty rectangle, and so does a NaN, whose
  // conversion to an integer would be undefined in C++.
  EXPECT_EQ(DeviceRect({50, 50, 40, 60}, 1.0f, 100, 100), TRectI{});
  EXPECT_EQ(DeviceRect({NAN, 0, 5, 5}, 1.0f, 100, 100), TRectI{});
}

// --- Text layout ---

TEST(PangoTextLayout, CaretPositionsAndHitTestingAgree) {
  PangoTextLayout layout;
  layout.SetFont({"sans-serif", 12});
  layout.SetText("Hello, w\xC3\xB6rld \xF0\x9F\x98\x80!"); // ö (2 bytes), U+1F600 (4 bytes)
  // Length counts characters, not bytes: the 19 bytes of UTF-8 here are 15 characters, so carets
  // run from 0 to 15.
  ASSERT_EQ(layout.Length(), 15);
  EXPECT_GT(layout.Width(), 40.0f);
  EXPECT_EQ(layout.CaretX(0), 0.0f);
  EXPECT_NEAR(layout.CaretX(15), layout.Width(), 0.01);
  float previous = -1;
  // The loop includes 15, the caret after the last character. Strictly growing positions make each
  // caret distinct, which is what lets HitTest turn a caret's x back into its index.
  for (int i = 0; i <= 15; ++i) {
    float x = layout.CaretX(i);
    EXPECT_GT(x, previous) << i;
    previous = x;
    EXPECT_EQ(layout.HitTest(x), i);
    if (i < 15) {
      // Left of the middle of a character goes before it, right of the middle after it.
      float next = layout.CaretX(i + 1);
      EXPECT_EQ(layout.HitTest(x + (next - x) * 0.3f), i);
      EXPECT_EQ(layout.HitTest(x + (next - x) * 0.7f), i + 1);
    }
  }
  // Positions beyond either end are held to the nearest caret, both for hit tests and for caret
  // indexes outside 0 to 15.
  EXPECT_EQ(layout.HitTest(-50), 0);
  EXPECT_EQ(layout.HitTest(1e7f), 15);
  EXPECT_EQ(layout.CaretX(99), layout.CaretX(15));
  EXPECT_EQ(layout.CaretX(-3), 0.0f);
}

TEST(PangoTextLayout, AnEmptyTextIsMeasuredWithoutTheFontAsPangoWouldMeasureIt) {
  // Each question about an empty text, asked of a layout that has not made its Pango layout
  // and of one that has: the same answers, and the first stays without Pango.
  const std::vector<FontDesc> fonts = {{"sans-serif", 12}, {"serif", 30, true, true}};
  for (const FontDesc& font : fonts) {
    PangoTextLayout lazy, real;
    for (PangoTextLayout* l : {&lazy, &real}) {
      l->SetFont(font);
      l->SetText("");
    }
    // Setting an empty text does not make the Pango layout, so this one is forced to have it and
    // serves as the reference for the other.
    real.Realize();
    ASSERT_TRUE(real.Realized());
    EXPECT_EQ(lazy.Length(), 0);
    EXPECT_EQ(lazy.Width(), real.Width());
    EXPECT_EQ(lazy.CaretX(0), real.CaretX(0));
    // Index 3 lies past the end of an empty text, so the shortcut has to clamp as Pango's answer
    // does.
    EXPECT_EQ(lazy.CaretX(3), real.CaretX(3));
    EXPECT_EQ(lazy.HitTest(25), real.HitTest(25));
    EXPECT_EQ(lazy.WordBoundaries(), real.WordBoundaries());
    Surface s(40, 40);
    lazy.Draw(s.cr, {0, 0});
    // This check has to come before Height is asked for, since that call makes the layout.
    EXPECT_FALSE(lazy.Realized()) << font.Family;
    // The line's height is the font's: asking for it makes the layout, with the font set.
    EXPECT_EQ(lazy.Height(), real.Height());
    EXPECT_TRUE(lazy.Realized());
  }
}

TEST(PangoTextLayout, ATextMakesTheLayoutWithTheFontAndTextSetBefore) {
  PangoTextLayout lazy, real;
  real.SetFont({"serif", 20});
  real.SetText("Wide words");
  lazy.SetFont({"serif", 20});
  // A font alone is just remembered; the first text that is not empty is what makes the layout.
  EXPECT_FALSE(lazy.Realized());
  lazy.SetText("Wide words");
  EXPECT_TRUE(lazy.Realized());
  EXPECT_EQ(lazy.Width(), real.Width());
  EXPECT_EQ(lazy.CaretX(4), real.CaretX(4));
  // Emptied again, it answers through Pango, the same.
  lazy.SetText("");
  EXPECT_EQ(lazy.Width(), 0.0f);
  EXPECT_EQ(lazy.CaretX(0), 0.0f);
}

TEST(PangoTextLayout, PreparingMakesEveryLayoutNotYetMade) {
  PangoTextLayout a, b;
  b.SetFont({"monospace", 9});
  ASSERT_FALSE(a.Realized());
  ASSERT_FALSE(b.Realized());
  // The expected heights come from separate layouts, because asking a or b for their height would
  // make them and leave nothing for the preparation to do.
  const float aHeight = PangoTextLayout().Height(), bHeight = [] {
    PangoTextLayout l;
    l.SetFont({"monospace", 9});
    return l.Height();
  }();
  // The call is handed no layouts: it has to find a and b itself, as live layouts not yet made.
  cairo::PrepareTextLayouts();
  EXPECT_TRUE(a.Realized());
  EXPECT_TRUE(b.Realized());
  EXPECT_EQ(a.Height(), aHeight);
  EXPECT_EQ(b.Height(), bHeight); // with the font set before
  cairo::PrepareTextLayouts();    // again: nothing to do
  EXPECT_TRUE(a.Realized());
}

TEST(PangoTextLayout, StaysOneLineAndCountsBadBytesAsCharacters) {
  PangoTextLayout layout;
  layout.SetText("A");
  float lineHeight = layout.Height();
  EXPECT_GE(lineHeight, 12.0f);
  // Line breaks count as characters without starting a new line: 3 + 1 + 3 + 2 + 5 = 14, with CR
  // and LF counted separately.
  layout.SetText("one\ntwo\r\nthree");
  EXPECT_NEAR(layout.Height(), lineHeight, 0.01);
  EXPECT_EQ(layout.Length(), 14);
  // The zero byte is appended as a character because a C string literal would end at it. Each
  // invalid byte and the zero count as one character, giving 5 in all.
  layout.SetText(std::string("a\xFF\xFE") + '\0' + "b");
  EXPECT_EQ(layout.Length(), 5);
  // The character after the zero byte still has a width, so the text is not cut off there.
  EXPECT_GT(layout.CaretX(5), layout.CaretX(4));
  layout.SetText("");
  EXPECT_EQ(layout.Width(), 0.0f);
  EXPECT_NEAR(layout.Height(), lineHeight, 0.01);
  EXPECT_EQ(layout.HitTest(10), 0);
}

TEST(PangoTextLayout, FontSizeAndStyleChangeTheMeasure) {
  PangoTextLayout layout;
  layout.SetText("Measure");
  // The font is set after the text here, so the text already set has to be measured again.
  layout.SetFont({"sans-serif", 12});
  float normal = layout.Width();
  layout.SetFont({"sans-serif", 24});
  // Twice the size need not be exactly twice the width, as glyph widths may be rounded; 10 percent
  // leaves room for that.
  EXPECT_NEAR(layout.Width(), normal * 2, normal * 0.1);
  layout.SetFont({"sans-serif", 12, true});
  EXPECT_GT(layout.Width(), normal);
  layout.SetFont({"sans-serif", 1e9f}); // clamped, no runaway allocation
  EXPECT_GT(layout.Width(), 0.0f);
}

TEST(PangoTextLayout, DrawingAtAScaleLeavesTheMeasuresAlone) {
  PangoTextLayout layout;
  layout.SetText("Scaled text 123");
  // Both measures are taken before drawing at scale 2, to show that the drawing scale does not
  // leak into the logical ones.
  float width = layout.Width();
  float caret = layout.CaretX(6);
  Surface s(300, 60);
  {
    CairoCanvas canvas(s.cr, 2.0f);
    canvas.DrawText(layout, {2, 2}, 0xFF000000, 1.0f);
  }
  EXPECT_EQ(layout.Width(), width);
  EXPECT_EQ(layout.CaretX(6), caret);
  // Something dark was drawn inside the text's box, nothing right of it.
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x)
      if ((s.At(x, y) & 0xFF) < 0x80) {
        ++dark;
        // The text starts at logical 2 and the scale is 2, so its right end is at (2 + width) x 2
        // device pixels; two more are allowed for soft glyph edges.
        EXPECT_LT(x, static_cast<int>((2 + width) * 2) + 2);
      }
  EXPECT_GT(dark, 50);
}

// --- PNG ---

std::vector<uint8_t> EncodePng(cairo_format_t format, int w, int h, uint32_t fill) {
  // Both formats used by the callers store a pixel in 32 bits, so the same loop can fill either.
  cairo_surface_t* s = cairo_image_surface_create(format, w, h);
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = fill;
  // Cairo has to be told that the pixels were changed behind its back, just as the flush above had
  // to come before writing to them.
  cairo_surface_mark_dirty(s);
  std::vector<uint8_t> out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* bytes, unsigned int len) {
        auto* v = static_cast<std::vector<uint8_t>*>(closure);
        // Cairo may hand over the file in several pieces, so each is appended.
        v->insert(v->end(), bytes, bytes + len);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

TEST(PngDecoder, DecodesPremultipliedAndOpaqueImages) {
  auto png = EncodePng(CAIRO_FORMAT_ARGB32, 3, 2, 0x80400000); // half-transparent red
  auto bitmap = tvx::platform::cairo::DecodePng(png);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width, 3);
  EXPECT_EQ(bitmap->Height, 2);
  ASSERT_EQ(bitmap->Pixels.size(), 6u);
  EXPECT_EQ(bitmap->At(2, 1) >> 24, 0x80u);
  // PNG stores colour without premultiplying: 0x40 under alpha 0x80 is saved as about 127 and
  // multiplied back to about 64. Rounding on the way explains the tolerance.
  EXPECT_NEAR(static_cast<int>((bitmap->At(2, 1) >> 16) & 0xFF), 0x40, 1);

  // RGB24 has no alpha and its top byte is unused, so the decoder has to supply 0xFF.
  auto opaque = tvx::platform::cairo::DecodePng(EncodePng(CAIRO_FORMAT_RGB24, 2, 2, 0x00123456));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->At(1, 1), 0xFF123456u);
}

TEST(PngDecoder, RejectsBrokenAndOversizedImages) {
  auto png = EncodePng(CAIRO_FORMAT_ARGB32, 4, 4, 0xFF00FF00);
  using tvx::platform::cairo::DecodePng;
  EXPECT_FALSE(DecodePng({}));
  // Eight bytes are the PNG signature alone, without a header.
  EXPECT_FALSE(DecodePng(std::span(png).first(8)));
  EXPECT_FALSE(DecodePng(std::span(png).first(png.size() - 20))); // cut inside the data
  std::vector<uint8_t> garbage(100, 0x42);
  EXPECT_FALSE(DecodePng(garbage));
  auto badCrc = png;
  // Offset 30 lies in the stored checksum itself, which takes bytes 29 to 32 after the header's
  // data.
  badCrc[30] ^= 0xFF; // inside the header chunk: its checksum no longer matches
  EXPECT_FALSE(DecodePng(badCrc));
  // A header that declares 100000 x 100000 pixels is refused before anything is allocated.
  auto huge = png;
  for (int offset : {16, 20}) {
    huge[offset] = 0x00, huge[offset + 1] = 0x01, huge[offset + 2] = 0x86, huge[offset + 3] = 0xA0;
  }
  EXPECT_FALSE(DecodePng(huge));
  auto wide = png; // 20000 x 4: one side beyond the limit
  wide[16] = 0, wide[17] = 0, wide[18] = 0x4E, wide[19] = 0x20;
  EXPECT_FALSE(DecodePng(wide));
}

// A PNG written with libpng in any of its formats: `rows` holds the stored samples of each
// row; `palette`/`trns` go with the palette type. The data goes into small chunks, each row
// flushed, so a file cut after a row's data still holds that row whole.
struct PngPicture {
  int color = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlaced = false;
  // The height is not stored: it is the number of rows.
  int width = 0;
  // Samples are packed as the colour type and depth require, so a row of two 1-bit pixels is a
  // single byte.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  // One alpha value for each palette entry, in palette order.
  std::vector<uint8_t> trns;
};

std::vector<uint8_t> WritePng(const PngPicture& pic) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The flush function does nothing but must be given: with a null one libpng would fall back to
  // flushing its output pointer as a FILE.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, pic.width, static_cast<uint32_t>(pic.rows.size()), pic.depth, pic.color,
               pic.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!pic.palette.empty())
    png_set_PLTE(png, info, pic.palette.data(), static_cast<int>(pic.palette.size()));
  if (!pic.trns.empty())
    png_set_tRNS(png, info, pic.trns.data(), static_cast<int>(pic.trns.size()), nullptr);
  png_write_info(png, info);
  // Small chunks and a flush after each row matter to the test that decodes half a file: the early
  // rows have to be complete before the cut.
  png_set_compression_buffer_size(png, 256);
  png_set_flush(png, 1);
  // Adam7 interlacing needs seven passes. Each is given the full rows, and libpng picks out the
  // pixels belonging to that pass.
  const int passes = pic.interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (const auto& row : pic.rows)
      png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngDecoder, EveryFormatDecodesToPremultipliedArgb) {
  // Two pixels a row, two rows; what each format's samples mean, premultiplied.
  struct Case {
    const char* name;
    PngPicture pic;
    // The four pixels row by row, as ARGB with the colours multiplied by alpha. White under alpha
    // 128 becomes 0x80808080; grey 100 under alpha 51 becomes 100 x 51 / 255 = 20, or 0x33141414.
    // A fully transparent pixel becomes 0, and 16-bit samples come down to 8 bits, 0x1234 to 0x12.
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"RGBA 8",
       {PNG_COLOR_TYPE_RGB_ALPHA,
        8,
        false,
        2,
        {{255, 0, 0, 255, 0, 0, 255, 0}, {255, 255, 255, 128, 64, 128, 32, 255}}},
       {0xFFFF0000, 0x00000000, 0x80808080, 0xFF408020}},
      {"RGB 16",
       {PNG_COLOR_TYPE_RGB,
        16,
        false,
        2,
        {{0xFF, 0xFF, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0xFF, 0xFF},
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 0, 0x40, 0, 0x40, 0}}},
       {0xFFFF0012, 0xFF0000FF, 0xFF808080, 0xFF404040}},
      {"grey 1 bit",
       {PNG_COLOR_TYPE_GRAY, 1, false, 2, {{0x80}, {0x40}}},
       {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF}},
      {"grey and alpha",
       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 2, {{200, 255, 200, 0}, {100, 51, 0, 255}}},
       {0xFFC8C8C8, 0x00000000, 0x33141414, 0xFF000000}},
      {"palette with transparency",
       {PNG_COLOR_TYPE_PALETTE,
        8,
        false,
        2,
        {{0, 1}, {2, 0}},
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        {255, 0, 128}},
       {0xFFFF0000, 0x00000000, 0x80000080, 0xFFFF0000}},
      {"interlaced RGBA",
       {PNG_COLOR_TYPE_RGB_ALPHA,
        8,
        true,
        2,
        {{255, 0, 0, 255, 0, 0, 255, 0}, {255, 255, 255, 128, 64, 128, 32, 255}}},
       {0xFFFF0000, 0x00000000, 0x80808080, 0xFF408020}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = tvx::platform::cairo::DecodePng(WritePng(c.pic));
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width, 2);
    ASSERT_EQ(bitmap->Height, 2);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(bitmap->At(i % 2, i / 2), c.expected[static_cast<size_t>(i)]) << i;
  }
}

TEST(PngDecoder, AskedForTheTopRowsItReadsNoFurther) {
  // 64 x 400: each row a different colour.
  PngPicture pic;
  pic.width = 64;
  for (int y = 0; y < 400; ++y) {
    // Red holds the row number and green the column, so a misplaced row or column changes the
    // pixels. The cast wraps at 256, well below the 30 rows asked for.
    std::vector<uint8_t> row;
    for (int x = 0; x < 64; ++x)
      row.insert(row.end(), {static_cast<uint8_t>(y), static_cast<uint8_t>(x), 7, 255});
    pic.rows.push_back(row);
  }
  const auto png = WritePng(pic);
  using tvx::platform::cairo::DecodePng;
  auto whole = DecodePng(png);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->Height, 400);
  auto top = DecodePng(png, 30);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Width, 64);
  EXPECT_EQ(top->Height, 30);
  // Pixels are stored row by row, so the top 30 rows equal the first 64 x 30 = 1920 pixels of the
  // whole image.
  EXPECT_TRUE(std::equal(top->Pixels.begin(), top->Pixels.end(), whole->Pixels.begin()));
  // Cut at half its length: the top still decodes (the rest is never read), the whole does not.
  const std::span<const uint8_t> half = std::span(png).first(png.size() / 2);
  EXPECT_FALSE(DecodePng(half));
  auto fromHalf = DecodePng(half, 30);
  ASSERT_TRUE(fromHalf);
  EXPECT_EQ(fromHalf->Pixels, top->Pixels);
  // More rows than the image has, and an interlaced image (whose passes spread every row over
  // the file): the whole image.
  EXPECT_EQ(DecodePng(png, 1000)->Height, 400);
  pic.interlaced = true;
  auto interlaced = DecodePng(WritePng(pic), 30);
  ASSERT_TRUE(interlaced);
  // The limit of 30 has no effect on an interlaced image, so a caller has to expect more rows than
  // it asked for.
  EXPECT_EQ(interlaced->Height, 400);
  EXPECT_EQ(interlaced->Pixels, whole->Pixels);
}

} // namespace
