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

void FrameTexture::present(const lumen::ui::Canvas& frame) {
    SDL_UpdateTexture(texture_, nullptr, frame.pixels().data(), static_cast<int>(frame.width() * 4));
    SDL_RenderClear(renderer_);
    SDL_RenderTexture(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

}  // namespace lumen::startup
