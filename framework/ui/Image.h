// TImage: a control that shows a multi-resolution bitmap. The bitmap is a collection of items,
// each a PNG meant for one display scale; the item that suits the scale of the surface is
// decoded on first use and drawn. The stored form is described in docs/multires-bitmap.md.
#pragma once

#include "Controls.h"
#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tvx {

// Picks the bitmap for display scale `scale` among `scales` (the scales of the non-empty
// bitmaps). The display scale is rounded to three decimals; a bitmap of that scale (within
// 0.0001) is taken; otherwise, between the neighbouring scales Lo < S < Hi, Hi is taken when S
// lies more than a fifth of the way from Lo to Hi, else Lo; below the smallest scale the
// smallest, above the largest the largest. Returns an index into `scales`, -1 when empty.
int ChooseBitmapScale(const std::vector<float>& scales, float scale);

// Largest PNG accepted for decoding, by the sizes in its header: a bitmap of more pixels (or
// with a side longer than kMaxBitmapSide) counts as empty and is never decoded.
inline constexpr uint32_t kMaxBitmapSide = 16384;
inline constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 26;

// Width and height from a PNG's header; false when the bytes do not start like a PNG.
bool ReadPngSize(std::span<const uint8_t> png, uint32_t& width, uint32_t& height);

// One bitmap of a multi-resolution bitmap: its scale and its PNG bytes.
class TFixedBitmapItem : public TCollectionItem {
  TVX_DECLARE_CLASS(TFixedBitmapItem)
public:
  explicit TFixedBitmapItem(TCollection* collection);
  ~TFixedBitmapItem() override;

  float Scale() const { return scale_; }
  void SetScale(float v);
  const std::vector<uint8_t>& Png() const { return png_; }
  void SetPng(std::vector<uint8_t> bytes);

  // Empty: no bytes, no readable PNG header, a zero size or a size beyond the limits.
  bool IsEmpty() const;
  // Pixel size from the PNG header (0 x 0 when empty).
  uint32_t PixelWidth() const;
  uint32_t PixelHeight() const;
  // The decoded bitmap, decoded by the platform on first request; nullptr when the item is
  // empty or its bytes do not decode. With `rows` > 0 the caller draws from the image's first
  // `rows` rows only: the bitmap may then be the image's top part, at least that high (a
  // style's frames lie in a strip of a much larger bitmap, and the first paint need not
  // decode the rest). A later request for more decodes the whole image.
  const platform::Bitmap* Bitmap(int rows = 0) const;
  // True while decoded pixels are held (Bitmap was asked and the bytes decoded); until then the
  // item holds its compressed bytes only.
  bool Decoded() const { return decoded_ != nullptr; }

  void Assign(const TPersistent& source) override;
  // "PNG": the bytes of the item's image.
  void DefineProperties(TFiler& filer) override;

private:
  float scale_ = 1;
  std::vector<uint8_t> png_;
  mutable std::unique_ptr<platform::Bitmap> decoded_;
  mutable bool decodeTried_ = false;
  mutable bool decodedWhole_ = false; // decoded_ holds every row, not only the top part
};

// The bitmaps of an image, one item per scale.
class TFixedMultiResBitmap : public TCollection {
  TVX_DECLARE_CLASS(TFixedMultiResBitmap)
public:
  explicit TFixedMultiResBitmap(TPersistent* owner);
  TFixedBitmapItem* Items(int index) const {
    return static_cast<TFixedBitmapItem*>(TCollection::Items(index));
  }
  TFixedBitmapItem* Add() { return static_cast<TFixedBitmapItem*>(TCollection::Add()); }
  // The non-empty item that suits display scale `scale` (ChooseBitmapScale); nullptr when all
  // items are empty.
  TFixedBitmapItem* ItemForScale(float scale) const;
  // Called when an item or the whole collection changed.
  std::function<void()> OnChange;

protected:
  void Update(TCollectionItem* item) override;
};

const TTypeInfo& FixedMultiResBitmapType();

// A control that draws the bitmap of its multi-resolution bitmap that suits the surface's scale,
// fitted into its bounds with its aspect ratio kept and centred. It stands in style trees as
// the holder of style bitmaps, found there by its StyleName.
class TImage : public TControl {
  TVX_DECLARE_CLASS(TImage)
public:
  explicit TImage(TComponent* owner);
  ~TImage() override;

  TFixedMultiResBitmap* MultiResBitmap() const { return bitmap_.get(); }
  void SetMultiResBitmap(TFixedMultiResBitmap* value);

  void Paint(platform::Canvas& canvas, float opacity) override;

private:
  std::unique_ptr<TFixedMultiResBitmap> bitmap_;
};

} // namespace tvx
