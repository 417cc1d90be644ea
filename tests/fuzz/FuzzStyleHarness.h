// What the style fuzz target does with one input: load it as a style container, then use what
// came out the way the program would — decode the bitmaps of its images, draw its frame image
// elements at several display scales, and hand the bytes to a style book item. The libFuzzer
// entry point and the unit test that replays saved inputs both call StylesOne.
//
// Raising one of the framework's exceptions is the documented way to refuse bad data; a crash,
// a sanitizer report, a leak or a foreign exception is a finding.
#pragma once

#include "forms/Registration.h"
#include "platform/Platform.h"
#include "rtl/Exceptions.h"
#include "styles/ActiveStyleObject.h"
#include "styles/StyleBook.h"
#include "styles/StyleContainer.h"
#include "ui/Image.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tvx::fuzz {

// A drawing surface that draws nothing; it snaps like a real one.
class NullCanvas : public platform::Canvas {
public:
  explicit NullCanvas(float scale) : scale_(scale) {}
  float Scale() const override { return scale_; }
  void Save() override {}
  void Restore() override {}
  void Translate(float, float) override {}
  void IntersectClip(const TRectF&) override {}
  void Clear(TAlphaColor) override {}
  void FillRect(const TRectF&, TAlphaColor, float) override {}
  void StrokeRect(const TRectF&, TAlphaColor, float, float) override {}
  void FillPath(const platform::Path&, TAlphaColor, float) override {}
  void StrokePath(const platform::Path&, TAlphaColor, float, float) override {}
  void DrawBitmap(const platform::Bitmap& b, const TRectF& src, const TRectF&, float,
                  bool) override {
    // What a real surface would sample must lie inside the bitmap.
    if (src.Left < 0 || src.Top < 0 || src.Right > b.Width || src.Bottom > b.Height) std::abort();
  }
  void DrawText(platform::TextLayout&, TPointF, TAlphaColor, float) override {}
  TRectF AlignToPixel(const TRectF& r) const override {
    auto snap = [this](float v) { return std::round(v * scale_) / scale_; };
    return {snap(r.Left), snap(r.Top), snap(r.Right), snap(r.Bottom)};
  }

private:
  float scale_;
};

// An object whose every trigger state is on.
class AlwaysOn : public TTreeObject {
public:
  AlwaysOn() : TTreeObject(nullptr) {}
  bool GetTriggerState(const std::string&) const override { return true; }
};

// Bitmaps above this many pixels are left undecoded here, to keep each run fast; the limits of
// TFixedBitmapItem itself are larger.
inline constexpr uint64_t kFuzzDecodePixels = uint64_t{1} << 22;

inline void UseStyleTree(TTreeObject& o) {
  if (auto* image = dynamic_cast<TImage*>(&o)) {
    TFixedMultiResBitmap* bitmaps = image->MultiResBitmap();
    for (int i = 0; i < bitmaps->Count(); ++i) {
      TFixedBitmapItem* item = bitmaps->Items(i);
      if (!item->IsEmpty() &&
          uint64_t{item->PixelWidth()} * item->PixelHeight() <= kFuzzDecodePixels)
        if (const platform::Bitmap* b = item->Bitmap())
          if (b->Pixels.size() != static_cast<size_t>(b->Width) * b->Height) std::abort();
    }
  }
  if (auto* frame = dynamic_cast<TActiveStyleObject*>(&o)) {
    bool small = true;
    if (TImage* src = frame->Source())
      for (int i = 0; i < src->MultiResBitmap()->Count(); ++i) {
        TFixedBitmapItem* item = src->MultiResBitmap()->Items(i);
        if (uint64_t{item->PixelWidth()} * item->PixelHeight() > kFuzzDecodePixels) small = false;
      }
    if (small) {
      // Both link sets: as read, then with the element's trigger state announced as on.
      AlwaysOn on;
      for (int pass = 0; pass < 2; ++pass) {
        for (float scale : {1.0f, 1.25f, 2.0f}) {
          NullCanvas canvas(scale);
          frame->Paint(canvas, 1.0f);
        }
        frame->StartTriggerAnimation(&on, TriggerPropertyName(frame->ActiveTrigger()));
      }
    }
  }
  for (TTreeObject* child : std::vector<TTreeObject*>(o.Children()))
    UseStyleTree(*child);
}

inline void StylesOne(const uint8_t* data, size_t size) {
  RegisterAllClasses();
  const std::span<const uint8_t> bytes(data, size);
  try {
    if (std::unique_ptr<TTreeObject> style = styles::LoadStyleContainer(bytes))
      UseStyleTree(*style);
  } catch (const Exception&) {
  }
  TStyleBook book(nullptr);
  book.Styles()->Add()->SetResourcesBin({bytes.begin(), bytes.end()});
  try {
    book.FindStyleResource("editstyle");
  } catch (const Exception&) {
  }
  // A failed load answers as an empty item afterwards.
  book.FindStyleResource("editstyle");
}

} // namespace tvx::fuzz
