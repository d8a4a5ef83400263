// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterAppPanel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "SoundDeviceStandalone.h"
#include "ZVCorvanViewController.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/text/Font.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

namespace corvan {

// Turns a list of connected client names into a host name, icon and transport view on the main
// screen, and key presses into transport commands. Peer lists reach InterAppPanel from the link,
// which picks one host, has its icon drawn from the name alone and tells the screen to show or
// hide the panel. Rewind, play and stop go straight to the link, while record travels as a
// notification that the panel itself observes. The play key's light comes from polling through
// refresh(), not from the key press. The link must outlive the panel, whose destructor still calls
// it.
const char* const ZVInterAppRecordNotification = "ZV:InterAppRecord";

namespace {

using platform::Colour;
using platform::ui::Point;
using platform::ui::Rect;

constexpr const char* kNameFont = "TradeGothicLTCom-BdCn20";
constexpr double kNameHeight = 16, kKeySide = 40;

// A colour from hue (degrees), saturation and value.
Colour fromHsv(double hue, double saturation, double value) {
    // The largest channel ends at `value`, the smallest at `value - c`. For hue 210, saturation
    // 0.55 and value 0.62: c = 0.341, h = 3.5, x = 0.1705 and m = 0.279, so the fourth branch
    // gives (0.279, 0.4495, 0.62). The hue must not be negative, or h falls outside 0 to 6.
    const double c = value * saturation;
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) r = c, g = x;
    else if (h < 2) r = x, g = c;
    else if (h < 3) g = c, b = x;
    else if (h < 4) g = x, b = c;
    else if (h < 5) r = x, b = c;
    else r = c, b = x;
    const double m = value - c;
    return Colour{r + m, g + m, b + m, 1};
}

// The icon: drawn by the compositor into a picture.
class HostIconView final : public platform::ui::ViewNode {
public:
    HostIconView(double side, std::string initials, Colour colour)
        : ViewNode(Rect{{0, 0}, side, side}), initials_(std::move(initials)), colour_(colour) {}
    void draw(platform::ui::Canvas& canvas, Rect) override {
        const Rect b = bounds();
        const double radius = b.width * 0.22;
        canvas.save();
        canvas.beginPath();
        // The inset of one point leaves room for the rim inside the picture. The same path serves
        // the fill and then the stroke, so no beginPath may come between them.
        canvas.addRoundedRect(Rect{{1, 1}, b.width - 2, b.height - 2}, radius);
        canvas.setFillColor(colour_);
        canvas.fillPath();
        // A lighter rim, so a dark colour still stands off the panel's plate.
        canvas.setStrokeColor(Colour{1, 1, 1, 0.35});
        canvas.setLineWidth(1);
        canvas.strokePath();
        canvas.drawText(initials_, platform::ui::Font::namedOrFallback(kNameFont, b.height * 0.46), Colour::white(), b,
                        platform::ui::TextAlignment::Center);
        canvas.restore();
    }

private:
    std::string initials_;
    Colour colour_;
};

enum class Glyph { Rewind, Play, Stop, Record };

// A transport key: a rounded key with its glyph; play's glyph turns green while selected (rolling).
class TransportKey final : public platform::ui::Button {
public:
    explicit TransportKey(Glyph glyph) : glyph_(glyph) {}
    void draw(platform::ui::Canvas& canvas, Rect) override {
        const Rect b = bounds();
        canvas.save();
        canvas.beginPath();
        canvas.addRoundedRect(Rect{{0.5, 0.5}, b.width - 1, b.height - 1}, 6);
        Colour fill{0.2, 0.2, 0.22, 1};
        // Order matters: a pressed key takes the highlight fill even while selected, yet its
        // border and glyph stay green.
        if (isSelected()) fill = Colour{0.13, 0.3, 0.17, 1};
        if (isHighlighted()) fill = Colour{0.34, 0.34, 0.37, 1};
        canvas.setFillColor(fill);
        canvas.fillPath();
        canvas.setStrokeColor(isSelected() ? Colour{0.35, 0.85, 0.45, 1} : Colour{0.494, 0.486, 0.478, 1});
        canvas.setLineWidth(1);
        canvas.strokePath();

        // `s` is the glyph's half size, so glyphs scale with the key: a 40-point key has its
        // centre at 20 and s = 8.
        const double cx = b.width / 2, cy = b.height / 2, s = b.width * 0.2;
        const Colour ink = isSelected() ? Colour{0.45, 0.95, 0.55, 1} : Colour{0.9, 0.9, 0.91, 1};
        canvas.setFillColor(ink);
        canvas.beginPath();
        switch (glyph_) {
        case Glyph::Rewind:
            // A bar and two triangles pointing left: back to the start.
            canvas.addRect(Rect{{cx - s * 1.15, cy - s}, s * 0.3, 2 * s});
            // With s = 8 the bar spans 10.8 to 13.2 and the triangles 13.6 to 21.6 and 21.6 to
            // 29.6, so the second starts where the first ends.
            for (double x : {cx - s * 0.8, cx + s * 0.2}) {
                canvas.moveTo(Point{x, cy});
                canvas.lineTo(Point{x + s, cy - s});
                canvas.lineTo(Point{x + s, cy + s});
                canvas.closePath();
            }
            break;
        case Glyph::Play:
            canvas.moveTo(Point{cx - s * 0.8, cy - s * 1.1});
            canvas.lineTo(Point{cx + s * 1.1, cy});
            canvas.lineTo(Point{cx - s * 0.8, cy + s * 1.1});
            canvas.closePath();
            break;
        case Glyph::Stop:
            canvas.addRect(Rect{{cx - s * 0.9, cy - s * 0.9}, s * 1.8, s * 1.8});
            break;
        case Glyph::Record:
            // Replaces the ink set above, so the dot is red whatever the key's state. A corner
            // radius of half the side makes the square a circle.
            canvas.setFillColor(Colour{0.92, 0.26, 0.22, 1});
            canvas.addRoundedRect(Rect{{cx - s, cy - s}, 2 * s, 2 * s}, s);
            break;
        }
        // The cases only build a path; this one fill paints whichever glyph was chosen, in the
        // last colour set.
        canvas.fillPath();
        canvas.restore();
    }

private:
    Glyph glyph_;
};

class DeviceInterAppLink final : public InterAppLink {
public:
    // Keeps a reference without owning it: the device must outlive this link.
    explicit DeviceInterAppLink(SoundDeviceStandalone& device) : device_(device) {}
    std::vector<std::string> connectedPeers() const override { return device_.connectedPeers(); }
    void setPeersChangedHandler(PeersHandler handler) override { device_.setPeersChangedHandler(std::move(handler)); }
    void transportStart() override { device_.transportStart(); }
    void transportStop() override { device_.transportStop(); }
    void transportLocate(uint64_t frame) override { device_.transportLocate(frame); }
    bool transportRolling() const override { return device_.transportRolling(); }

private:
    SoundDeviceStandalone& device_;
};

}  // namespace

std::unique_ptr<InterAppLink> makeDeviceInterAppLink(SoundDeviceStandalone& device) {
    return std::make_unique<DeviceInterAppLink>(device);
}

// Splits the name at characters that are not alphanumeric and ignores words after the second: "my
// host-2" gives "MH", "synth" gives "Sy", "x" gives "X", and an empty name or "--" gives "?".
std::string hostInitials(const std::string& name) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold for bytes above 127.
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            word += ch;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // A name that ends in a letter or digit has no separator after it to store its last word.
    if (!word.empty()) words.push_back(word);
    std::string initials;
    if (words.size() >= 2) {
        initials += static_cast<char>(std::toupper(static_cast<unsigned char>(words[0][0])));
        initials += static_cast<char>(std::toupper(static_cast<unsigned char>(words[1][0])));
    } else if (!words.empty()) {
        initials += static_cast<char>(std::toupper(static_cast<unsigned char>(words[0][0])));
        if (words[0].size() > 1) initials += static_cast<char>(std::tolower(static_cast<unsigned char>(words[0][1])));
    } else {
        initials = "?";
    }
    return initials;
}

Colour hostColour(const std::string& name) {
    // FNV-1a: the same colour on every machine and run (std::hash promises neither).
    uint32_t hash = 2166136261u;
    // Reading bytes as unsigned keeps the result independent of whether char is signed; the
    // multiplication wraps at 32 bits, as the hash intends. An empty name leaves the starting
    // value, whose remainder by 360 is hue 61.
    for (unsigned char ch : name) {
        hash ^= ch;
        hash *= 16777619u;
    }
    // Muted enough for the dark panel, bright enough for white initials.
    return fromHsv(static_cast<double>(hash % 360), 0.55, 0.62);
}

// The picture is `side * scale` pixels wide, 88 for 44 points at scale 2, and the image is given
// the same scale. Empty when rendering fails.
std::optional<platform::ui::Image> makeHostIcon(const std::string& name, double side, double scale) {
    HostIconView icon(side, hostInitials(name), hostColour(name));
    auto pixels = platform::ui::renderView(icon, scale);
    if (!pixels) return std::nullopt;
    return platform::ui::Image::make(std::move(*pixels), scale);
}

// ---- the transport view

InterAppTransportView::InterAppTransportView() {
    hostName = std::make_shared<platform::ui::LabelView>();
    hostName->setFont(platform::ui::Font::namedOrFallback(kNameFont, 14));
    hostName->setTextColor(Colour{0.92, 0.92, 0.93, 1});
    addSubview(hostName);
    rewind = std::make_shared<TransportKey>(Glyph::Rewind);
    play = std::make_shared<TransportKey>(Glyph::Play);
    stop = std::make_shared<TransportKey>(Glyph::Stop);
    record = std::make_shared<TransportKey>(Glyph::Record);
    // Adds the keys in the left-to-right order that layoutSubviews() also uses.
    for (const auto& key : {rewind, play, stop, record}) addSubview(key);
}

void InterAppTransportView::setHostName(const std::string& name) { hostName->setText(name); }

void InterAppTransportView::setRolling(bool rolling) {
    // Remembered so that refresh() can compare it with the link's state.
    rolling_ = rolling;
    play->setSelected(rolling);
}

void InterAppTransportView::layoutSubviews() {
    const Rect b = bounds();
    hostName->setFrame(Rect{{2, 0}, b.width - 4, kNameHeight});
    // The spare width is shared among the three gaps: a width of 220 leaves 60, so gaps of 20 and
    // keys at 0, 60, 120 and 180. Below 160 the gap stays 0 and the last key runs past the right
    // edge.
    const double gap = std::max(0.0, (b.width - 4 * kKeySide) / 3);
    // Keys sit on the bottom edge, so the view needs a height of at least 56 to keep them clear of
    // the name.
    const double y = b.height - kKeySide;
    double x = 0;
    for (const auto& key : {rewind, play, stop, record}) {
        key->setFrame(Rect{{x, y}, kKeySide, kKeySide});
        x += kKeySide + gap;
    }
}

// ---- the panel's glue

InterAppPanel::InterAppPanel(std::shared_ptr<ZVCorvanViewController> screen, InterAppLink& link, double iconScale)
    : screen_(screen), link_(link), iconScale_(iconScale), transport_(std::make_shared<InterAppTransportView>()) {
    // The key handlers capture the link, not the panel, and the destructor does not remove them:
    // the link must live as long as these keys can be pressed.
    InterAppLink* device = &link_;
    transport_->rewind->addTarget(platform::ui::ControlEvent::touchUpInside,
                                  [device](platform::ui::Control&) { device->transportLocate(0); });
    transport_->play->addTarget(platform::ui::ControlEvent::touchUpInside,
                                [device](platform::ui::Control&) { device->transportStart(); });
    transport_->stop->addTarget(platform::ui::ControlEvent::touchUpInside,
                                [device](platform::ui::Control&) { device->transportStop(); });
    // The screen is handed the view that holds this handler; a strong pointer here could keep the
    // screen alive through its own view.
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    transport_->record->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
        if (auto s = weak.lock()) s->notificationCenter()->post(ZVInterAppRecordNotification);
    });
    screen->setupInterAppTransportView(transport_);

    platform::NotificationCenter& centre = *screen->notificationCenter();
    // Both observers capture `this`, so their tokens are kept for the destructor. The host's name
    // is read when the notification arrives, not when the observer is added.
    tokens_.push_back(centre.addObserver(ZVGotoIAAHostNotification, [this](const platform::Notification&) {
        std::fprintf(stderr, "corvan: cannot bring '%s' forward: raising another program's window is left to the "
                             "window manager\n",
                     host_.empty() ? "the host" : host_.c_str());
    }));
    tokens_.push_back(centre.addObserver(ZVInterAppRecordNotification, [this](const platform::Notification&) {
        std::fprintf(stderr, "corvan: recording is left to the host: record in '%s'\n",
                     host_.empty() ? "the host" : host_.c_str());
    }));
    // Later changes come through the handler; the direct call covers clients connected before it
    // was set, and refresh() picks up a transport that already rolls.
    link_.setPeersChangedHandler([this](const std::vector<std::string>& peers) { peersChanged(peers); });
    peersChanged(link_.connectedPeers());
    refresh();
}

InterAppPanel::~InterAppPanel() {
    // The handler captures `this` and the link outlives the panel, so it must be cleared first.
    // The observers can be removed only while the screen, which gives access to their centre,
    // still exists.
    link_.setPeersChangedHandler(nullptr);
    if (auto screen = screen_.lock())
        for (auto token : tokens_) screen->notificationCenter()->removeObserver(token);
}

void InterAppPanel::refresh() {
    // Asking the link each time also shows starts and stops that did not come from this panel's
    // keys; the view is touched only on a change.
    const bool rolling = link_.transportRolling();
    if (rolling != transport_->rolling()) transport_->setRolling(rolling);
}

// An empty `host_` means that no host is shown. Traced: {A, B} shows A; {B, A} changes nothing;
// {B} switches to B without a disconnect in between; an empty list hides the panel.
void InterAppPanel::peersChanged(const std::vector<std::string>& peers) {
    auto screen = screen_.lock();
    if (!screen) return;
    if (peers.empty()) {
        // With no host shown there is nothing to hide, as when the constructor passes an empty
        // first list.
        if (host_.empty()) return;
        std::fprintf(stderr, "corvan: '%s' no longer takes corvan's output: the inter-app panel hides\n", host_.c_str());
        // Cleared only after the message above has used the name.
        host_.clear();
        transport_->setHostName("");
        screen->interAppDisconnected();
        return;
    }
    // The first peer is the host; it stays the host while it keeps its connection.
    if (!host_.empty() && std::find(peers.begin(), peers.end(), host_) != peers.end()) return;
    // The list is not empty here, so front() is valid. This is reached with no host yet or with
    // the old one gone from the list.
    host_ = peers.front();
    std::fprintf(stderr, "corvan: '%s' takes corvan's output: the inter-app panel shows it as the host\n",
                 host_.c_str());
    transport_->setHostName(host_);
    transport_->setNeedsLayout();
    // Draws at no less than two pixels a point: an `iconScale_` of 1 still gives 88 pixels, 3
    // gives 132. The screen may receive an empty icon if drawing failed.
    screen->interAppConnected(makeHostIcon(host_, 44, std::max(iconScale_, 2.0)));
}

}  // namespace corvan
