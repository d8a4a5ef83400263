// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-process host for an audio-unit extension, as a plug-in host drives one: it loads the
// extension's view controller, asks it for the unit, shows the view, offers view configurations,
// saves and restores the unit's full state (a binary property list, as hosts keep it in their
// projects) and lists and picks factory presets. The unit renders through a ScriptedHost.
//
//   platform::ExtensionHost host([] { return MyExtensionViewController::make(); });
//   auto unit = host.requestAudioUnit(description, &error);   // before or after showView()
//   host.showView(1024, 768);
//   host.scripted().setFormat(44100.0); host.scripted().allocate(); host.scripted().render(...);
//   auto bytes = host.saveState();
//   host.close();                                             // teardown; the destructor does it too
//
// Main thread, except renders through scripted() on whatever thread the caller chooses.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiounit/AUViewController.h"
#include "audiounit/ScriptedHost.h"

namespace platform {

class ExtensionHost {
public:
    // Makes the extension's principal class (its initialiser from the extension's archive).
    using Loader = std::function<std::shared_ptr<AUViewController>()>;
    // Where refusals are reported (a line each); stderr when empty.
    using Log = std::function<void(const std::string&)>;

    explicit ExtensionHost(Loader loader, Log log = {});
    ~ExtensionHost();
    ExtensionHost(const ExtensionHost&) = delete;
    ExtensionHost& operator=(const ExtensionHost&) = delete;

    // The view controller, made on first use; none when the loader made none.
    AUViewController* viewController();
    // Asks the view controller for a unit; it is kept (one unit per host). Null with the error when
    // the extension refused.
    std::shared_ptr<AUAudioUnit> requestAudioUnit(const AudioComponentDescription& description,
                                                  AUError* error = nullptr);
    const std::shared_ptr<AUAudioUnit>& audioUnit() const { return unit_; }
    // The render side over the unit (made with the unit).
    ScriptedHost* scripted() { return scripted_.get(); }

    // Loads the view at the size (points) and shows it: the appearance callbacks run.
    void showView(double width, double height);
    void hideView();
    bool viewShown() const { return shown_; }

    // The configurations of `offered` the unit supports, by index. An empty offer is refused
    // (logged) without asking the unit.
    std::vector<size_t> offerViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& offered);
    // Offers the configurations and selects the first the unit supports; false (logged) when none.
    bool chooseViewConfiguration(const std::vector<AUAudioUnitViewConfiguration>& offered);

    // The unit's full state as a binary property list; none without a unit.
    std::optional<std::vector<uint8_t>> saveState();
    // Reads a property list and gives the dictionary to the unit. Bytes that are no property list,
    // a list whose top is no dictionary, or more than kMaxStateBytes are refused (logged, false,
    // and what was wrong in `why` when given) and the unit is not touched; otherwise the unit's
    // answer.
    bool restoreState(const std::vector<uint8_t>& bytes, std::string* why = nullptr);
    static constexpr size_t kMaxStateBytes = 64u << 20;

    // The unit's factory presets, in its order.
    std::vector<std::shared_ptr<AUAudioUnitPreset>> factoryPresets();
    // Makes the factory preset numbered `number` current; false (logged) when there is no such
    // preset.
    bool selectFactoryPreset(int64_t number);

    // Teardown as a host closes a plug-in: the view goes away, the render side, the unit and the
    // view controller are let go. Harmless when repeated.
    void close();

private:
    void log(const std::string& line) const;

    Loader loader_;
    Log log_;
    std::shared_ptr<AUViewController> controller_;
    std::shared_ptr<AUAudioUnit> unit_;
    std::unique_ptr<ScriptedHost> scripted_;
    bool shown_ = false;
};

}  // namespace platform
