// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product patch: 149 parameters, 28 module nodes (26 without the looper), the fixed wiring
// and 148 jacks; the product answers to the engine's questions (polyphony, hold, arpeggiator,
// voice gates, locks), the quiet preset switch, the host output stage, the preset and settings
// files and the first-run storage set-up.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Graph.h"
#include "Port.h"
#include "RecorderNode.h"
#include "SynthNode.h"

class CorvanArpParameters;
class CorvanGraph;
class ADSRNode;
class AudioBridgeNode;
class MidiBridgeNode;
class DriverNode;
class VCONode;
class VCO2Node;
class NoiseNode;
class AttenuatorNode;
class FaderNode;
class AmplifierNode;
class LowPassNode;
class HighPassNode;
class VCFNode;
class MixerNode;
class VCANode;
class BankNode;
class MultiplesNode;
class TrunkNode;
class DelayNode;
class DownSampleNode;
class BeepNode;

// The looper node of the patch: forwards its display pass to the graph, which mirrors the
// looper's display values into the looper's button parameters.
class UIRecorderNode : public RecorderNode {
public:
    CorvanGraph* corvanGraph;  // borrowed: the graph owns this node
    UIRecorderNode(CorvanGraph* graph, int firstPort, BeepNode* beep);
    void processRecorderUI() override;
};

// Whether the user interface may join two jacks of these types.
bool isWireable(Port::PortType a, Port::PortType b);

// The storage set-up of one shared documents folder, serialised across processes: two programs
// starting at once on a fresh folder (a host loading two instances) must not see each other's
// half-made library. An advisory lock (flock) on the folder, held while the object lives; the
// folder is created first when missing. Where the file system has no locks, nothing is held.
class StorageSetupLock {
public:
    explicit StorageSetupLock(const std::string& sharedRoot);
    ~StorageSetupLock();
    StorageSetupLock(const StorageSetupLock&) = delete;
    StorageSetupLock& operator=(const StorageSetupLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

class CorvanGraph : public Graph {
public:
    static constexpr int kNodeIndexMax = 177;
    static constexpr int kPortIndexMax = 353;
    static constexpr int kParamCount = 149;
    static constexpr int kJackCount = 148;
    static constexpr int kFixedWiresAlways = 73;
    static constexpr int kFixedWiresWithLooper = 75;
    // Ports the product code reaches directly.
    static constexpr int kSynthPitchPort = 147;
    static constexpr int kSynthGatePort = 148;
    static constexpr int kRibbon1GatePort = 155;
    static constexpr int kRibbon2GatePort = 157;
    static constexpr int kDownsampleOutPort = 316;
    static constexpr int kBeepOutPort = 322;
    static constexpr int kBridgeToHostPort = 335;
    static constexpr int kBridgeFromHostPort = 340;

    // Whether the file at `path` can be a preset (readable text that opens as one); false with
    // the reason in *why. readPreset refuses such a file and leaves the patch as it was.
    static bool isPresetFile(const std::string& path, std::string* why);

    CorvanArpParameters* arpParameters;

    // One member per parameter, in creation order.
    Param* vcf0_freq_k = nullptr;
    Param* vcf0_range_k = nullptr;
    Param* vcf0_regen_k = nullptr;
    Param* vco0_semi_k = nullptr;
    Param* vco0_range_k = nullptr;
    Param* vco0_sync_t = nullptr;
    Param* vco1_semi_k = nullptr;
    Param* vco1_range_k = nullptr;
    Param* vco1_sync_t = nullptr;
    Param* vco2_scale_t = nullptr;
    Param* vco2_coarse_t = nullptr;
    Param* vco2_semi_k = nullptr;
    Param* vco2_range_k = nullptr;
    Param* vco2_width_k = nullptr;
    Param* vco2_aux_level_k = nullptr;
    Param* vco2_aux_wave_k = nullptr;
    Param* vco2_clamping_point_k = nullptr;
    Param* lp0_freq_k = nullptr;
    Param* hp0_freq_k = nullptr;
    Param* attenuator_level0_k = nullptr;
    Param* attenuator_level1_k = nullptr;
    Param* attenuator_level2_k = nullptr;
    Param* reversible_attenuator_level_k = nullptr;
    Param* reversible_attenuator2_level_k = nullptr;
    Param* reversible_attenuator3_level_k = nullptr;
    Param* adsr0_att_k = nullptr;
    Param* adsr0_dec_k = nullptr;
    Param* adsr0_rel_k = nullptr;
    Param* adsr0_sus_k = nullptr;
    Param* adsr1_att_k = nullptr;
    Param* adsr1_dec_k = nullptr;
    Param* adsr1_rel_k = nullptr;
    Param* adsr1_sus_k = nullptr;
    Param* mixer0_gain_k = nullptr;
    Param* mixer0_gain0_k = nullptr;
    Param* mixer0_gain1_k = nullptr;
    Param* mixer0_gain2_k = nullptr;
    Param* mixer0_gain3_k = nullptr;
    Param* vca0_curve_t = nullptr;
    Param* vca0_fixedcv_k = nullptr;
    Param* vca1_curve_t = nullptr;
    Param* vca1_fixedcv_k = nullptr;
    Param* bank0_hp_k = nullptr;
    Param* bank0_lp_k = nullptr;
    Param* bank0_bp0_k = nullptr;
    Param* bank0_bp1_k = nullptr;
    Param* bank0_bp2_k = nullptr;
    Param* bank0_bp3_k = nullptr;
    Param* bank0_bp4_k = nullptr;
    Param* bank0_bp5_k = nullptr;
    Param* bank0_bp6_k = nullptr;
    Param* bank0_bp7_k = nullptr;
    Param* driver0_semi_k = nullptr;
    Param* driver0_range_t = nullptr;
    Param* driver0_width_k = nullptr;
    Param* delay0_mix_k = nullptr;
    Param* delay0_time_k = nullptr;
    Param* delay0_fed_k = nullptr;
    Param* delay0_clocksync_t = nullptr;
    Param* ctrlout_mono_poly_t = nullptr;
    Param* controlsto0_oscillators_t = nullptr;
    Param* controlsto0_envelopes_t = nullptr;
    Param* syn_gate_t = nullptr;
    Param* syn_trigger_t = nullptr;
    Param* syn_modWheel_k = nullptr;
    Param* syn_pitchWheel_k = nullptr;
    Param* syn_aftertouch_k = nullptr;
    Param* syn_glide_k = nullptr;
    Param* syn_volume_k = nullptr;
    Param* standard_keyboard_scroller_s = nullptr;
    Param* plexa_keyboard_scale_s = nullptr;
    Param* plexa_keyboard_scroller_s = nullptr;
    Param* plexa_keyboard_scroller_width_s = nullptr;
    Param* syn_corr_k = nullptr;
    Param* syn_arp_on_off_t = nullptr;
    Param* keyboard_hold_t = nullptr;
    Param* arp_on_off_t = nullptr;
    Param* arp_velocity_pitch_t = nullptr;
    Param* arp_light_t = nullptr;
    Param* arp_latch_t = nullptr;
    Param* arp_retrigger_t = nullptr;
    Param* arp_gatelength_k = nullptr;
    Param* arp_gate1_k = nullptr;
    Param* arp_velocity1_k = nullptr;
    Param* arp_pitch1_k = nullptr;
    Param* arp_step1_t = nullptr;
    Param* arp_step1_active_t = nullptr;
    Param* arp_gate2_k = nullptr;
    Param* arp_velocity2_k = nullptr;
    Param* arp_pitch2_k = nullptr;
    Param* arp_step2_t = nullptr;
    Param* arp_step2_active_t = nullptr;
    Param* arp_gate3_k = nullptr;
    Param* arp_velocity3_k = nullptr;
    Param* arp_pitch3_k = nullptr;
    Param* arp_step3_t = nullptr;
    Param* arp_step3_active_t = nullptr;
    Param* arp_gate4_k = nullptr;
    Param* arp_velocity4_k = nullptr;
    Param* arp_pitch4_k = nullptr;
    Param* arp_step4_t = nullptr;
    Param* arp_step4_active_t = nullptr;
    Param* arp_gate5_k = nullptr;
    Param* arp_velocity5_k = nullptr;
    Param* arp_pitch5_k = nullptr;
    Param* arp_step5_t = nullptr;
    Param* arp_step5_active_t = nullptr;
    Param* arp_gate6_k = nullptr;
    Param* arp_velocity6_k = nullptr;
    Param* arp_pitch6_k = nullptr;
    Param* arp_step6_t = nullptr;
    Param* arp_step6_active_t = nullptr;
    Param* arp_gate7_k = nullptr;
    Param* arp_velocity7_k = nullptr;
    Param* arp_pitch7_k = nullptr;
    Param* arp_step7_t = nullptr;
    Param* arp_step7_active_t = nullptr;
    Param* arp_gate8_k = nullptr;
    Param* arp_velocity8_k = nullptr;
    Param* arp_pitch8_k = nullptr;
    Param* arp_step8_t = nullptr;
    Param* arp_step8_active_t = nullptr;
    Param* ribbon_1_2_t = nullptr;
    Param* ribbon_on_off_t = nullptr;
    Param* ribbon_value_k = nullptr;
    Param* ribbon_aux_k = nullptr;
    Param* ribbon1_gate_t = nullptr;
    Param* ribbon2_gate_t = nullptr;
    Param* audiobridge_bus1_mono_stereo_t = nullptr;
    Param* audiobridge_bus2_mono_stereo_t = nullptr;
    Param* midibridge_from_port0_k = nullptr;
    Param* midibridge_from_port1_k = nullptr;
    Param* midibridge_from_port2_k = nullptr;
    Param* midibridge_from_port3_k = nullptr;
    Param* midibridge_from_port4_k = nullptr;
    Param* midibridge_from_port5_k = nullptr;
    Param* midibridge_14bit_t = nullptr;
    Param* amplifier_level0_k = nullptr;
    Param* amplifier_level1_k = nullptr;
    Param* recorder_play_t = nullptr;
    Param* recorder_playbusy_t = nullptr;
    Param* recorder_record_t = nullptr;
    Param* recorder_recordbusy_t = nullptr;
    Param* recorder_overdub_t = nullptr;
    Param* recorder_copy_t = nullptr;
    Param* recorder_paste_t = nullptr;
    Param* recorder_undo_t = nullptr;
    Param* recorder_clear_t = nullptr;
    Param* recorder_share_t = nullptr;

    // One member per module node, in creation order; recorder and beep stay null without the
    // looper.
    SynthNode* syn = nullptr;
    ADSRNode* adsr0 = nullptr;
    ADSRNode* adsr1 = nullptr;
    AudioBridgeNode* audiobridge = nullptr;
    MidiBridgeNode* midibridge = nullptr;
    DriverNode* driver0 = nullptr;
    VCONode* vco0 = nullptr;
    VCONode* vco1 = nullptr;
    VCO2Node* vco2 = nullptr;
    NoiseNode* noise0 = nullptr;
    AttenuatorNode* attenuator = nullptr;
    FaderNode* reversible_attenuator = nullptr;
    FaderNode* reversible_attenuator2 = nullptr;
    FaderNode* reversible_attenuator3 = nullptr;
    AmplifierNode* amplifier = nullptr;
    LowPassNode* lp0 = nullptr;
    HighPassNode* hp0 = nullptr;
    VCFNode* vcf0 = nullptr;
    MixerNode* mixer0 = nullptr;
    VCANode* vca0 = nullptr;
    VCANode* vca1 = nullptr;
    BankNode* bank0 = nullptr;
    MultiplesNode* multiples = nullptr;
    TrunkNode* trunk = nullptr;
    DelayNode* delay0 = nullptr;
    DownSampleNode* downsample = nullptr;
    UIRecorderNode* recorder = nullptr;
    BeepNode* beep = nullptr;

    CorvanGraph();
    ~CorvanGraph() override;

    bool initStoragePaths() override;
    void createSignalPath() override;
    int getNodeIndexMax() override { return kNodeIndexMax; }
    int getPortIndexMax() override { return kPortIndexMax; }
    SynthNode* synthNode() override;
    RecorderNode* recorderNode() override;
    KeyBoard* keyBoard() override;
    void setPolyphonic(bool poly) override;
    bool getPolyphonic() override;
    bool isOperatingAsPoly() override;
    void setLegato(bool) override {}
    bool getLegato() override { return !isOperatingAsPoly(); }
    bool useModernMonoLegato() override { return false; }
    bool isSynthHeld() override;
    bool toggleHold() override;
    void triggerRibbonGate(float value) override;
    bool isArpOn() override;
    // The quiet switch: the output fades out, the patch empties (cables, envelopes, echo), each
    // step acknowledged by the render thread within a bounded number of slices; at once when no
    // render runs.
    void beginStateSwitch() override;
    // How the two waits of the last quiet switch ended (tests, diagnostics).
    const std::array<RenderProgress::Outcome, 2>& lastSwitchWaits() const { return lastSwitchWaits_; }
    void endStateSwitch() override;
    bool canReadPreset(const std::string& path) override { return isPresetFile(path, nullptr); }
    bool readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                    bool loadControllers, bool flag) override;
    bool writePreset(const std::string& path, const std::string& description, const std::string& bank,
                     const std::string& name) override;
    // The preset file writePreset would write, made in memory: a host's state holds the patch
    // without a file anywhere. None for a name writePreset refuses or when memory runs out.
    std::optional<std::vector<uint8_t>> presetBytes(const std::string& description, const std::string& bank,
                                                    const std::string& name) override;
    void saveSettings() override;
    void loadSettings() override;
    void saveSettings(const std::string& path) override;
    void loadSettings(const std::string& path) override;
    bool isVoiceGateClosed(int voice) override;
    float scaleVoiceNote(int voice, float note) override;
    bool isParamNameLocked(const std::string& name) override;

    void arpOnOffPressed(bool on);
    void processRecorderUI();

    // Renders one slice of `hostFramesPerBlock` host frames. Inputs and outputs are interleaved
    // stereo frames; the host inputs and bridge outputs may be null.
    void result(bool first, const float* inA, const float* inB, float* mainOut, float* bridgeOutA,
                float* bridgeOutB);

private:
    // How long the quiet switch's steps may take the render thread. The output's mute ramp reaches
    // -100 dB in about 7 ms at any rate (below that what is cut off cannot be heard); the envelopes
    // close in about 12 ms once their times are at 0.
    static constexpr double kSwitchFadeSeconds = 0.01;
    static constexpr float kSwitchFadedOut = 1e-5f;
    static constexpr double kSwitchQuietSeconds = 0.02;
    // Slices that render `seconds`, and a few more for the slices a step waits to be taken.
    int slicesFor(double seconds) const;
    std::array<RenderProgress::Outcome, 2> lastSwitchWaits_{RenderProgress::Outcome::NotRendering,
                                                            RenderProgress::Outcome::NotRendering};

    // The body of a preset file, to any stream; a failed write shows in the stream's error flag.
    void writePresetTo(FILE* file, const std::string& description, const std::string& bank, const std::string& name);
    // The parts of createSignalPath, in order.
    void createParameters();
    void createModules();
    void createFixedWiring();
    void createJacks();
};
