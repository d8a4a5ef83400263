// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The principal class of an audio-unit extension: a view controller (the unit's interface) that
// is at the same time the factory of the extension's units. A host loads it, asks it for a unit
// (before or after the view loads), and shows its view.

#include <memory>

#include "audiounit/AudioUnit.h"
#include "ui/controllers/ViewController.h"

namespace platform {

class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;
    // The unit for the description, or null with the unit's error. Any thread.
    virtual std::shared_ptr<AUAudioUnit> createAudioUnitWithComponentDescription(
        const AudioComponentDescription& description, AUError* error) = 0;
};

class AUViewController : public ui::ViewController, public AUAudioUnitFactory {};

}  // namespace platform
