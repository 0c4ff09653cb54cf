// The start-up floor: the least a program needs to put a frame like ours on screen. It makes the
// same window (title, size, flags), the default renderer and the same streaming texture, shows
// the window and presents one frame of the backdrop's bytes, with no fonts and no drawing library.
// It then idles like the real window until SIGTERM or a quit request.
//   DISPLAY=:5 build-bench/bench/lumen_sdl_floor
#include <SDL3/SDL.h>

#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 190;

// The backdrop's rows, so that a probe of the screen sees the same colours as in the window.
std::vector<std::uint8_t> backdrop() {
    constexpr std::uint8_t top[3] = {0x07, 0x2A, 0x4C};
    constexpr std::uint8_t bottom[3] = {0x0D, 0x49, 0x68};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        const float t = static_cast<float>(y) / static_cast<float>(kHeight - 1);
        std::uint8_t row[4] = {0, 0, 0, 255};
        for (int c = 0; c < 3; ++c) {
            const float value = static_cast<float>(top[c]) + static_cast<float>(bottom[c] - top[c]) * t;
            row[c] = static_cast<std::uint8_t>(static_cast<int>(value));
        }
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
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

// With LUMEN_BENCH_VERBOSE set, each start-up step's end is written to standard error in
// milliseconds since the process began, to show where start-up goes.
void mark(const char* step) {
    if (std::getenv("LUMEN_BENCH_VERBOSE") == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec start{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    std::fprintf(stderr, "%-18s monotonic %.1f ms, process CPU %.1f ms\n", step,
                 static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6,
                 static_cast<double>(start.tv_sec) * 1e3 + static_cast<double>(start.tv_nsec) / 1e6);
}

}  // namespace

int main() {
    mark("main");
    if (!SDL_Init(SDL_INIT_VIDEO)) return fail("SDL_Init");
    mark("SDL_Init");
    SDL_Window* window = SDL_CreateWindow("Lumen Wayfarers: Remastered", kWidth, kHeight,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (window == nullptr) return fail("SDL_CreateWindow");
    mark("SDL_CreateWindow");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, nullptr);
    if (renderer == nullptr) return fail("SDL_CreateRenderer");
    mark("SDL_CreateRenderer");
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                             kWidth, kHeight);
    if (texture == nullptr) return fail("SDL_CreateTexture");
    mark("SDL_CreateTexture");
    SDL_ShowWindow(window);
    mark("SDL_ShowWindow");

    const std::vector<std::uint8_t> pixels = backdrop();
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4);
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
