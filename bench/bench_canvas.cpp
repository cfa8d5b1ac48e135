// Canvas drawing speed against SDL2 on the same 800 x 600 32-bit surfaces:
// colour-keyed sprite blits (SDL_BlitSurface with SDL_SetColorKey), solid
// rectangle fills (SDL_FillRect) and 1-pixel lines (SDL2_gfx's lineRGBA).
// Prints operations per second and our ratio to SDL for each.
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "media/gfx/canvas.h"
#include "platform/video/surface.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// Surface with the same channel layout as the RGB888 one from makeSdlSurface, red in bits 16 to 23
// and blue in the low byte, which lets samePixels compare raw memory.
std::unique_ptr<Canvas> makeCanvas(int w, int h) {
  return std::make_unique<Canvas>(
      nullptr, platform::Surface::create({w, h, platform::kX8R8G8B8, platform::SurfaceMemory::video}), 0);
}

SDL_Surface* makeSdlSurface(int w, int h) {
  return SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
}

// A sprite: a filled disc of varied colours on the black key colour, drawn the
// same into our canvas and into an SDL surface.
void drawSprite(Canvas& c, SDL_Surface* s, int size) {
  // Seeding with the size gives the same sprite on every run; each random value is drawn once and
  // written to both surfaces.
  std::mt19937 rng(size);
  c.lock();
  SDL_LockSurface(s);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Doubled coordinates put the disc's centre between the middle pixels without fractions. At
      // size 32, x = 0 gives -31 and x = 31 gives 31, so a corner has 961 + 961 = 1922, not below
      // 1024, and takes the key colour.
      int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
      // Setting the lowest bit of each channel keeps a disc pixel from being 0, which is the key
      // and would leave a hole in the disc.
      uint32_t v = dx * dx + dy * dy < size * size ? (rng() | 0x010101u) & 0xFFFFFF : 0;
      c.setPixelFast(x, y, v | 0xFF000000u);
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x] = v;
    }
  SDL_UnlockSurface(s);
  c.unlock();
}

// Passes op the indices from 0 upwards in every round, so the rounds repeat the same work, and
// keeps the fastest one. 200,000 operations in 0.1 s give 2,000,000 per second.
double opsPerSecond(int ops, const std::function<void(int)>& op) {
  using clock = std::chrono::steady_clock;
  for (int i = 0; i < ops / 10; ++i) op(i); // warm up
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = clock::now();
    for (int i = 0; i < ops; ++i) op(i);
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    best = std::max(best, ops / s);
  }
  return best;
}

// Compares row by row because the two pitches may differ, and stops at the first row that does.
// Bytes past the 800 visible pixels of a row are left out.
bool samePixels(Canvas& c, SDL_Surface* s) {
  c.lock();
  bool same = true;
  for (int y = 0; y < kHeight && same; ++y)
    same = std::memcmp(c.getLockBits() + y * c.getLockPitch(),
                       static_cast<uint8_t*>(s->pixels) + y * s->pitch, kWidth * 4) == 0;
  c.unlock();
  return same;
}

void row(const char* name, double ours, double sdl, const char* check) {
  std::printf("%-28s %14.0f %14.0f %8.2f  %s\n", name, ours, sdl, ours / sdl, check);
}

// For blits and rectangles w and h are a size; the line run stores the second end point in them.
struct Pos {
  int x, y, w, h;
};

} // namespace

int main() {
  auto canvas = makeCanvas(kWidth, kHeight);
  SDL_Surface* screen = makeSdlSurface(kWidth, kHeight);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(screen);
  if (!screen || !renderer) {
    std::fprintf(stderr, "SDL surface or software renderer failed: %s\n", SDL_GetError());
    return 1;
  }

  std::mt19937 rng(2024);
  // The length is a power of two, so i & 4095 wraps the index: operation 4096 uses entry 0 again.
  std::vector<Pos> pos(4096);
  auto reset = [&] {
    canvas->cls();
    SDL_FillRect(screen, nullptr, 0);
  };

  std::printf("canvas drawing on %dx%d 32-bit surfaces (operations per second)\n", kWidth, kHeight);
  std::printf("%-28s %14s %14s %8s\n", "operation", "canvas", "SDL", "ratio");

  for (int size : {32, 256}) {
    auto sprite = makeCanvas(size, size);
    SDL_Surface* sdlSprite = makeSdlSurface(size, size);
    drawSprite(*sprite, sdlSprite, size);
    SDL_SetColorKey(sdlSprite, SDL_TRUE, 0);
    for (Pos& p : pos) // some partly outside, as sprites are
      p = {int(rng() % (kWidth + size)) - size / 2, int(rng() % (kHeight + size)) - size / 2, size, size};
    const int ops = size == 32 ? 200000 : 4000;
    reset();
    double ours = opsPerSecond(ops, [&](int i) {
      const Pos& p = pos[i & 4095];
      canvas->blit(p.x, p.y, *sprite, 0, 0, size, size, false);
    });
    double sdl = opsPerSecond(ops, [&](int i) {
      const Pos& p = pos[i & 4095];
      // SDL_BlitSurface writes the clipped rectangle back into d, so it has to be built anew for
      // each blit.
      SDL_Rect d{p.x, p.y, size, size};
      SDL_BlitSurface(sdlSprite, nullptr, screen, &d);
    });
    // The same blits in the same order must leave the same pixels.
    reset();
    for (int i = 0; i < 4096; ++i) {
      const Pos& p = pos[i];
      canvas->blit(p.x, p.y, *sprite, 0, 0, size, size, false);
      SDL_Rect d{p.x, p.y, size, size};
      SDL_BlitSurface(sdlSprite, nullptr, screen, &d);
    }
    char name[64];
    std::snprintf(name, sizeof name, "keyed blit %dx%d", size, size);
    row(name, ours, sdl, samePixels(*canvas, screen) ? "same pixels" : "PIXELS DIFFER");
    SDL_FreeSurface(sdlSprite);
  }

  for (Pos& p : pos) {
    int w = 1 + int(rng() % 200), h = 1 + int(rng() % 200);
    // Keeps every rectangle inside the surface, so clipping plays no part here: with w = 200, x is
    // at most 599 and the last column 799.
    p = {int(rng() % (kWidth - w)), int(rng() % (kHeight - h)), w, h};
  }
  reset();
  // Set once, outside the timing, and not set again before the line run, whose SDL side passes the
  // same 0x33, 0x66, 0x99.
  canvas->setColor(0xFF336699);
  const uint32_t fill = SDL_MapRGB(screen->format, 0x33, 0x66, 0x99);
  double ours = opsPerSecond(100000, [&](int i) {
    const Pos& p = pos[i & 4095];
    canvas->rect(p.x, p.y, p.w, p.h, true);
  });
  double sdl = opsPerSecond(100000, [&](int i) {
    const Pos& p = pos[i & 4095];
    SDL_Rect r{p.x, p.y, p.w, p.h};
    SDL_FillRect(screen, &r, fill);
  });
  // No fresh redraw is needed for this check: both sides have run the same warm-up and rounds in
  // the same order since the reset.
  row("solid rect (1..200 a side)", ours, sdl, samePixels(*canvas, screen) ? "same pixels" : "PIXELS DIFFER");

  for (Pos& p : pos) p = {int(rng() % kWidth), int(rng() % kHeight), int(rng() % kWidth), int(rng() % kHeight)};
  reset();
  ours = opsPerSecond(100000, [&](int i) {
    const Pos& p = pos[i & 4095];
    canvas->line(p.x, p.y, p.w, p.h);
  });
  sdl = opsPerSecond(100000, [&](int i) {
    const Pos& p = pos[i & 4095];
    lineRGBA(renderer, Sint16(p.x), Sint16(p.y), Sint16(p.w), Sint16(p.h), 0x33, 0x66, 0x99, 0xFF);
  });
  row("line (random ends)", ours, sdl, "");

  // The renderer draws into screen's pixels, so it goes before the surface.
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(screen);
  return 0;
}
