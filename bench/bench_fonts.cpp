// Text drawing speed: 10,000 strings of 40 characters drawn with our bitmap
// fonts against SDL2_ttf's TTF_RenderText_Solid plus a blit of the result, the
// same font file at the same cell height, on 800 x 600 32-bit surfaces.
#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "media/gfx/graphics_device.h"

namespace {

constexpr int kStrings = 10000, kLength = 40, kHeight = 16;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
  std::mt19937 rng(5);
  std::vector<std::string> strings(kStrings);
  // 32 + 0..94 covers the printable ASCII characters, space to tilde.
  for (std::string& s : strings)
    for (int i = 0; i < kLength; ++i) s += char(32 + rng() % 95);
  std::vector<std::pair<int, int>> pos(kStrings);
  // The lowest start is row 579, so a 16-pixel cell ends at row 594, still on the surface.
  for (auto& p : pos) p = {int(rng() % 500), int(rng() % 580)};

  GraphicsDevice device(nullptr, std::make_unique<platform::NullDisplay>(800, 600));
  Font* font = device.loadFont(kFontFile, kHeight, 0);
  if (!font) {
    std::fprintf(stderr, "cannot load %s\n", kFontFile);
    return 1;
  }
  Canvas* screen = device.getBackCanvas();

  if (TTF_Init() != 0) {
    std::fprintf(stderr, "TTF_Init: %s\n", TTF_GetError());
    return 1;
  }
  // The point size whose line height is closest to our cell height.
  TTF_Font* ttf = nullptr;
  // Starting best at 1000 lets the first size that opens win. The strict comparison below keeps
  // the smaller size on a tie, and the loser is closed each time, so one font at most stays open.
  // If no size opens, ttf stays null and the check after the loop ends the run.
  for (int pt = 8, best = 1000; pt <= 24; ++pt) {
    TTF_Font* f = TTF_OpenFont(kFontFile, pt);
    if (!f) continue;
    int diff = std::abs(TTF_FontHeight(f) - kHeight);
    if (diff < best) {
      best = diff;
      if (ttf) TTF_CloseFont(ttf);
      ttf = f;
    } else {
      TTF_CloseFont(f);
    }
  }
  SDL_Surface* sdlScreen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_RGB888);
  if (!ttf || !sdlScreen) {
    std::fprintf(stderr, "SDL_ttf set-up failed: %s\n", SDL_GetError());
    return 1;
  }

  // Spaces count as glyphs too: 400,000 per round on each side, so a round of 0.01 s would print
  // as 40,000,000 per second.
  const double glyphs = double(kStrings) * kLength;
  double ours = 1e9, sdl = 1e9;
  for (int round = 0; round < 3; ++round) {
    ours = std::min(ours, seconds([&] {
      for (int i = 0; i < kStrings; ++i) {
        // The OR forces the alpha byte to 255. Both sides draw one random number per string inside
        // the timing, so that cost falls on each alike.
        screen->setColor(0xFF000000u | rng());
        screen->text(pos[i].first, pos[i].second, strings[i]);
      }
    }));
    sdl = std::min(sdl, seconds([&] {
      for (int i = 0; i < kStrings; ++i) {
        uint32_t c = rng();
        // Creates a new surface for each string; creating and freeing it are part of the measured
        // time.
        SDL_Surface* text = TTF_RenderText_Solid(ttf, strings[i].c_str(), {Uint8(c >> 16), Uint8(c >> 8), Uint8(c), 255});
        // The blit takes only x and y from this rectangle, so the zero size does no harm.
        SDL_Rect r{pos[i].first, pos[i].second, 0, 0};
        if (text) SDL_BlitSurface(text, nullptr, sdlScreen, &r);
        // Needs no null check, as SDL_FreeSurface ignores a null pointer.
        SDL_FreeSurface(text);
      }
    }));
  }
  std::printf("text: %d strings of %d characters, cell height %d (SDL_ttf line height %d)\n", kStrings, kLength,
              font->getHeight(), TTF_FontHeight(ttf));
  std::printf("%-34s %14s %14s %8s\n", "operation", "font", "SDL_ttf", "ratio");
  // The ratio divides times, SDL's by ours, so above 1 means our fonts are faster.
  std::printf("%-34s %14.0f %14.0f %8.2f\n", "glyphs per second", glyphs / ours, glyphs / sdl, sdl / ours);

  // Fonts must be closed before TTF_Quit shuts the library down.
  TTF_CloseFont(ttf);
  SDL_FreeSurface(sdlScreen);
  TTF_Quit();
  return 0;
}
