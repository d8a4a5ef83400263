// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The machinery behind ViewNode::animate, shared by the view and its animation code only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/views/ViewNode.h"

namespace platform::ui::detail {

enum AnimatableProperty : int { kAnimateFrame, kAnimateAlpha, kAnimateTransform, kAnimateBackground };

// The animatable look of a view; each animation reads only its own property.
struct AnimatableValues {
    Rect frame;
    double alpha = 1;
    AffineTransform transform;
    std::optional<Color> background;
};

// The animations one changes block started, for its completion.
struct AnimationGroup {
    uint64_t sequence = 0;  // completions of one step run in the order the blocks ran
    std::function<void(bool)> completion;
    int running = 0;
    bool cut = false;
};

struct PropertyAnimation {
    int property = kAnimateFrame;
    AnimatableValues from;  // the end is the view's model value
    uint64_t start = 0, end = 0;  // host ticks
    AnimationCurve curve = AnimationCurve::easeInOut;
    std::shared_ptr<AnimationGroup> group;
};

struct ViewAnimations {
    std::vector<PropertyAnimation> running;
    AnimatableValues shown;  // the presentation values of the running properties
};

// The block being run by animate(): the properties its changes touch, with where they were shown.
struct AnimationContext {
    struct Change {
        ViewNode* view;
        int property;
        AnimatableValues from;
    };
    std::vector<Change> changes;
    AnimationContext* outer = nullptr;

    static inline AnimationContext* current = nullptr;
};

// The process-wide stepper: the views with running animations and the timer that steps them.
struct Animator {
    static Animator& shared();

    void add(ViewNode* view);
    void remove(ViewNode* view);
    void step();

    std::vector<ViewNode*> views;
    uint64_t generation = 0;  // a queued step of an older generation does nothing
    bool armed = false;
    uint64_t timerId = 0;

private:
    void arm();
    void disarm();
};

}  // namespace platform::ui::detail
