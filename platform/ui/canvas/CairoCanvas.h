// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The canvas that draws pixels: Cairo into a transparent RGBA image of a given pixel size, with
// user space in points at `scale` pixels per point. Text goes through the label stand-in (Pango),
// rasterised at the current device scale. A canvas whose pixel size is empty or too large
// (kMaxLabelPixels a side) draws nothing and gives an empty image.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/canvas/Canvas.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui {

class CairoCanvas final : public Canvas {
public:
    CairoCanvas(uint32_t widthPixels, uint32_t heightPixels, double scale = 1.0);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    bool isValid() const { return cr_ != nullptr; }
    // What has been drawn so far, straight alpha (layers still open are not included).
    gpu::ImageRGBA image() const;
    // The pixels drawn so far as Cairo keeps them (premultiplied ARGB32 words, rows stride() bytes
    // apart); null when the canvas is not valid.
    const uint32_t* pixels() const;
    size_t stride() const;
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Back to a transparent canvas at `scale`, as newly made (the same pixel size).
    void reset(double scale);

    void save() override;
    void restore() override;
    void setFillColor(Color colour) override;
    void setStrokeColor(Color colour) override;
    void setLineWidth(double width) override;
    void beginPath() override;
    void moveTo(Point p) override;
    void lineTo(Point p) override;
    void addRect(Rect r) override;
    void addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) override;
    void curveTo(Point control1, Point control2, Point p) override;
    void closePath() override;
    void fillPath() override;
    void fillPathEvenOdd() override;
    void strokePath() override;
    void clipToPath() override;
    void clipToRect(Rect r) override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void concatTransform(const AffineTransform& t) override;
    void drawText(const std::string& text, const Font& font, Color colour, Rect r,
                  TextAlignment alignment = TextAlignment::Left, int lines = 1) override;
    void drawImage(const gpu::ImageRGBA& image, Rect r) override;
    void drawOpaqueFrame(const OpaqueFrame& frame, Rect r) override;
    void beginLayer(double opacity, std::optional<Shadow> shadow = std::nullopt) override;
    void endLayer() override;

private:
    struct State {
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        double lineWidth = 1;
        bool layer = false;
        double opacity = 1;
        std::optional<Shadow> shadow;
    };
    // Pixels per point at the current transform (the larger axis).
    double deviceScale() const;
    void paintShadow(cairo_surface_t* group, const Shadow& shadow, double opacity);
    // Where the drawing inside each open layer put pixels (device space, a box that holds them all):
    // the layer is painted only there, since the rest of its group is transparent and leaves the
    // pixels under it as they are.
    struct Ink {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool any = false, unbounded = false;
    };
    void noteInk(double x0, double y0, double x1, double y1);  // a user-space box
    void noteDeviceInk(Ink box);
    std::vector<Ink> inks_;
    // Each open layer: drawn into a kept surface of the canvas's size (with the context below it
    // as `parent`), or a Cairo group (no parent).
    struct OpenLayer {
        cairo_t* parent = nullptr;
        size_t scratch = 0;  // index into scratch_
    };
    bool beginScratchLayer();
    void endScratchLayer(const OpenLayer& open, Ink& ink, double opacity);
    void paintLayer(Ink& ink, double opacity);
    void clearScratch(size_t index, const Ink& ink);
    void closeLayers();
    std::vector<OpenLayer> layers_;
    // Transparent outside open layers' drawing; one per depth of nested layers.
    std::vector<cairo_surface_t*> scratch_;
    // Rendered texts (premultiplied, null when the text renders nothing) by everything that makes
    // their pixels, with the reset count at their last use.
    struct TextImage {
        cairo_surface_t* surface = nullptr;
        uint32_t width = 0, height = 0;
        uint64_t frame = 0;
    };
    static constexpr size_t kMaxTextImages = 1024;
    std::unordered_map<std::string, TextImage> textImages_;
    uint64_t textFrame_ = 0;
    void clearTextImages();
    static bool drawable(const gpu::ImageRGBA& image);
    static cairo_surface_t* premultipliedSurface(const gpu::ImageRGBA& image);
    void paintSurface(cairo_surface_t* surface, uint32_t width, uint32_t height, Rect r);

    // After a reset the pixels are cleared only when something is drawn or read, except inside
    // opaqueBox_: the box an opaque frame copied into place as the first drawing (empty if none).
    struct PixelBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x0 >= x1 || y0 >= y1; }
    };
    void settleClear() const;
    mutable bool pendingClear_ = false;
    PixelBox opaqueBox_;

    uint32_t width_ = 0, height_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    State state_;
    std::vector<State> saved_;
};

}  // namespace platform::ui
