// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's two look-ups that turn a tutorial step's keys into places on the panel.

#include <algorithm>
#include <cctype>

#include "ZVCorvanViewController.h"
#include "ZVTutorialAreaTables.h"

namespace {
// A table key names its widget path; any other key is taken as a widget path itself, as typed.
std::string tutorialWidgetPath(const std::unordered_map<std::string, std::string>& table, const std::string& key) {
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto found = table.find(upper);
    return found == table.end() ? key : found->second;
}
}  // namespace

CGRect ZVCorvanViewController::findFocusArea(const std::string& key) {
    if (!modularWidget_) return CGRectNull;
    auto widget = modularWidget_->widgetWithPath(tutorialWidgetPath(ZVTutorialSectionAreas(), key), true);
    return widget ? widget->frame() : CGRectNull;
}

ZVHighlightArea ZVCorvanViewController::findHighlightArea(const std::string& key) {
    if (!modularWidget_) return ZVHighlightArea(CGRectNull, false);
    auto widget = modularWidget_->widgetWithPath(tutorialWidgetPath(ZVTutorialControlAreas(), key), true);
    if (!widget) return ZVHighlightArea(CGRectNull, false);
    return ZVHighlightArea(widget->focusFrame(), widget->focusRotated());
}
