// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The six gesture hint pictures of the quick start as views. Each draws its picture stretched to
// its bounds (no aspect fit: the quick start sizes them to their design proportions), mirrored
// about the vertical centre line while `flipped`. Static pictures: no animation, no touches.

#include "ZVGestureOutlines.h"
#include "ui/views/ViewNode.h"

// Fills the picture's paths into `bounds`' size from its (0, 0), mirrored when flipped.
void ZVDrawGesturePicture(platform::ui::Canvas& canvas, const ZVGesturePicture& picture, platform::ui::Rect bounds,
                          bool flipped);

// The near-white, three-quarters opaque fill of every picture.
inline constexpr platform::ui::Color kZVGestureFillColour{1.0, 1.0, 0.996, 0.743};

#define ZV_GESTURE_VIEW(Name, Picture)                                                            \
    class Name : public platform::ui::ViewNode {                                                 \
    public:                                                                                       \
        using ViewNode::ViewNode;                                                                 \
        bool flipped() const { return flipped_; }                                                 \
        /* Takes effect at the next layout or redraw. */                                          \
        void setFlipped(bool flipped) { flipped_ = flipped; }                                     \
        /* The picture follows every change of size. */                                           \
        void layoutSubviews() override {                                                          \
            ViewNode::layoutSubviews();                                                           \
            setNeedsDisplay();                                                                    \
        }                                                                                         \
        void draw(platform::ui::Canvas& canvas, platform::ui::Rect) override {                   \
            ZVDrawGesturePicture(canvas, ZVGesturePictureFor(ZVGesture::Picture), bounds(), flipped_); \
        }                                                                                         \
                                                                                                  \
    private:                                                                                      \
        bool flipped_ = false;                                                                    \
    }

ZV_GESTURE_VIEW(ZVOneFingerTapGestureView, oneFingerTap);
ZV_GESTURE_VIEW(ZVOneFingerSwipeDownGestureView, oneFingerSwipeDown);
ZV_GESTURE_VIEW(ZVOneFingerSwipeLeftGestureView, oneFingerSwipeLeft);
ZV_GESTURE_VIEW(ZVTwoFingerPinchGestureView, twoFingerPinch);
ZV_GESTURE_VIEW(ZVTwoFingerSpreadGestureView, twoFingerSpread);
ZV_GESTURE_VIEW(ZVTwoFingerPanGestureView, twoFingerPan);

#undef ZV_GESTURE_VIEW
