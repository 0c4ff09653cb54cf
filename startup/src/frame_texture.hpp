// The texture the frame goes through on its way to the screen, as large as the frame at the
// window's current scale, and presented over the whole window: at a whole screen scale texture
// and window have the same pixels and nothing is scaled; at a fractional one the renderer reduces
// the next larger whole-scale frame with linear filtering.
//   FrameTexture texture(renderer); texture.fit(scale.frameScale());
//   texture.present(composeFrame(regular, bold, message, ticks, texture.scale()));
#pragma once

#include "frame_presenter.hpp"

#include <lumen/ui/canvas.hpp>

#include <SDL3/SDL.h>

#include <cstdint>

namespace lumen::startup {

class FrameTexture final : public FramePresenter {
public:
    explicit FrameTexture(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~FrameTexture() override;
    FrameTexture(const FrameTexture&) = delete;
    FrameTexture& operator=(const FrameTexture&) = delete;

    // The scale of the frame the texture takes; 0 before the first fit().
    std::uint32_t scale() const noexcept override { return scale_; }

    // A texture for `wanted` when the scale changed. A renderer has a largest texture (4096
    // pixels wide on some GL ES drivers, less than the frame at scale 7): a frame too large for
    // it is drawn at the largest scale that fits, and enlarged to the window. Throws SDL's error
    // when not even the 640 x 190 texture can be made; a later failure keeps the texture there is.
    void fit(std::uint32_t wanted) override;

    // `frame` (scale() times 640 x 190) to the screen.
    void present(const lumen::ui::Canvas& frame) override;

    // Uploads and draws `frame` into the renderer's target; presentStaged() then only presents it.
    bool stage(const lumen::ui::Canvas& frame) override;
    bool presentStaged() override;

private:
    void draw(const lumen::ui::Canvas& frame);  // into the renderer's target, not yet presented

    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    std::uint32_t scale_ = 0;
    int stagedWidth_ = 0;  // the renderer's output when the frame was staged
    int stagedHeight_ = 0;
};

}  // namespace lumen::startup
