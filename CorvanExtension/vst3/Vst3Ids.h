// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ids hosts keep in their projects: the two classes', and the parameters' besides the
// instance's own (whose ids are the port table's indices). Never change them.

#include "Vst3Abi.h"

namespace corvan::vst3 {

inline constexpr vst3abi::Uid kInstrumentClassId{0x08D015B0, 0xA3E64AB1, 0x9D4E4923, 0x170A4569};
inline constexpr vst3abi::Uid kEffectClassId{0x16BB69D1, 0x7C974D28, 0xB8F4F3B9, 0x9CC38773};

// Parameters of the VST3 plug-in besides the instance's (whose ids are the port table's small
// indices): the program list's, and one hidden parameter per MIDI controller the host maps.
inline constexpr vst3abi::ParamID kProgramParamId = 0x20000;
inline constexpr vst3abi::ParamID kMidiParamBase = 0x10000;  // + controller number (0-119, 128, 129)
inline constexpr vst3abi::ProgramListID kFactoryProgramList = 1;

}  // namespace corvan::vst3
