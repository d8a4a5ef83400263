// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A piece of text in the drawn scene: captions of controls, list rows, tooltips and free text of a
// layout. The text is laid out by the platform label at the widget's pixel size, snapshot into a
// texture once per change and drawn as one quad with the text pipeline. How it looks comes from a
// named style of the text-style table (ZVTextStyles.h).
//
// Main thread only. Each frame index has its own vertex and uniform slot; the old texture stays in
// use until a fresh snapshot replaces it at the start of a frame, so text never blinks.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ZVBufferPools.h"
#include "ZVTextStyles.h"
#include "ZVWidget.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

namespace platform::gpu {
class Texture;
}

class ZVTextWidget : public ZVWidget {
public:
    explicit ZVTextWidget(WipRef wip = {});
    ~ZVTextWidget() override;

    // A text widget from a layout element's (or a widget's own) attributes: `text` ("\n" as two
    // characters is a line break), `highlight`, `textStyle` and the common ones. None when the
    // renderer has no GPU device.
    static std::shared_ptr<ZVTextWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // The layout element factory ("Text").
    static std::shared_ptr<ZVWidget> createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Text.
    void setText(const std::string& text);
    std::string getText() const { return attributedText_.string(); }
    void setAttributedText(const platform::ui::AttributedString& text);
    const platform::ui::AttributedString& attributedText() const { return attributedText_; }

    // Styles. A null or unchanged name does nothing.
    void setStyle(const std::string* name);
    void setStyle(const std::string& name) { setStyle(&name); }
    const std::string& getStyle() const { return textStyle_; }
    int getFontSize() const;
    static std::string getTextSizeType() { return ZVTextStyles::textSizeType(); }
    static std::string getTextOffsetType() { return ZVTextStyles::textOffsetType(); }
    static std::string getStyleForZVTextStyle(int code) { return ZVTextStyles::styleNameForCode(code); }

    // Paragraph mode: the widget grows to the height of its wrapped text.
    void setParagraphStyle(const platform::ui::ParagraphStyle& style);
    const std::optional<platform::ui::ParagraphStyle>& paragraphStyle() const { return paragraphStyle_; }
    void resizeParagraph();

    // Places this widget around an owner's frame by the style's layout ("Below", "BottomEdge",
    // "Above"; anything else takes the owner's frame).
    void setFrameForWidgetFrame(const CGRect& ownerFrame);

    // The text's own opacity; the base widget's alpha is left alone.
    void setAlpha(float alpha) override;
    float textAlpha() const { return textAlpha_; }
    void setLocked(bool locked) override;

    // Renderer protocol.
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBuffers() override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void updateBuffers(uint64_t frameIndex);
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

    // State, for the widgets that hold labels and for tests.
    const std::string& font() const { return font_; }
    int alignment() const { return alignment_; }
    const std::string& layout() const { return layout_; }
    const std::optional<ZVColor>& color() const { return color_; }
    double size() const { return size_; }
    double offsetY() const { return offsetY_; }
    int lines() const { return lines_; }
    double header() const { return header_; }
    bool paragraph() const { return paragraph_; }
    bool highlight() const { return highlight_; }
    bool textChanged() const { return textChanged_; }
    bool textHasAttributes() const { return textHasAttributes_; }
    bool generatedLabel() const { return generatedLabel_; }
    CGRect labelFrame() const { return labelFrame_; }
    // The label of the last rebuild until its snapshot is taken.
    const platform::ui::Label* label() const { return label_.get(); }
    const std::shared_ptr<platform::gpu::Texture>& texture() const { return texture_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& vertexSlot() const { return buffer_; }
    const std::shared_ptr<ZVPooledMTLBuffer>& uniformsSlot() const { return uniforms_; }
    // The opacity the uniforms carry: the own alpha, a third of it when locked without header.
    float drawnAlpha() const;

private:
    platform::ui::AttributedString makeText(const std::string& text) const;
    double zoomScale() const;

    platform::ui::AttributedString attributedText_;
    std::string font_;
    int alignment_ = 1;
    std::string layout_;
    std::optional<ZVColor> color_;
    float textAlpha_ = 1.0f;
    double size_ = 0;
    std::string textStyle_;
    bool hasStyle_ = false;
    double offsetY_ = 0;
    int lines_ = 1;
    double header_ = 0;
    bool paragraph_ = false;
    std::optional<platform::ui::ParagraphStyle> paragraphStyle_;
    std::unique_ptr<platform::ui::Label> label_;
    CGRect labelFrame_{};
    bool generatedLabel_ = false;
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    std::shared_ptr<ZVPooledMTLBuffer> uniforms_;
    std::array<bool, 2> refreshBuffer_{false, false};
    std::shared_ptr<platform::gpu::Texture> texture_;
    std::shared_ptr<platform::gpu::Texture> textureNew_;
    bool updateTexture_ = false;
    bool dropTexture_ = false;  // the last snapshot yielded none
    std::array<bool, 2> refreshAlpha_{false, false};
    bool textChanged_ = true;
    bool textHasAttributes_ = false;
    bool highlight_ = false;
    // The renderer the slots came from, to give them back.
    std::weak_ptr<ZVMetalViewRenderer> slotOwner_;
};
