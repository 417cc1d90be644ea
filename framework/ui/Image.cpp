/*
 * Picks, validates, decodes and draws one PNG out of a set made for different display scales.
 * Painting asks the collection for an item, which gathers the non-empty items and lets
 * ChooseBitmapScale select among their scales. The chosen item then decodes its bytes through the
 * platform and keeps the result. That cache lives in mutable members and is dropped whenever the
 * bytes are replaced. Item changes travel up through the collection's OnChange to a repaint of the
 * control.
 */
#include "Image.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tvx {

namespace {
// One tolerance serves two purposes: matching a bitmap to the display scale, and deciding whether
// an item's Scale differs enough from 1 to be stored.
constexpr double kScaleEpsilon = 0.0001;
} // namespace

// With scales {1, 1.5, 2} the switch point between the first two is 1 + 0.5 / 5 = 1.1. A display
// scale of 1.05 therefore gives index 0, 1.2 gives index 1, and 3 gives index 2.
int ChooseBitmapScale(const std::vector<float>& scales, float scale) {
  if (scales.empty()) return -1;
  double s = std::round(static_cast<double>(scale) * 1000.0) / 1000.0;
  // A NaN would fail every comparison below, so a non-finite display scale is treated as 1.
  if (!std::isfinite(s)) s = 1.0;
  for (size_t i = 0; i < scales.size(); ++i)
    if (std::fabs(static_cast<double>(scales[i]) - s) < kScaleEpsilon) return static_cast<int>(i);

  // Indexes sorted by scale, equal scales in stored order. Non-finite scales sort last and are
  // never taken while a finite one exists.
  std::vector<int> order(scales.size());
  std::iota(order.begin(), order.end(), 0);
  // Mapping NaN and both infinities to one large key keeps the comparison a valid ordering, which
  // stable_sort requires and raw NaN values would break.
  auto key = [&](int i) {
    const double v = scales[static_cast<size_t>(i)];
    return std::isfinite(v) ? v : INFINITY;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });

  // If no scale is finite, the front key is infinite and the first stored bitmap is returned here.
  if (s <= key(order.front())) return order.front();
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const double lo = key(order[k]);
    const double hi = key(order[k + 1]);
    // The finite check on hi keeps the threshold from becoming infinite when the next entry is a
    // non-finite scale.
    if (lo < s && s < hi && std::isfinite(hi))
      return s > lo + (hi - lo) / 5.0 ? order[k + 1] : order[k];
  }
  // Reached when s lies above the largest finite scale. Walking backwards skips the non-finite
  // entries at the end, and among equal largest scales the last stored one wins.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (std::isfinite(key(*it))) return *it;
  return order.front();
}

bool ReadPngSize(std::span<const uint8_t> png, uint32_t& width, uint32_t& height) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Cleared before the checks, so a caller sees 0 x 0 after a false return.
  width = height = 0;
  // Signature, then the first chunk: 4-byte length, "IHDR", width and height (big-endian).
  if (png.size() < 24 || !std::equal(kSignature, kSignature + 8, png.begin())) return false;
  if (png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R') return false;
  // Each byte is widened to 32 unsigned bits before shifting, so a high first byte cannot shift
  // into a sign bit. The bytes 00 00 01 00 give 256.
  auto be32 = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) |
           (uint32_t{png[at + 2]} << 8) | uint32_t{png[at + 3]};
  };
  width = be32(16);
  height = be32(20);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TFixedBitmapItem

// clang-format off
TVX_BEGIN_CLASS(TFixedBitmapItem, TCollectionItem)
  .NoFactory()
  .Float("Scale", &TFixedBitmapItem::Scale, &TFixedBitmapItem::SetScale, types::Single)
  .StoredIf([](const TFixedBitmapItem& i) { return std::fabs(i.Scale() - 1.0) >= kScaleEpsilon; });
TVX_END_CLASS;
// clang-format on

TFixedBitmapItem::TFixedBitmapItem(TCollection* collection) : TCollectionItem(collection) {}
TFixedBitmapItem::~TFixedBitmapItem() = default;

void TFixedBitmapItem::SetScale(float v) {
  if (v == scale_) return;
  scale_ = v;
  Changed();
}

// Replacing the bytes frees the decoded bitmap, so pointers obtained earlier from Bitmap() become
// invalid. Resetting decodeTried_ also gives new bytes a fresh attempt after a failed decode.
void TFixedBitmapItem::SetPng(std::vector<uint8_t> bytes) {
  png_ = std::move(bytes);
  decoded_.reset();
  decodeTried_ = false;
  decodedWhole_ = false;
  Changed();
}

uint32_t TFixedBitmapItem::PixelWidth() const {
  uint32_t w, h;
  return !IsEmpty() && ReadPngSize(png_, w, h) ? w : 0;
}

uint32_t TFixedBitmapItem::PixelHeight() const {
  uint32_t w, h;
  return !IsEmpty() && ReadPngSize(png_, w, h) ? h : 0;
}

// Both limits apply: 8192 x 8192 is exactly 2^26 pixels and passes, while 16384 x 8192 has
// permitted sides but too many pixels. The header is parsed anew on each call.
bool TFixedBitmapItem::IsEmpty() const {
  uint32_t w, h;
  if (!ReadPngSize(png_, w, h)) return true;
  if (w == 0 || h == 0 || w > kMaxBitmapSide || h > kMaxBitmapSide) return true;
  return uint64_t{w} * h > kMaxBitmapPixels;
}

// The item owns the result, and a later request for more rows may replace it. If 100 rows of a
// 1000-row image are held, a request for 50 reuses them and one for 200 decodes the whole image. A
// failed decode is remembered as null and not repeated until the bytes change.
const platform::Bitmap* TFixedBitmapItem::Bitmap(int rows) const {
  if (decodeTried_ && decoded_ && (rows > 0 ? decoded_->Height < rows : !decodedWhole_)) {
    // More than the part decoded so far: the whole image this time.
    decodeTried_ = false;
    decoded_.reset();
    rows = 0;
  }
  if (!decodeTried_) {
    decodeTried_ = true;
    uint32_t w = 0, h = 0;
    if (!IsEmpty() && ReadPngSize(png_, w, h)) {
      if (rows <= 0 || static_cast<uint32_t>(rows) >= h) rows = 0;
      decoded_ = platform::GetPlatform().DecodeImage(png_, rows);
      // The decoder's result must agree with the PNG header and hold exactly Width x Height
      // pixels; otherwise it is discarded, so callers can rely on those dimensions.
      if (decoded_ &&
          (decoded_->IsEmpty() || static_cast<uint32_t>(decoded_->Width) != w ||
           static_cast<uint32_t>(decoded_->Height) > h ||
           (rows > 0 ? decoded_->Height < rows : static_cast<uint32_t>(decoded_->Height) != h) ||
           decoded_->Pixels.size() != static_cast<size_t>(decoded_->Width) * decoded_->Height))
        decoded_.reset();
      // Compared by height because the decoder may return the full image even when fewer rows were
      // requested.
      decodedWhole_ = decoded_ && static_cast<uint32_t>(decoded_->Height) == h;
    }
  }
  return decoded_.get();
}

void TFixedBitmapItem::Assign(const TPersistent& source) {
  auto* s = dynamic_cast<const TFixedBitmapItem*>(&source);
  if (!s) AssignError(&source);
  // Written directly because SetPng notifies afterwards, so one notice covers both scale and
  // bytes.
  scale_ = s->scale_;
  SetPng(s->png_);
}

void TFixedBitmapItem::DefineProperties(TFiler& filer) {
  TCollectionItem::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "PNG", [this](std::vector<uint8_t>&& bytes) { SetPng(std::move(bytes)); },
      [this](std::vector<uint8_t>& out) { out = png_; }, !png_.empty());
}

// ---------------------------------------------------------------------------------------------
// TFixedMultiResBitmap

// clang-format off
TVX_BEGIN_CLASS(TFixedMultiResBitmap, TCollection)
  .NoFactory();
TVX_END_CLASS;
// clang-format on

TFixedMultiResBitmap::TFixedMultiResBitmap(TPersistent* owner)
    : TCollection(owner, TFixedBitmapItem::StaticClass(),
                  [](TCollection& c) { return std::make_unique<TFixedBitmapItem>(&c); }) {}

// The two vectors grow in step, so the index chosen among the non-empty scales leads back to the
// right item even when empty ones were skipped.
TFixedBitmapItem* TFixedMultiResBitmap::ItemForScale(float scale) const {
  std::vector<float> scales;
  std::vector<TFixedBitmapItem*> items;
  for (int i = 0; i < Count(); ++i) {
    TFixedBitmapItem* item = Items(i);
    if (item->IsEmpty()) continue;
    scales.push_back(item->Scale());
    items.push_back(item);
  }
  const int k = ChooseBitmapScale(scales, scale);
  return k < 0 ? nullptr : items[static_cast<size_t>(k)];
}

void TFixedMultiResBitmap::Update(TCollectionItem* item) {
  if (OnChange) OnChange();
}

const TTypeInfo& FixedMultiResBitmapType() {
  return TVX_CLASS_TYPE(TFixedMultiResBitmap);
}

// ---------------------------------------------------------------------------------------------
// TImage

// clang-format off
TVX_BEGIN_CLASS(TImage, TControl)
  .Obj("MultiResBitmap", &TImage::MultiResBitmap, &TImage::SetMultiResBitmap,
      FixedMultiResBitmapType());
TVX_END_CLASS;
// clang-format on

TImage::TImage(TComponent* owner)
    : TControl(owner), bitmap_(std::make_unique<TFixedMultiResBitmap>(this)) {
  bitmap_->OnChange = [this] { Repaint(); };
}

TImage::~TImage() {
  // Detached first so that no change notice raised while the collection is being destroyed can
  // call Repaint on a partly destroyed control.
  bitmap_->OnChange = nullptr;
}

void TImage::SetMultiResBitmap(TFixedMultiResBitmap* value) {
  if (value) bitmap_->Assign(*value);
}

// The smaller of the two ratios makes the whole bitmap fit. A 200 x 100 bitmap in a 100 x 100
// control gets k = 0.5 and is drawn 100 x 50 at (0, 25).
void TImage::Paint(platform::Canvas& canvas, float opacity) {
  TFixedBitmapItem* item = bitmap_->ItemForScale(canvas.Scale());
  const platform::Bitmap* bmp = item ? item->Bitmap() : nullptr;
  if (!bmp || Width() <= 0 || Height() <= 0) return;
  const float bw = static_cast<float>(bmp->Width), bh = static_cast<float>(bmp->Height);
  const float k = std::min(Width() / bw, Height() / bh);
  const float w = bw * k, h = bh * k;
  const TRectF dst = TRectF::FromXYWH((Width() - w) / 2, (Height() - h) / 2, w, h);
  canvas.DrawBitmap(*bmp, {0, 0, bw, bh}, canvas.AlignToPixel(dst), opacity, true);
}

} // namespace tvx
