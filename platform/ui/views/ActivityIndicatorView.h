// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A busy spinner: twelve spokes around the centre. Stopped, it hides itself when hidesWhenStopped
// is on (the default; a new indicator is stopped and so hidden), and starting shows it again.
// The spokes do not turn: nothing here runs animations. Takes no touches by default.

#include "ui/views/ViewNode.h"

namespace platform::ui {

class ActivityIndicatorView : public ViewNode {
public:
    explicit ActivityIndicatorView(Rect frame = {});

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    // Default: opaque white.
    Color color() const { return colour_; }
    void setColor(Color colour);

    void draw(Canvas& canvas, Rect dirty) override;

private:
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    Color colour_ = Color::white();
};

}  // namespace platform::ui
