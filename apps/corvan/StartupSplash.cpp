// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupSplash.h"

#include <algorithm>

#include "ui/views/LabelView.h"
#include "ui/views/ProgressView.h"

namespace corvan {

using platform::ui::Color;
using platform::ui::Rect;

std::shared_ptr<ZVSplashViewController> makeStartupSplash(double width, double height) {
    auto splash = std::make_shared<ZVSplashViewController>();
    splash->setTotalTicksMac(kStartupSteps);
    auto view = splash->view();
    view->setFrame(Rect{{0, 0}, width, height});
    // The presets panel's ground, so the panel that follows does not flash a new colour.
    view->setBackgroundColor(Color{0.114, 0.118, 0.125, 1});

    const double barWidth = std::clamp(width * 0.4, 160.0, 420.0);
    const double middle = height / 2;
    auto name = std::make_shared<platform::ui::LabelView>(Rect{{0, middle - 56}, width, 40});
    name->setText("CORVAN");
    name->setFont(platform::ui::Font::namedOrFallback("DejaVu Sans Condensed Bold", 30));
    name->setTextColor(Color{0.86, 0.86, 0.86, 1});
    name->setTextAlignment(platform::ui::TextAlignment::Center);
    view->addSubview(name);

    auto bar = std::make_shared<platform::ui::ProgressView>(Rect{{(width - barWidth) / 2, middle + 4}, barWidth, 4});
    bar->setProgressTintColor(Color{0.93, 0.55, 0.16, 1});  // the panel's lit orange
    bar->setTrackTintColor(Color{0.25, 0.26, 0.28, 1});
    bar->setHidden(true);  // the splash shows it as it appears
    view->addSubview(bar);
    return splash;
}

}  // namespace corvan
