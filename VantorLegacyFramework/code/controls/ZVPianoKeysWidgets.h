// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key templates of the piano-style keyboard: one octave sprite per key colour and state is cut
// into one textured rectangle per key. The keyboard widget copies these templates for every note
// it shows and positions and draws the copies; these widgets draw nothing and take no touches.

#include <array>
#include <memory>
#include <string>

#include "ZVTexturedRect.h"
#include "ZVWidget.h"

// The seven white keys of an octave (layout element "WhiteKeys").
class ZVWhiteKeysWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVWhiteKeysWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Builds each state's templates once; the base step is not run (the templates are not drawn).
    void configure(ZVMetalViewRenderer* renderer) override;
    void reshape(ZVMetalView*, ZVMetalViewRenderer*) override {}
    void refreshBeforeRender(uint64_t) override {}
    void render(uint64_t, platform::gpu::RenderCommandEncoder*, const CGRect&) override {}

    // Key i of C, D, E, F, G, A, B.
    const std::shared_ptr<ZVTexturedRect>& up(int i) const { return up_[static_cast<size_t>(i)]; }
    const std::shared_ptr<ZVTexturedRect>& down(int i) const { return down_[static_cast<size_t>(i)]; }
    CGRect keysFrame() const { return keysFrame_; }
    const std::string& imageNameUp() const { return imageNameUp_; }
    const std::string& imageNameDown() const { return imageNameDown_; }
    void setImageNameUp(const std::string& n) { imageNameUp_ = n; }
    void setImageNameDown(const std::string& n) { imageNameDown_ = n; }

private:
    void build(std::array<std::shared_ptr<ZVTexturedRect>, 7>& keys, const std::string& image, ZVMetalViewRenderer* renderer);

    CGRect keysFrame_{};
    std::string imageNameUp_, imageNameDown_;
    std::array<std::shared_ptr<ZVTexturedRect>, 7> up_{}, down_{};
};

// The five black keys of an octave (layout element "BlackKeys").
class ZVBlackKeysWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVBlackKeysWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    void configure(ZVMetalViewRenderer* renderer) override;
    void reshape(ZVMetalView*, ZVMetalViewRenderer*) override {}
    void refreshBeforeRender(uint64_t) override {}
    void render(uint64_t, platform::gpu::RenderCommandEncoder*, const CGRect&) override {}

    // Key j of C sharp, D sharp, F sharp, G sharp, A sharp.
    const std::shared_ptr<ZVTexturedRect>& up(int j) const { return up_[static_cast<size_t>(j)]; }
    const std::shared_ptr<ZVTexturedRect>& down(int j) const { return down_[static_cast<size_t>(j)]; }
    CGRect keysFrame() const { return keysFrame_; }
    double keyWidth() const { return keyWidth_; }
    void setKeyWidth(double w) { keyWidth_ = w; }
    // Left edges of the five keys in the untrimmed octave sprite.
    const std::array<float, 5>& keyOffsets() const { return keyOffsets_; }
    void setKeyOffsets(const std::array<float, 5>& o) { keyOffsets_ = o; }
    const std::string& imageNameUp() const { return imageNameUp_; }
    const std::string& imageNameDown() const { return imageNameDown_; }
    void setImageNameUp(const std::string& n) { imageNameUp_ = n; }
    void setImageNameDown(const std::string& n) { imageNameDown_ = n; }

private:
    void build(std::array<std::shared_ptr<ZVTexturedRect>, 5>& keys, const std::string& image, ZVMetalViewRenderer* renderer);

    CGRect keysFrame_{};
    double keyWidth_ = 0;
    std::array<float, 5> keyOffsets_{};
    std::string imageNameUp_, imageNameDown_;
    std::array<std::shared_ptr<ZVTexturedRect>, 5> up_{}, down_{};
};

// Layout attribute helpers shared by the key widgets.
namespace zvkeys {
// A number attribute as single precision (0 when missing).
double number(const ZVAttributes& a, const char* key);
std::string text(const ZVAttributes& a, const char* key);
bool flag(const ZVAttributes& a, const char* key);
// "x", "y", "width", "height" read again as plain numbers.
CGRect plainFrame(const ZVAttributes& a);
}  // namespace zvkeys
