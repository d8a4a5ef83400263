// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tooltip of fixed texts, for what the toolbar shows of no widget's own: a jack's connection, and
// what MIDI learn for one control says.

#include <string>
#include <utility>

#include "ZVWidget.h"

class ZVTextTooltip : public ZVTooltipProtocol {
public:
    void set(std::string legend, std::string value) {
        legend_ = std::move(legend);
        value_ = std::move(value);
    }
    std::string tooltipLegend() override { return legend_; }
    std::string tooltipValue() override { return value_; }

private:
    std::string legend_, value_;
};
