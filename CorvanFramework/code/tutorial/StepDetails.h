// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One step of a running tutorial: its text and the places of the panel it points at, made once
// from a step line and never changed.

#include <memory>
#include <string>
#include <vector>

#include "ZVGeometry.h"
#include "ZVWidget.h"

class StepDetails {
public:
    StepDetails(std::string text, std::vector<CGRect> focusAreas, std::vector<std::shared_ptr<ZVHighlightArea>> highlightAreas)
        : text_(std::move(text)), focusAreas_(std::move(focusAreas)), highlightAreas_(std::move(highlightAreas)) {}

    const std::string& text() const { return text_; }
    // Frames of the sections the step leaves unshaded, in the panel's layout coordinates.
    const std::vector<CGRect>& focusAreas() const { return focusAreas_; }
    // The controls the step marks with arrows.
    const std::vector<std::shared_ptr<ZVHighlightArea>>& highlightAreas() const { return highlightAreas_; }

private:
    std::string text_;
    std::vector<CGRect> focusAreas_;
    std::vector<std::shared_ptr<ZVHighlightArea>> highlightAreas_;
};
