// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Swipe actions of a table row: the buttons a swipe along a row uncovers, each with a title, a
// style and a background, and a handler that reports through its completion whether it acted.
// A configuration lists them from the edge the swipe uncovers inward. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/text/Font.h"

namespace platform::ui {

enum class ContextualActionStyle { normal, destructive };

class ContextualAction {
public:
    using Completion = std::function<void(bool actionPerformed)>;
    using Handler = std::function<void(ContextualAction&, Completion)>;

    ContextualAction(ContextualActionStyle style, std::string title, Handler handler)
        : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}

    ContextualActionStyle style() const { return style_; }
    const std::string& title() const { return title_; }
    const Color& backgroundColor() const { return background_; }
    void setBackgroundColor(Color colour) { background_ = colour; }

    // Runs the handler as a tap on the uncovered button does; the result is what the handler
    // passed to its completion (false when it never called it).
    bool perform() {
        bool performed = false;
        if (handler_) handler_(*this, [&performed](bool acted) { performed = acted; });
        return performed;
    }

private:
    ContextualActionStyle style_;
    std::string title_;
    Color background_{0.5, 0.5, 0.5, 1.0};
    Handler handler_;
};

class SwipeActionsConfiguration {
public:
    explicit SwipeActionsConfiguration(std::vector<std::shared_ptr<ContextualAction>> actions = {})
        : actions_(std::move(actions)) {}

    const std::vector<std::shared_ptr<ContextualAction>>& actions() const { return actions_; }
    // Whether a swipe across the whole row runs the first action.
    bool performsFirstActionWithFullSwipe() const { return fullSwipe_; }
    void setPerformsFirstActionWithFullSwipe(bool performs) { fullSwipe_ = performs; }

private:
    std::vector<std::shared_ptr<ContextualAction>> actions_;
    bool fullSwipe_ = true;
};

}  // namespace platform::ui
