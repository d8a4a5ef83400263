// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The label stand-in: a box of text laid out with Pango over Cairo and rendered into an RGBA8 image
// or a texture. Geometry is in points; rendering at a scale gives trunc(width * scale) by
// trunc(height * scale) pixels with everything scaled (the glyphs are rasterised at that size, not
// stretched). The text block is centred vertically in the box and clipped by it; lines wrap at word
// boundaries within the width and, past the line count, the last shown line ends with an ellipsis.

#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/Image.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Font.h"

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

namespace platform::ui {

enum class TextAlignment : int { Left = 0, Center = 1, Right = 2 };

// Straight alpha matches the images and textures of platform::gpu (PNG decoding, the texture
// pipelines); premultiplied is what Cairo draws.
enum class AlphaMode { Straight, Premultiplied };

struct TextSize {
    double width = 0, height = 0;
    bool operator==(const TextSize&) const = default;
};

struct PixelSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Paragraph settings for measuring text outside a label.
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Left;
    double lineSpacing = 0;  // extra points between lines
};

// Largest side of a rendered label in pixels; larger boxes render nothing.
inline constexpr uint32_t kMaxLabelPixels = 16384;

// The default font of a label: the fallback font at 17 points.
Font defaultLabelFont();

// How many text layouts labels and measurements have made in this process: a drawing loop that
// changes no text must leave it unchanged.
uint64_t textLayoutCount();

// The size of text laid out with `font` and `style` in a box `width` points wide (word wrapped,
// unlimited lines); the height is limited to maxHeight. A width that is not positive and finite
// lays the text out without wrapping.
TextSize measureText(const AttributedString& text, const Font& font, const ParagraphStyle& style, double width,
                     double maxHeight);

class Label {
public:
    Label();

    // The box in points; a size that is negative or not finite counts as 0.
    void setSize(double width, double height);
    TextSize size() const { return size_; }

    void setText(std::string text);  // plain text, no attributes
    void setAttributedText(AttributedString text);
    const AttributedString& attributedText() const { return text_; }
    const std::string& text() const { return text_.string(); }

    void setFont(Font font);
    const Font& font() const { return font_; }
    // None: the default text colour (opaque black).
    void setTextColor(std::optional<Color> color);
    std::optional<Color> textColor() const { return color_; }
    void setTextAlignment(TextAlignment alignment);
    TextAlignment textAlignment() const { return alignment_; }
    // Maximum number of lines; 0 means no limit. Negative counts as 0.
    void setNumberOfLines(int lines);
    int numberOfLines() const { return lines_; }

    // Lines the text takes in the box (after the line limit).
    int lineCount() const;
    // The size of the laid-out text (after wrapping to the box width and the line limit).
    TextSize textSize() const;
    // The size the label needs at `width` points (unlimited width when width is not positive),
    // honouring the line limit.
    TextSize sizeThatFits(double width) const;
    // The character under a point of the box (drawn as render() draws it), or none where no glyph
    // of a line is: beside a line's end or above and below the text.
    std::optional<size_t> characterIndexAt(double x, double y) const;

    // Pixel size of a rendering at `scale`: the box times the scale, truncated; (0, 0) when the
    // scale or either side is not positive and finite or a side exceeds kMaxLabelPixels.
    PixelSize pixelSize(double scale = 1.0) const;
    // The label drawn at `scale` into a transparent RGBA8 image (bytes R, G, B, A); none when the
    // pixel size is empty.
    std::optional<gpu::ImageRGBA> render(double scale = 1.0, AlphaMode alpha = AlphaMode::Straight) const;
    // The label's texture snapshot: the rendering at `scale` with its partly covered (anti-aliased)
    // pixels strengthened by drawing the image once more over itself at half opacity, copied into a
    // new RGBA8Unorm, shader-read, single-level texture. None for an empty size or when the device
    // refuses the texture.
    std::shared_ptr<gpu::Texture> takeTextureSnapshot(gpu::Device& device, double scale = 1.0,
                                                      AlphaMode alpha = AlphaMode::Straight) const;

private:
    std::optional<gpu::ImageRGBA> draw(double scale, AlphaMode alpha, bool strengthen) const;

    TextSize size_;
    AttributedString text_;
    Font font_;
    std::optional<Color> color_;
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
};

}  // namespace platform::ui
