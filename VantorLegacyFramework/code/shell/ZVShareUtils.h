#pragma once
// The file-sharing service of a screen: exports and imports of presets, banks and recordings.
// Made by the main view controller at set-up; holds its screen weakly.

#include <memory>
#include <string>

#include "ui/gestures/Geometry.h"

namespace platform::ui {
class ViewController;
class ViewNode;
}
class ZVUIIntegrationProtocol;

class ZVShareUtils {
public:
    ZVShareUtils(std::weak_ptr<platform::ui::ViewController> viewController, std::weak_ptr<ZVUIIntegrationProtocol> uip)
        : viewController_(std::move(viewController)), uip_(std::move(uip)) {}
    ZVShareUtils(const ZVShareUtils&) = delete;
    ZVShareUtils& operator=(const ZVShareUtils&) = delete;
    virtual ~ZVShareUtils() = default;

    // Offers a controller-map file to other programs, the menu pointing at `rect` of `view`; false
    // when nothing is offered (no sharing service on this system).
    virtual bool shareMappingFromPath(const std::string& /*path*/, platform::ui::Rect /*rect*/,
                                      platform::ui::ViewNode* /*view*/) {
        return false;
    }

    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }

private:
    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
};
