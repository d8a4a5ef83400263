// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPianoKeysWidgets.h"

#include <algorithm>
#include <sstream>

#include "ZVMetalViewRenderer.h"
#include "ZVTextureManager.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace zvkeys {
// Cuts one octave sprite per key state into textured rectangles, seven for the white keys and five
// for the black ones. The layout attributes are read first, through small parsing helpers that
// turn a missing attribute into zero, an empty string or false. The configure step then fetches
// the sprite from the screen's texture manager once per key and narrows each copy to its own
// slice. Black keys also correct for the transparent border that was trimmed off the sprite,
// because their offsets are measured in the untrimmed image. The attributes must be read before
// configure, which uses the frame, image names and offsets they set.
double number(const ZVAttributes& a, const char* key) {
    auto it = a.find(key);
    return it == a.end() ? 0.0 : static_cast<double>(static_cast<float>(zvLeadingNumber(it->second)));
}
std::string text(const ZVAttributes& a, const char* key) {
    auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
}
bool flag(const ZVAttributes& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && zvBoolValue(it->second);
}
// A missing attribute counts as 0, so a layout without "width" gives a frame of no width rather
// than an error.
CGRect plainFrame(const ZVAttributes& a) {
    return CGRectMake(number(a, "x"), number(a, "y"), number(a, "width"), number(a, "height"));
}
}  // namespace zvkeys

namespace {
// The screen's texture manager with its atlases loaded for the renderer's device.
std::shared_ptr<ZVTextureManager> texturesOf(const ZVWidget& w, ZVMetalViewRenderer* renderer) {
    // The result is null without a screen or a texture manager, and both build methods then leave
    // their keys empty. Without a renderer or device the manager is still returned, but no loading
    // is asked for.
    auto screen = w.wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    if (textures && renderer)
        if (auto device = renderer->device()) textures->ensureTextures(*device);
    return textures;
}
}  // namespace

// --- white keys ------------------------------------------------------------------------------

std::shared_ptr<ZVWhiteKeysWidget> ZVWhiteKeysWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVWhiteKeysWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVWhiteKeysWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    keysFrame_ = zvkeys::plainFrame(a);
    imageNameUp_ = zvkeys::text(a, "imageNameUp");
    imageNameDown_ = zvkeys::text(a, "imageNameDown");
    setUserInteractionEnabled(false);
}

// Each key gets its own rectangle because its frames are changed afterwards. With a frame 700 wide
// every slice is 100 wide, and key 2 starts 200 into the sprite.
void ZVWhiteKeysWidget::build(std::array<std::shared_ptr<ZVTexturedRect>, 7>& keys, const std::string& image,
                              ZVMetalViewRenderer* renderer) {
    static constexpr double kFraction[7] = {0.0, 0.14285714285714285, 0.2857142857142857, 0.42857142857142855,
                                            0.5714285714285714, 0.7142857142857142, 0.8571428571428571};
    auto textures = texturesOf(*this, renderer);
    if (!textures) return;
    const CGRect k = keysFrame_;
    const double s = k.size.width * 0.14285714285714285;
    for (int i = 0; i < 7; ++i) {
        auto r = textures->texturedRectWithImageName(image, CGRectMake(k.origin.x, k.origin.y, s, k.size.height), renderer);
        // A sprite that can't be found leaves this slot null, so users of up() and down() must
        // expect null.
        if (!r) continue;
        const CGRect tf = r->textureFrame();
        // Slices start at the sprite's left edge; only y moves into the sprite.
        r->setTextureFrame(CGRectMake(tf.origin.x + k.size.width * kFraction[i], tf.origin.y + k.origin.y, s,
                                      std::min(tf.size.height, k.size.height)));
        // An empty original frame is left as it is; otherwise it takes the slice's size, so that
        // it agrees with the narrowed texture frame.
        const CGRect of = r->originalFrame();
        if (!CGRectIsEmpty(of))
            r->setOriginalFrame(CGRectMake(of.origin.x, of.origin.y, s, std::min(of.size.height, k.size.height)));
        keys[static_cast<size_t>(i)] = std::move(r);
    }
}

void ZVWhiteKeysWidget::configure(ZVMetalViewRenderer* renderer) {
    // Slot 0 stands for the whole set: once it is filled the set is kept, and a later change of
    // image name or frame has no effect on it. While it is null, each configure tries again.
    if (!up_[0]) build(up_, imageNameUp_, renderer);
    if (!down_[0]) build(down_, imageNameDown_, renderer);
}

// --- black keys ------------------------------------------------------------------------------

std::shared_ptr<ZVBlackKeysWidget> ZVBlackKeysWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVBlackKeysWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVBlackKeysWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    keysFrame_ = zvkeys::plainFrame(a);
    imageNameUp_ = zvkeys::text(a, "imageNameUp");
    imageNameDown_ = zvkeys::text(a, "imageNameDown");
    keyWidth_ = zvkeys::number(a, "keyWidth");
    // Offsets are cleared first, so a list with fewer than five entries leaves the remaining keys
    // at 0. Entries after the fifth are ignored.
    keyOffsets_ = {};
    std::stringstream list(zvkeys::text(a, "keyOffsets"));
    std::string item;
    for (size_t j = 0; j < keyOffsets_.size() && std::getline(list, item, ','); ++j)
        keyOffsets_[j] = static_cast<float>(zvLeadingNumber(item));
    setUserInteractionEnabled(false);
}

void ZVBlackKeysWidget::build(std::array<std::shared_ptr<ZVTexturedRect>, 5>& keys, const std::string& image,
                              ZVMetalViewRenderer* renderer) {
    auto textures = texturesOf(*this, renderer);
    if (!textures) return;
    const CGRect kf = keysFrame_;
    const double y = kf.origin.y, h = kf.size.height, k = keyWidth_;
    for (int j = 0; j < 5; ++j) {
        auto r = textures->texturedRectWithImageName(image, CGRectMake(kf.origin.x, y, k, h), renderer);
        if (!r) continue;
        const CGRect tf = r->textureFrame();
        const CGRect of = r->originalFrame();
        const double off = keyOffsets_[static_cast<size_t>(j)];
        const double th = std::min(tf.size.height, h);
        // The key's y counts from the untrimmed top, so the rows trimmed away there are
        // subtracted. With y 10 and 4 trimmed rows, the slice starts 6 rows into the stored
        // texture.
        const double ty = tf.origin.y + y - of.origin.y;
        if (j == 0) {
            // C sharp may begin inside the area trimmed away at the sprite's left.
            const double t = std::max(of.origin.x - off, 0.0);
            // With 5 columns trimmed and an offset of 2, t is 3: the texture slice starts exactly
            // at the stored left edge and is k - 3 wide, while the original frame keeps the full
            // key width and records the 3 missing columns.
            r->setOriginalFrame(CGRectMake(t, 0, k, h));
            r->setTextureFrame(CGRectMake(tf.origin.x + t + off - of.origin.x, ty, k - t, th));
        } else if (j == 4) {
            // A sharp may run past the trimmed sprite's right edge.
            r->setOriginalFrame(CGRectMake(0, 0, k, h));
            const double tx = tf.origin.x + off - of.origin.x;
            // This is how far the slice would pass the stored right edge. With tx 376, k 30 and an
            // edge at 400 it is 6, so 24 columns are sampled and the neighbouring atlas image
            // stays out.
            const double over = std::max(k - (tf.origin.x + tf.size.width) + tx, 0.0);
            r->setTextureFrame(CGRectMake(tx, ty, k - over, th));
        } else {
            r->setOriginalFrame(CGRectMake(0, 0, k, h));
            r->setTextureFrame(CGRectMake(tf.origin.x + off - of.origin.x, ty, k, th));
        }
        keys[static_cast<size_t>(j)] = std::move(r);
    }
}

void ZVBlackKeysWidget::configure(ZVMetalViewRenderer* renderer) {
    if (!up_[0]) build(up_, imageNameUp_, renderer);
    if (!down_[0]) build(down_, imageNameDown_, renderer);
}
