// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's side of the main screen's inter-app panel, on JACK: another JACK client
// that Corvan's outputs feed (not the system's playback ports) is Corvan's host. The first of
// them shows the panel with a generated icon and the host's name; when the last goes, the panel
// hides. The panel's transport keys drive JACK's transport; record and the host icon have nothing
// to do here but say so, as JACK gives no way to record in another program or raise its window.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/canvas/Image.h"
#include "ui/views/ViewNode.h"

class SoundDeviceStandalone;
class ZVCorvanViewController;
namespace platform::ui {
class Button;
class LabelView;
}  // namespace platform::ui

namespace corvan {

// Posted on the main screen's private centre, no object, by the panel's record key.
extern const char* const ZVInterAppRecordNotification;  // "ZV:InterAppRecord"

// What the panel asks of the audio device: the JACK clients Corvan's outputs feed and JACK's
// transport. The desktop program answers it from its JACK device; tests bring their own.
class InterAppLink {
public:
    using PeersHandler = std::function<void(const std::vector<std::string>&)>;
    virtual ~InterAppLink() = default;
    // The other clients, without "system" and Corvan itself.
    virtual std::vector<std::string> connectedPeers() const = 0;
    // Called on the main thread whenever that list changes.
    virtual void setPeersChangedHandler(PeersHandler handler) = 0;
    virtual void transportStart() = 0;
    virtual void transportStop() = 0;
    virtual void transportLocate(uint64_t frame) = 0;
    virtual bool transportRolling() const = 0;
};

// The panel's questions answered by the program's JACK device.
std::unique_ptr<InterAppLink> makeDeviceInterAppLink(SoundDeviceStandalone& device);

// The host's icon, as JACK clients bring none: its initials (two words: their first letters; one
// word: its first two) on a rounded square whose colour comes from a hash of the whole name, the
// same on every run. `side` points wide at `scale` pixels a point.
std::string hostInitials(const std::string& name);
platform::Colour hostColour(const std::string& name);
std::optional<platform::ui::Image> makeHostIcon(const std::string& name, double side, double scale);

// The panel's transport: the host's name over four keys, rewind (to the start), play, stop and
// record. Play lights while the transport rolls.
class InterAppTransportView final : public platform::ui::ViewNode {
public:
    InterAppTransportView();
    void setHostName(const std::string& name);
    void setRolling(bool rolling);
    bool rolling() const { return rolling_; }
    void layoutSubviews() override;

    std::shared_ptr<platform::ui::LabelView> hostName;
    std::shared_ptr<platform::ui::Button> rewind, play, stop, record;

private:
    bool rolling_ = false;
};

class InterAppPanel {
public:
    // `iconScale`: pixels a point of the host icon (the window's drawing scale). Shows the panel
    // at once when a client is connected already.
    InterAppPanel(std::shared_ptr<ZVCorvanViewController> screen, InterAppLink& link, double iconScale);
    ~InterAppPanel();
    InterAppPanel(const InterAppPanel&) = delete;
    InterAppPanel& operator=(const InterAppPanel&) = delete;

    // Once a frame: the play key follows the transport.
    void refresh();
    // The host shown; empty while none.
    const std::string& host() const { return host_; }
    const std::shared_ptr<InterAppTransportView>& transportView() const { return transport_; }

private:
    void peersChanged(const std::vector<std::string>& peers);

    std::weak_ptr<ZVCorvanViewController> screen_;
    InterAppLink& link_;
    double iconScale_;
    std::string host_;
    std::shared_ptr<InterAppTransportView> transport_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

}  // namespace corvan
