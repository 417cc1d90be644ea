// tvx-baseline: the smallest program that does what the start-up, memory, idle and keystroke
// benchmarks look at, with the same libraries and the same way of drawing as Tolvanex: SDL2
// with its software framebuffer (no OpenGL), Cairo into an off-screen image that is copied to
// the window surface, Pango with fontconfig for the text and the caret position.
//
// It opens a 502 x 306 window at (690, 390), paints the form's background and the field's light
// grey rectangle (0xE0E0E0, the colour the benchmarks wait for at client (237, 132)) and a
// one-pixel caret whose place Pango computes from the typed text. Typed characters are added,
// BackSpace removes the last one, and the window paints again only what changed. As in
// Tolvanex, the field takes the focus with Tab; while it has it and the window has the keyboard
// focus, the caret blinks every 500 ms (the wait for the next event times out at the next
// toggle; no timer thread), and a key shows it again. There is no style
// engine, no stream reading and no clipboard: it is the floor that the real program is
// measured against.
//
// Built twice. tvx-baseline makes its Pango context and lays out its (empty) text before the
// first frame, as a program that draws text in its first frame must. tvx-baseline-nofont
// (TVX_BASELINE_NO_FONT) draws the same first frame, which holds no text, without touching
// Pango or fontconfig: its text layout is made when the first character is typed. It is the
// floor for start-up, since Form1's first frame draws no text either.
#include <SDL.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kWidth = 502, kHeight = 306;
constexpr int kLeft = 690, kTop = 390;
// The field and its grey rectangle in client pixels (scale 1).
constexpr int kFieldX = 160, kFieldY = 112, kFieldW = 154, kFieldH = 40;
constexpr double kTextX = kFieldX + 6;

struct App {
  SDL_Window* window = nullptr;
  cairo_surface_t* buffer = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr; // nullptr until the text needs it (see MakeLayout)
  std::string text;
  int caretX = static_cast<int>(kTextX);
  bool windowFocused = false;
  bool fieldFocused = false;
  bool focused = false; // both
  bool caretOn = false;
  Uint64 nextToggle = 0;
};

constexpr Uint64 kBlinkMs = 500;

#ifdef TVX_BASELINE_NO_FONT
constexpr const char* kTitle = "Baseline, no font";
#else
constexpr const char* kTitle = "Baseline";
#endif

void MakeLayout(App& app) {
  if (app.layout) return;
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  app.context = pango_font_map_create_context(fontMap);
  app.layout = pango_layout_new(app.context);
  PangoFontDescription* font = pango_font_description_from_string("sans-serif 9");
  pango_layout_set_font_description(app.layout, font);
  pango_font_description_free(font);
}

int CaretX(App& app) {
  // No text needs no layout: the caret stands at the text's start.
  if (app.text.empty() && !app.layout) return static_cast<int>(kTextX);
  MakeLayout(app);
  pango_layout_set_text(app.layout, app.text.c_str(), static_cast<int>(app.text.size()));
  PangoRectangle strong;
  pango_layout_get_cursor_pos(app.layout, static_cast<int>(app.text.size()), &strong, nullptr);
  return static_cast<int>(kTextX + strong.x / PANGO_SCALE);
}

// Paints the client rectangle (x, y, w, h) into the buffer and copies it to the window.
void Paint(App& app, int x, int y, int w, int h) {
  cairo_t* cr = cairo_create(app.buffer);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0);
  cairo_paint(cr);
  // The text lies under the rectangle, as in the real program.
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (app.layout) {
    cairo_move_to(cr, kTextX, kFieldY + 10);
    pango_cairo_show_layout(cr, app.layout);
  }
  cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xE0 / 255.0, 0xE0 / 255.0);
  cairo_rectangle(cr, kFieldX, kFieldY, kFieldW, kFieldH);
  cairo_fill(cr);
  if (app.caretOn) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, app.caretX, kFieldY + 8, 1, kFieldH - 16);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(app.buffer);

  SDL_Surface* surface = SDL_GetWindowSurface(app.window);
  if (!surface) return;
  SDL_LockSurface(surface);
  const unsigned char* src = cairo_image_surface_get_data(app.buffer);
  const int srcStride = cairo_image_surface_get_stride(app.buffer);
  auto* dst = static_cast<unsigned char*>(surface->pixels);
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min({x + w, kWidth, surface->w}), y1 = std::min({y + h, kHeight, surface->h});
  for (int row = y0; row < y1; ++row)
    std::copy_n(src + row * srcStride + x0 * 4, (x1 - x0) * 4, dst + row * surface->pitch + x0 * 4);
  SDL_UnlockSurface(surface);
  SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
  SDL_UpdateWindowSurfaceRects(app.window, &r, 1);
}

void PaintCaret(App& app) {
  Paint(app, app.caretX, kFieldY, 1, kFieldH);
}

void ShowCaret(App& app, bool on) {
  app.caretOn = on;
  app.nextToggle = SDL_GetTicks64() + kBlinkMs;
}

void MoveCaret(App& app) {
  const int old = app.caretX;
  app.caretX = CaretX(app);
  ShowCaret(app, app.focused);
  const int lo = std::min(old, app.caretX), hi = std::max(old, app.caretX) + 1;
  Paint(app, lo, kFieldY, hi - lo, kFieldH);
}

} // namespace

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_Log("SDL_Init: %s", SDL_GetError());
    return 1;
  }
  App app;
  app.window = SDL_CreateWindow(kTitle, kLeft, kTop, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  if (!app.window) {
    SDL_Log("SDL_CreateWindow: %s", SDL_GetError());
    return 1;
  }
  app.buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
#ifndef TVX_BASELINE_NO_FONT
  MakeLayout(app);
#endif
  app.caretX = CaretX(app);

  SDL_ShowWindow(app.window);
  SDL_StartTextInput();
  bool running = true;
  while (running) {
    SDL_Event e;
    if (app.focused) {
      const Uint64 now = SDL_GetTicks64();
      if (now >= app.nextToggle) {
        ShowCaret(app, !app.caretOn);
        PaintCaret(app);
        continue;
      }
      if (!SDL_WaitEventTimeout(&e, static_cast<int>(app.nextToggle - now))) continue;
    } else if (!SDL_WaitEvent(&e)) {
      break;
    }
    switch (e.type) {
    case SDL_QUIT:
      running = false;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Paint(app, 0, 0, kWidth, kHeight);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
          e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        app.windowFocused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        app.focused = app.windowFocused && app.fieldFocused;
        ShowCaret(app, app.focused);
        PaintCaret(app);
      }
      break;
    case SDL_TEXTINPUT:
      if (!app.fieldFocused) break;
      app.text += e.text.text;
      MoveCaret(app);
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_TAB && !app.fieldFocused) {
        app.fieldFocused = true;
        app.focused = app.windowFocused;
        ShowCaret(app, app.focused);
        PaintCaret(app);
      } else if (app.fieldFocused && e.key.keysym.sym == SDLK_BACKSPACE && !app.text.empty()) {
        // Drop the last UTF-8 character.
        size_t n = app.text.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(app.text[n]) & 0xC0) == 0x80)
          --n;
        app.text.resize(n);
        MoveCaret(app);
      }
      break;
    default:
      break;
    }
  }
  if (app.layout) g_object_unref(app.layout);
  if (app.context) g_object_unref(app.context);
  cairo_surface_destroy(app.buffer);
  SDL_DestroyWindow(app.window);
  SDL_Quit();
  return 0;
}
