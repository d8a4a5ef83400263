// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A horizontal progress bar: a track over the bounds and a bar filled from the left to the
// progress (0 to 1). Takes no touches by default.

#include "ui/views/ViewNode.h"

namespace platform::ui {

class ProgressView : public ViewNode {
public:
    explicit ProgressView(Rect frame = {});

    double progress() const { return progress_; }
    // Clamped to 0..1; not finite counts as 0. There is no animation: `animated` changes nothing.
    void setProgress(double progress, bool animated = false);

    Color progressTintColor() const { return tint_; }
    void setProgressTintColor(Color colour);
    Color trackTintColor() const { return track_; }
    void setTrackTintColor(Color colour);

    void draw(Canvas& canvas, Rect dirty) override;

private:
    double progress_ = 0;
    Color tint_{0.0, 0.478, 1.0, 1.0};
    Color track_{0.72, 0.72, 0.74, 1.0};
};

}  // namespace platform::ui
