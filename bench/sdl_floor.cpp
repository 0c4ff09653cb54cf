// The start-up floor: the least a program needs to put a frame like ours on screen. It makes the
// same window (title, size, flags), the default renderer and the same streaming texture, shows
// the window and presents one frame of the backdrop's bytes, with no fonts and no drawing library.
// It then idles like the real window until SIGTERM or a quit request.
//   DISPLAY=:5 build-bench/bench/lumen_sdl_floor
#include "floor.hpp"

#include <lumen/launcher/progress_record.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using lumen::bench::kFloorHeight;
using lumen::bench::kFloorWidth;
using lumen::bench::mark;

// The backdrop as SDL_PIXELFORMAT_ABGR8888 bytes: R, G, B, A in memory.
std::vector<std::uint8_t> backdrop() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kFloorWidth) * kFloorHeight * 4);
    for (int y = 0; y < kFloorHeight; ++y) {
        const std::uint32_t rgb = lumen::bench::backdropRow(y);
        const std::uint8_t row[4] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb), 255};
        for (int x = 0; x < kFloorWidth; ++x) {
            std::uint8_t* p =
                pixels.data() + (static_cast<std::size_t>(y) * kFloorWidth + static_cast<std::size_t>(x)) * 4;
            p[0] = row[0];
            p[1] = row[1];
            p[2] = row[2];
            p[3] = row[3];
        }
    }
    return pixels;
}

int fail(const char* what) {
    std::fprintf(stderr, "lumen_sdl_floor: %s: %s\n", what, SDL_GetError());
    return EXIT_FAILURE;
}

}  // namespace

int main() {
    mark("main");
    if (!SDL_Init(SDL_INIT_VIDEO)) return fail("SDL_Init");
    mark("SDL_Init");
    SDL_Window* window = SDL_CreateWindow(LUMEN_WINDOW_TITLE, kFloorWidth, kFloorHeight,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (window == nullptr) return fail("SDL_CreateWindow");
    mark("SDL_CreateWindow");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, nullptr);
    if (renderer == nullptr) return fail("SDL_CreateRenderer");
    mark("SDL_CreateRenderer");
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                             kFloorWidth, kFloorHeight);
    if (texture == nullptr) return fail("SDL_CreateTexture");
    mark("SDL_CreateTexture");
    SDL_ShowWindow(window);
    mark("SDL_ShowWindow");

    const std::vector<std::uint8_t> pixels = backdrop();
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kFloorWidth * 4);
    SDL_RenderClear(renderer);
    SDL_RenderTexture(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    mark("SDL_RenderPresent");
    if (std::getenv("LUMEN_BENCH_VERBOSE") != nullptr) {
        std::fprintf(stderr, "video driver %s, renderer %s\n", SDL_GetCurrentVideoDriver(),
                     SDL_GetRendererName(renderer));
    }

    for (;;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 40) && event.type == SDL_EVENT_QUIT) break;
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return EXIT_SUCCESS;
}
