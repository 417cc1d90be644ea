// tvx-icongen: draws an icon from a small shape description and writes it as a Windows .ico
// file.
//
//   tvx-icongen <description.txt> <output.ico>
//
// The description is plain text, one statement a line; a line whose first character (after
// blanks) is '#' is a comment:
//
//   design 256                       the side of the square design space
//   image <size> <8|32|png>          one image of the icon, in file order
//   rect x0 y0 x1 y1 fill #AARRGGBB [to #AARRGGBB] [radius r] [min n] [max n]
//
// Shapes are painted in the order given, each over the previous ones. "to" makes the fill a
// vertical gradient from the top edge to the bottom edge; "radius" rounds the corners; "min" and
// "max" restrict a shape to images of at least or at most that many pixels across, so small
// images can leave out details that would only blur. Every image is drawn from the same shapes,
// scaled to its size, with 16 x 16 samples a pixel (4 x 4 for images above 64 pixels).
//
// Image kinds: "8" is a 256-colour bitmap with an AND mask (pixels at least half opaque are
// shown), "32" a bitmap with an alpha channel plus the AND mask, "png" a PNG with alpha.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgba {
  double R = 0, G = 0, B = 0, A = 0; // premultiplied while composing
};

struct Shape {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  double Radius = 0;
  uint32_t Top = 0, Bottom = 0; // ARGB at the top and the bottom edge
  int MinSize = 0, MaxSize = 1 << 30;
  int Line = 0;
};

enum class ImageKind { Indexed8, Bgra32, Png };

struct ImageSpec {
  int Size = 0;
  ImageKind Kind = ImageKind::Bgra32;
};

struct Description {
  double Design = 256;
  std::vector<ImageSpec> Images;
  std::vector<Shape> Shapes;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

uint32_t ParseColor(const std::string& s, const std::string& where) {
  if (s.size() != 9 || s[0] != '#') Fail(where, "colour must be #AARRGGBB, got '" + s + "'");
  uint32_t v = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) Fail(where, "bad hexadecimal digit in '" + s + "'");
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

double ParseNumber(const std::string& s, const std::string& where) {
  try {
    size_t used = 0;
    double v = std::stod(s, &used);
    if (used != s.size() || !std::isfinite(v)) throw std::invalid_argument(s);
    return v;
  } catch (const std::exception&) {
    Fail(where, "not a number: '" + s + "'");
  }
}

Description Parse(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Description d;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string where = path + ":" + std::to_string(lineNo);
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string t; words >> t;)
      w.push_back(t);
    if (w.empty()) continue;
    if (w[0] == "design") {
      if (w.size() != 2) Fail(where, "design takes one number");
      d.Design = ParseNumber(w[1], where);
      if (d.Design <= 0) Fail(where, "design size must be positive");
    } else if (w[0] == "image") {
      if (w.size() != 3) Fail(where, "image takes a size and a kind");
      ImageSpec img;
      img.Size = static_cast<int>(ParseNumber(w[1], where));
      if (img.Size < 1 || img.Size > 256) Fail(where, "image size must be 1 to 256");
      if (w[2] == "8")
        img.Kind = ImageKind::Indexed8;
      else if (w[2] == "32")
        img.Kind = ImageKind::Bgra32;
      else if (w[2] == "png")
        img.Kind = ImageKind::Png;
      else
        Fail(where, "image kind must be 8, 32 or png");
      d.Images.push_back(img);
    } else if (w[0] == "rect") {
      if (w.size() < 7 || w[5] != "fill") Fail(where, "rect x0 y0 x1 y1 fill #AARRGGBB ...");
      Shape s;
      s.Line = lineNo;
      s.X0 = ParseNumber(w[1], where);
      s.Y0 = ParseNumber(w[2], where);
      s.X1 = ParseNumber(w[3], where);
      s.Y1 = ParseNumber(w[4], where);
      if (s.X1 <= s.X0 || s.Y1 <= s.Y0) Fail(where, "empty rectangle");
      s.Top = s.Bottom = ParseColor(w[6], where);
      for (size_t i = 7; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) Fail(where, "'" + w[i] + "' needs a value");
        const std::string& key = w[i];
        const std::string& val = w[i + 1];
        if (key == "to")
          s.Bottom = ParseColor(val, where);
        else if (key == "radius")
          s.Radius = ParseNumber(val, where);
        else if (key == "min")
          s.MinSize = static_cast<int>(ParseNumber(val, where));
        else if (key == "max")
          s.MaxSize = static_cast<int>(ParseNumber(val, where));
        else
          Fail(where, "unknown option '" + key + "'");
      }
      s.Radius = std::clamp(s.Radius, 0.0, std::min(s.X1 - s.X0, s.Y1 - s.Y0) / 2);
      d.Shapes.push_back(s);
    } else {
      Fail(where, "unknown statement '" + w[0] + "'");
    }
  }
  if (d.Images.empty()) throw std::runtime_error(path + ": no image statements");
  return d;
}

bool Inside(const Shape& s, double x, double y) {
  if (x < s.X0 || x >= s.X1 || y < s.Y0 || y >= s.Y1) return false;
  if (s.Radius <= 0) return true;
  double cx = std::clamp(x, s.X0 + s.Radius, s.X1 - s.Radius);
  double cy = std::clamp(y, s.Y0 + s.Radius, s.Y1 - s.Radius);
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= s.Radius * s.Radius;
}

Rgba ColorAt(const Shape& s, double y) {
  double t = std::clamp((y - s.Y0) / (s.Y1 - s.Y0), 0.0, 1.0);
  auto ch = [&](int shift) {
    double a = (s.Top >> shift & 0xFF) / 255.0, b = (s.Bottom >> shift & 0xFF) / 255.0;
    return a + (b - a) * t;
  };
  Rgba c{ch(16), ch(8), ch(0), ch(24)};
  c.R *= c.A;
  c.G *= c.A;
  c.B *= c.A;
  return c;
}

// Straight (not premultiplied) 8-bit RGBA pixels, rows top to bottom.
struct Image {
  int Size = 0;
  std::vector<std::array<uint8_t, 4>> Px; // R, G, B, A
};

Image Render(const Description& d, int size) {
  Image img;
  img.Size = size;
  img.Px.resize(static_cast<size_t>(size) * size);
  const int n = size > 64 ? 4 : 16;
  const double scale = d.Design / size;
  std::vector<const Shape*> shapes;
  for (const Shape& s : d.Shapes)
    if (size >= s.MinSize && size <= s.MaxSize) shapes.push_back(&s);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      Rgba sum;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          double x = (px + (sx + 0.5) / n) * scale, y = (py + (sy + 0.5) / n) * scale;
          Rgba c;
          for (const Shape* s : shapes) {
            if (!Inside(*s, x, y)) continue;
            Rgba src = ColorAt(*s, y);
            double k = 1 - src.A;
            c = {src.R + c.R * k, src.G + c.G * k, src.B + c.B * k, src.A + c.A * k};
          }
          sum.R += c.R;
          sum.G += c.G;
          sum.B += c.B;
          sum.A += c.A;
        }
      double inv = 1.0 / (n * n);
      double a = sum.A * inv;
      auto& out = img.Px[static_cast<size_t>(py) * size + px];
      auto to8 = [](double v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      };
      out[3] = to8(a);
      if (out[3] == 0) {
        out = {0, 0, 0, 0};
      } else {
        out[0] = to8(sum.R * inv / a);
        out[1] = to8(sum.G * inv / a);
        out[2] = to8(sum.B * inv / a);
      }
    }
  return img;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8 & 0xFF);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put32BE(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(v >> shift & 0xFF);
}

// The AND mask: one bit a pixel, set where the pixel is transparent; rows bottom to top, each
// padded to 32 bits.
void PutMask(std::vector<uint8_t>& b, const Image& img, uint8_t threshold) {
  const int stride = (img.Size + 31) / 32 * 4;
  for (int y = img.Size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < img.Size; ++x)
      if (img.Px[static_cast<size_t>(y) * img.Size + x][3] < threshold)
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
}

void PutInfoHeader(std::vector<uint8_t>& b, int size, int bits, uint32_t imageBytes) {
  Put32(b, 40);
  Put32(b, size);
  Put32(b, size * 2); // colour bitmap and mask, stacked
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0); // BI_RGB
  Put32(b, imageBytes);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
}

std::vector<uint8_t> EncodeBgra32(const Image& img) {
  std::vector<uint8_t> b;
  const int maskStride = (img.Size + 31) / 32 * 4;
  PutInfoHeader(b, img.Size, 32, (img.Size * 4 + maskStride) * img.Size);
  for (int y = img.Size - 1; y >= 0; --y)
    for (int x = 0; x < img.Size; ++x) {
      const auto& p = img.Px[static_cast<size_t>(y) * img.Size + x];
      b.insert(b.end(), {p[2], p[1], p[0], p[3]});
    }
  PutMask(b, img, 1);
  return b;
}

using Rgb = std::array<uint8_t, 3>;

// A palette of at most 256 colours for the opaque pixels: the colours themselves when they fit,
// else the most frequent ones, every other colour mapped to its nearest entry. Entry 0 is
// black, the colour under the transparent pixels.
std::vector<uint8_t> EncodeIndexed8(const Image& img) {
  std::map<Rgb, int> counts;
  for (const auto& p : img.Px)
    if (p[3] >= 128) ++counts[{p[0], p[1], p[2]}];
  std::vector<std::pair<int, Rgb>> byCount;
  for (const auto& [c, k] : counts)
    byCount.push_back({k, c});
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Rgb> palette{{0, 0, 0}};
  for (const auto& [k, c] : byCount) {
    if (palette.size() == 256) break;
    if (c != Rgb{0, 0, 0}) palette.push_back(c);
  }
  auto nearest = [&](const Rgb& c) {
    int best = 0;
    long bestDist = -1;
    for (size_t i = 0; i < palette.size(); ++i) {
      long dist = 0;
      for (int k = 0; k < 3; ++k) {
        long d = static_cast<long>(c[k]) - palette[i][k];
        dist += d * d;
      }
      if (bestDist < 0 || dist < bestDist) {
        bestDist = dist;
        best = static_cast<int>(i);
      }
      if (dist == 0) break;
    }
    return static_cast<uint8_t>(best);
  };
  std::map<Rgb, uint8_t> index;
  for (const auto& [c, k] : counts)
    index[c] = nearest(c);

  std::vector<uint8_t> b;
  const int stride = (img.Size + 3) / 4 * 4;
  const int maskStride = (img.Size + 31) / 32 * 4;
  PutInfoHeader(b, img.Size, 8, (stride + maskStride) * img.Size);
  for (int i = 0; i < 256; ++i) {
    Rgb c = i < static_cast<int>(palette.size()) ? palette[i] : Rgb{0, 0, 0};
    b.insert(b.end(), {c[2], c[1], c[0], 0});
  }
  for (int y = img.Size - 1; y >= 0; --y) {
    for (int x = 0; x < img.Size; ++x) {
      const auto& p = img.Px[static_cast<size_t>(y) * img.Size + x];
      b.push_back(p[3] >= 128 ? index[{p[0], p[1], p[2]}] : 0);
    }
    for (int x = img.Size; x < stride; ++x)
      b.push_back(0);
  }
  PutMask(b, img, 128);
  return b;
}

void PutChunk(std::vector<uint8_t>& b, const char* type, const std::vector<uint8_t>& data) {
  Put32BE(b, static_cast<uint32_t>(data.size()));
  size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, b.data() + start, static_cast<uInt>(b.size() - start));
  Put32BE(b, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> EncodePng(const Image& img) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(img.Size) * (img.Size * 4 + 1));
  for (int y = 0; y < img.Size; ++y) {
    raw.push_back(2); // filter "Up": rows of the same colour become runs of zeros
    for (int x = 0; x < img.Size; ++x)
      for (int k = 0; k < 4; ++k) {
        uint8_t v = img.Px[static_cast<size_t>(y) * img.Size + x][k];
        uint8_t up = y > 0 ? img.Px[static_cast<size_t>(y - 1) * img.Size + x][k] : 0;
        raw.push_back(static_cast<uint8_t>(v - up));
      }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib compression failed");
  packed.resize(packedSize);

  std::vector<uint8_t> b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32BE(ihdr, img.Size);
  Put32BE(ihdr, img.Size);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
  PutChunk(b, "IHDR", ihdr);
  PutChunk(b, "IDAT", packed);
  PutChunk(b, "IEND", {});
  return b;
}

std::vector<uint8_t> BuildIco(const Description& d) {
  std::vector<std::vector<uint8_t>> images;
  for (const ImageSpec& entry : d.Images) {
    Image img = Render(d, entry.Size);
    switch (entry.Kind) {
    case ImageKind::Indexed8:
      images.push_back(EncodeIndexed8(img));
      break;
    case ImageKind::Bgra32:
      images.push_back(EncodeBgra32(img));
      break;
    case ImageKind::Png:
      images.push_back(EncodePng(img));
      break;
    }
  }
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, 1); // icon
  Put16(b, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const ImageSpec& entry = d.Images[i];
    b.push_back(entry.Size == 256 ? 0 : static_cast<uint8_t>(entry.Size));
    b.push_back(entry.Size == 256 ? 0 : static_cast<uint8_t>(entry.Size));
    b.push_back(0); // colour count: 0 for 256 colours and more
    b.push_back(0);
    Put16(b, 1);
    Put16(b, entry.Kind == ImageKind::Indexed8 ? 8 : 32);
    Put32(b, static_cast<uint32_t>(images[i].size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& img : images)
    b.insert(b.end(), img.begin(), img.end());
  return b;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tvx-icongen <description.txt> <output.ico>\n");
    return 2;
  }
  try {
    Description d = Parse(argv[1]);
    std::vector<uint8_t> ico = BuildIco(d);
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(ico.data()),
                static_cast<std::streamsize>(ico.size()));
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0)
      throw std::runtime_error("cannot write " + std::string(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvx-icongen: %s\n", e.what());
    return 1;
  }
  return 0;
}
