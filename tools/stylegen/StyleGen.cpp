// tvx-stylegen: draws the bitmaps of the framework's default styles from a readable
// description and writes them as PNG files.
//
//   tvx-stylegen DESCRIPTION OUTDIR
//
// The description is line-oriented; a word starting with '#' that is no colour starts a comment.
// Lengths in "stroke", "radius" and "accent" are logical pixels (multiplied by each bitmap's
// scale); regions are in pixels of the bitmap of the stated scale, given as left top right bottom.
//
//   bitmap FILE SCALE WIDTH HEIGHT       one transparent PNG of that size, named FILE
//   frame NAME                           a frame drawn into the regions listed in it
//     stroke #AARRGGBB WIDTH             its line, inside the region
//     radius R                           corner rounding (0: square)
//     fill #AARRGGBB                     the inside (default: transparent)
//     accent bottom #AARRGGBB WIDTH      a thicker line along the bottom edge
//     region SCALE LEFT TOP RIGHT BOTTOM where the frame stands in the bitmap of that scale
//   end
//
// A failure prints "tvx-stylegen: FILE:LINE: message" and exits with 1.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Color {
  double a = 0, r = 0, g = 0, b = 0;
};

struct Region {
  double scale;
  double left, top, right, bottom;
};

struct Frame {
  std::string name;
  Color stroke;
  double strokeWidth = 1;
  double radius = 0;
  Color fill;
  bool accent = false;
  Color accentColor;
  double accentWidth = 0;
  std::vector<Region> regions;
};

struct BitmapSpec {
  std::string file;
  double scale;
  int width, height;
};

struct Description {
  std::vector<BitmapSpec> bitmaps;
  std::vector<Frame> frames;
};

Color ParseColor(const std::string& text) {
  if (text.size() != 9 || text[0] != '#') throw Failure("colour expected as #AARRGGBB: " + text);
  uint32_t v = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      throw Failure("colour expected as #AARRGGBB: " + text);
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return {(v >> 24) / 255.0, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
          (v & 0xFF) / 255.0};
}

double ParseNumber(std::istringstream& in, const char* what) {
  double v;
  if (!(in >> v) || !std::isfinite(v)) throw Failure(std::string(what) + " expected");
  return v;
}

void ExpectEnd(std::istringstream& in) {
  std::string rest;
  if (in >> rest) throw Failure("unexpected text: " + rest);
}

Description Parse(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) throw Failure("cannot open " + path.string());
  Description d;
  Frame* frame = nullptr;
  std::string line;
  int lineNo = 0;
  while (std::getline(file, line)) {
    ++lineNo;
    try {
      // A comment runs from a word that starts with '#' and is not a colour to the line's end.
      {
        std::istringstream words(line);
        std::string kept, w;
        while (words >> w) {
          const bool colour = w.size() == 9 && w[0] == '#' &&
                              w.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
          if (w[0] == '#' && !colour) break;
          kept += w + ' ';
        }
        line = kept;
      }
      std::istringstream in(line);
      std::string word;
      if (!(in >> word)) continue;
      if (word == "bitmap") {
        if (frame) throw Failure("'bitmap' inside a frame");
        BitmapSpec b;
        if (!(in >> b.file)) throw Failure("file name expected");
        b.scale = ParseNumber(in, "scale");
        b.width = static_cast<int>(ParseNumber(in, "width"));
        b.height = static_cast<int>(ParseNumber(in, "height"));
        ExpectEnd(in);
        if (b.scale <= 0 || b.width <= 0 || b.height <= 0 || b.width > 16384 || b.height > 16384)
          throw Failure("bitmap scale and size must be positive (sides up to 16384)");
        d.bitmaps.push_back(b);
      } else if (word == "frame") {
        if (frame) throw Failure("'frame' inside a frame");
        d.frames.emplace_back();
        frame = &d.frames.back();
        if (!(in >> frame->name)) throw Failure("frame name expected");
        ExpectEnd(in);
      } else if (word == "end") {
        if (!frame) throw Failure("'end' without a frame");
        if (frame->regions.empty()) throw Failure("frame " + frame->name + " has no region");
        frame = nullptr;
      } else if (!frame) {
        throw Failure("unknown keyword " + word);
      } else if (word == "stroke") {
        std::string c;
        in >> c;
        frame->stroke = ParseColor(c);
        frame->strokeWidth = ParseNumber(in, "stroke width");
        ExpectEnd(in);
      } else if (word == "radius") {
        frame->radius = ParseNumber(in, "radius");
        ExpectEnd(in);
      } else if (word == "fill") {
        std::string c;
        in >> c;
        frame->fill = ParseColor(c);
        ExpectEnd(in);
      } else if (word == "accent") {
        std::string edge, c;
        in >> edge >> c;
        if (edge != "bottom") throw Failure("only a bottom accent is supported");
        frame->accent = true;
        frame->accentColor = ParseColor(c);
        frame->accentWidth = ParseNumber(in, "accent width");
        ExpectEnd(in);
      } else if (word == "region") {
        Region r;
        r.scale = ParseNumber(in, "scale");
        r.left = ParseNumber(in, "left");
        r.top = ParseNumber(in, "top");
        r.right = ParseNumber(in, "right");
        r.bottom = ParseNumber(in, "bottom");
        ExpectEnd(in);
        if (r.right <= r.left || r.bottom <= r.top) throw Failure("empty region");
        frame->regions.push_back(r);
      } else {
        throw Failure("unknown keyword " + word);
      }
    } catch (const Failure& f) {
      throw Failure(path.string() + ":" + std::to_string(lineNo) + ": " + f.what());
    }
  }
  if (frame) throw Failure(path.string() + ": frame " + frame->name + " is not closed");
  if (d.bitmaps.empty()) throw Failure(path.string() + ": no bitmap described");
  return d;
}

void SetColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void RoundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
  r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
  if (r <= 0) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Line widths are whole device pixels so that straight edges stay crisp at every scale.
double Pixels(double logical, double scale) {
  return std::max(1.0, std::round(logical * scale));
}

void DrawFrame(cairo_t* cr, const Frame& f, const Region& r, double scale) {
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
  const double w = Pixels(f.strokeWidth, scale);
  const double radius = f.radius * scale;
  if (f.fill.a > 0) {
    RoundedRect(cr, r.left, r.top, r.right, r.bottom, radius);
    SetColor(cr, f.fill);
    cairo_fill(cr);
  }
  // The line lies inside the region: its path runs half a line width in from the edges.
  RoundedRect(cr, r.left + w / 2, r.top + w / 2, r.right - w / 2, r.bottom - w / 2,
              std::max(0.0, radius - w / 2));
  cairo_set_line_width(cr, w);
  SetColor(cr, f.stroke);
  cairo_stroke(cr);
  if (f.accent) {
    const double a = Pixels(f.accentWidth, scale);
    // Between the rounded corners, so the corners keep their shape.
    const double inset = std::max(radius, w);
    cairo_rectangle(cr, r.left + inset, r.bottom - a, (r.right - r.left) - 2 * inset, a);
    SetColor(cr, f.accentColor);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void Render(const Description& d, const std::filesystem::path& outDir) {
  std::filesystem::create_directories(outDir);
  for (const BitmapSpec& b : d.bitmaps) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Frame& f : d.frames)
      for (const Region& r : f.regions)
        if (std::fabs(r.scale - b.scale) < 0.0001) {
          if (r.right > b.width || r.bottom > b.height || r.left < 0 || r.top < 0)
            throw Failure("frame " + f.name + ": region outside the bitmap " + b.file);
          DrawFrame(cr, f, r, b.scale);
        }
    cairo_destroy(cr);
    const std::string out = (outDir / b.file).string();
    const cairo_status_t status = cairo_surface_write_to_png(surface, out.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
      throw Failure("cannot write " + out + ": " + cairo_status_to_string(status));
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tvx-stylegen DESCRIPTION OUTDIR\n";
    return 2;
  }
  try {
    Render(Parse(argv[1]), argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "tvx-stylegen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
