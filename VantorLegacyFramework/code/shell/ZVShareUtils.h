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
    virtual ~ZVShareUtils() = default;
    ZVShareUtils(const ZVShareUtils&) = delete;
    ZVShareUtils& operator=(const ZVShareUtils&) = delete;

    // Offers a preset file (full path), or a bank's presets packed under the bank suffix, to the
    // system's sharing, anchored at a rectangle of `view`. There is no system sharing service on
    // this platform yet: both do nothing until one is attached.
    virtual void sharePatchFromPath(const std::string& /*path*/, const platform::ui::Rect& /*rect*/,
                                    platform::ui::ViewNode* /*view*/) {}
    virtual void shareBankWithName(const std::string& /*bank*/, const std::string& /*suffix*/,
                                   const platform::ui::Rect& /*rect*/, platform::ui::ViewNode* /*view*/) {}

    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }

private:
    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
};
