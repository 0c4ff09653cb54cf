#include "frame_texture.hpp"

#include <lumen/startup/frame.hpp>

#include <stdexcept>

namespace lumen::startup {

FrameTexture::~FrameTexture() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

void FrameTexture::fit(std::uint32_t wanted) {
    for (std::uint32_t scale = wanted; scale >= 1 && scale != scale_; --scale) {
        SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                                 static_cast<int>(kFrameWidth * scale),
                                                 static_cast<int>(kFrameHeight * scale));
        if (texture == nullptr) continue;
        // Every frame is opaque, so blending it over the cleared target gives the same pixels as
        // a copy; the software renderer would still blend each pixel.
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = texture;
        scale_ = scale;
        return;
    }
    if (texture_ == nullptr) throw std::runtime_error(SDL_GetError());
}

void FrameTexture::draw(const lumen::ui::Canvas& frame) {
    SDL_UpdateTexture(texture_, nullptr, frame.pixels().data(), static_cast<int>(frame.width() * 4));
    SDL_RenderClear(renderer_);
    SDL_RenderTexture(renderer_, texture_, nullptr, nullptr);
}

void FrameTexture::present(const lumen::ui::Canvas& frame) {
    draw(frame);
    SDL_RenderPresent(renderer_);
}

bool FrameTexture::stage(const lumen::ui::Canvas& frame) {
    if (!SDL_GetRenderOutputSize(renderer_, &stagedWidth_, &stagedHeight_)) return false;
    draw(frame);
    // SDL queues drawing until the present; flushed, the software renderer has drawn into the
    // window's surface by now, and the present only puts that surface into the window.
    return SDL_FlushRenderer(renderer_);
}

bool FrameTexture::presentStaged() {
    // A window mapped at another size than it was made with (a window manager's choice) has a new
    // surface by now, without the staged drawing.
    int width = 0;
    int height = 0;
    if (!SDL_GetRenderOutputSize(renderer_, &width, &height) || width != stagedWidth_ || height != stagedHeight_) {
        return false;
    }
    return SDL_RenderPresent(renderer_);
}

}  // namespace lumen::startup
