#include "Platform.h"

#include "rtl/Exceptions.h"

#include <algorithm>
#include <cmath>

namespace tvx::platform {

bool ActsOnInput(Event::Type type) {
  using T = Event::Type;
  switch (type) {
  case T::KeyDown:
  case T::KeyUp:
  case T::Text:
  case T::Composition:
  case T::MouseDown:
  case T::MouseMove:
  case T::MouseUp:
  case T::TouchDown:
  case T::TouchMove:
  case T::TouchUp:
  case T::Gesture:
    return true;
  default:
    return false;
  }
}

namespace {
std::unique_ptr<Platform>& Current() {
  static std::unique_ptr<Platform> p;
  return p;
}
} // namespace

std::unique_ptr<FileWatch> Platform::WatchFiles(std::function<void()>) {
  throw Exception("This platform cannot watch files");
}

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

namespace {

// The points of a shape walked clockwise from the top side: for side i its start and end, and
// the sharp corner that follows it (between side i and side i + 1), with whether that corner is
// rounded. Sides in this order: top, right, bottom, left.
struct ShapeWalk {
  TPointF Start[4], End[4], Corner[4];
  bool Rounded[4] = {};
  bool Valid = false;
};

constexpr uint32_t kSideBits[4] = {rsTop, rsRight, rsBottom, rsLeft};

ShapeWalk Walk(const RectShape& shape) {
  ShapeWalk w;
  const TRectF& r = shape.Rect;
  if (!std::isfinite(r.Left) || !std::isfinite(r.Top) || !std::isfinite(r.Right) ||
      !std::isfinite(r.Bottom) || r.Width() < 0 || r.Height() < 0)
    return w;
  w.Valid = true;
  float rx = std::isfinite(shape.XRadius) ? std::clamp(shape.XRadius, 0.0f, r.Width() / 2) : 0;
  float ry = std::isfinite(shape.YRadius) ? std::clamp(shape.YRadius, 0.0f, r.Height() / 2) : 0;
  const bool round = rx > 0 && ry > 0;
  // The corner after each side: top-right, bottom-right, bottom-left, top-left.
  const uint32_t cornerBits[4] = {rcTopRight, rcBottomRight, rcBottomLeft, rcTopLeft};
  float cx[4], cy[4];
  for (int i = 0; i < 4; ++i) {
    w.Rounded[i] = round && (shape.Corners & cornerBits[i]);
    cx[i] = w.Rounded[i] ? rx : 0;
    cy[i] = w.Rounded[i] ? ry : 0;
  }
  const float l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
  w.Corner[0] = {rt, t};
  w.Corner[1] = {rt, b};
  w.Corner[2] = {l, b};
  w.Corner[3] = {l, t};
  w.Start[0] = {l + cx[3], t};
  w.End[0] = {rt - cx[0], t};
  w.Start[1] = {rt, t + cy[0]};
  w.End[1] = {rt, b - cy[1]};
  w.Start[2] = {rt - cx[1], b};
  w.End[2] = {l + cx[2], b};
  w.Start[3] = {l, b - cy[2]};
  w.End[3] = {l, t + cy[3]};
  return w;
}

void AddCorner(Path& path, const ShapeWalk& w, int i) {
  if (!w.Rounded[i]) return;
  // A quarter ellipse as one cubic: the control points lie towards the sharp corner, at the
  // usual 0.5523 of the way.
  constexpr float k = 0.55228475f;
  const TPointF a = w.End[i], c = w.Corner[i], b = w.Start[(i + 1) % 4];
  PathStep step;
  step.Op = PathStep::Kind::Curve;
  step.P[0] = {a.X + (c.X - a.X) * k, a.Y + (c.Y - a.Y) * k};
  step.P[1] = {b.X + (c.X - b.X) * k, b.Y + (c.Y - b.Y) * k};
  step.P[2] = b;
  path.push_back(step);
}

void Add(Path& path, PathStep::Kind op, TPointF p = {}) {
  PathStep step;
  step.Op = op;
  step.P[0] = p;
  path.push_back(step);
}

} // namespace

Path ShapeOutline(const RectShape& shape) {
  Path path;
  ShapeWalk w = Walk(shape);
  if (!w.Valid) return path;
  Add(path, PathStep::Kind::Move, w.Start[0]);
  for (int i = 0; i < 4; ++i) {
    Add(path, PathStep::Kind::Line, w.End[i]);
    AddCorner(path, w, i);
  }
  Add(path, PathStep::Kind::Close);
  return path;
}

Path ShapeFrame(const RectShape& shape) {
  const uint32_t sides = shape.Sides & kAllSides;
  if (sides == kAllSides) return ShapeOutline(shape);
  Path path;
  ShapeWalk w = Walk(shape);
  if (!w.Valid || sides == 0) return path;
  // Start at a drawn side whose predecessor is not drawn, so each run of sides is one figure.
  int first = 0;
  for (int i = 0; i < 4; ++i)
    if ((sides & kSideBits[i]) && !(sides & kSideBits[(i + 3) % 4])) first = i;
  bool open = false;
  for (int k = 0; k < 4; ++k) {
    const int i = (first + k) % 4;
    if (!(sides & kSideBits[i])) {
      open = false;
      continue;
    }
    if (!open) Add(path, PathStep::Kind::Move, w.Start[i]);
    open = true;
    Add(path, PathStep::Kind::Line, w.End[i]);
    if (sides & kSideBits[(i + 1) % 4]) AddCorner(path, w, i);
  }
  return path;
}

void Window::SetIconImage(std::span<const uint8_t> png) {
  if (std::unique_ptr<Bitmap> image = GetPlatform().DecodeImage(png)) SetIcon(*image);
}

} // namespace tvx::platform
