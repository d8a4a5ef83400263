// SPDX-License-Identifier: GPL-3.0-or-later
// The patch tables (see CorvanPatchTables.h).

#include "CorvanPatchTables.h"

#include "CorvanGraph.h"

// clang-format off
const CorvanParamRow kCorvanParams[149] = {
    {"vcf0_freq_k", Param::K, 0, 0, 0.0f, 1.0f, 0.5f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vcf0_freq_k},
    {"vcf0_range_k", Param::K, 1, 1, 0.0f, 2.0f, 1.0f, 3, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vcf0_range_k},
    {"vcf0_regen_k", Param::K, 2, 2, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vcf0_regen_k},
    {"vco0_semi_k", Param::K, 3, 3, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco0_semi_k},
    {"vco0_range_k", Param::K, 4, 4, 1.0f, 6.0f, 3.0f, 6, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco0_range_k},
    {"vco0_sync_t", Param::T, 68, 5, 0.0f, 2.0f, 1.0f, 3, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco0_sync_t},
    {"vco1_semi_k", Param::K, 5, 6, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco1_semi_k},
    {"vco1_range_k", Param::K, 6, 7, 1.0f, 6.0f, 3.0f, 6, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco1_range_k},
    {"vco1_sync_t", Param::T, 69, 8, 0.0f, 2.0f, 1.0f, 3, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco1_sync_t},
    {"vco2_scale_t", Param::T, 70, 9, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_scale_t},
    {"vco2_coarse_t", Param::T, 71, 10, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_coarse_t},
    {"vco2_semi_k", Param::K, 7, 11, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_semi_k},
    {"vco2_range_k", Param::K, 8, 12, 2.0f, 7.0f, 3.0f, 6, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_range_k},
    {"vco2_width_k", Param::K, 9, 13, 0.02f, 0.98f, 0.5f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_width_k},
    {"vco2_aux_level_k", Param::K, 10, 14, 0.0f, 1.0f, 0.5f, 0, CorvanValueMap::levelK61Aux, CorvanPress::none, true, false, &CorvanGraph::vco2_aux_level_k},
    {"vco2_aux_wave_k", Param::K, 11, 15, 0.0f, 5.0f, 0.0f, 6, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_aux_wave_k},
    {"vco2_clamping_point_k", Param::K, 12, 16, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vco2_clamping_point_k},
    {"lp0_freq_k", Param::K, 13, 17, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::frequencyModuleK63, CorvanPress::none, true, false, &CorvanGraph::lp0_freq_k},
    {"hp0_freq_k", Param::K, 14, 18, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::frequencyModuleK63, CorvanPress::none, true, false, &CorvanGraph::hp0_freq_k},
    {"attenuator_level0_k", Param::K, 15, 19, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::attenuator_level0_k},
    {"attenuator_level1_k", Param::K, 16, 20, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::attenuator_level1_k},
    {"attenuator_level2_k", Param::K, 17, 21, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::attenuator_level2_k},
    {"reversible_attenuator_level_k", Param::K, 18, 22, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::reversible_attenuator_level_k},
    {"reversible_attenuator2_level_k", Param::K, 19, 23, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::reversible_attenuator2_level_k},
    {"reversible_attenuator3_level_k", Param::K, 20, 24, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::reversible_attenuator3_level_k},
    {"adsr0_att_k", Param::K, 21, 25, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr0_att_k},
    {"adsr0_dec_k", Param::K, 22, 26, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr0_dec_k},
    {"adsr0_rel_k", Param::K, 23, 27, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr0_rel_k},
    {"adsr0_sus_k", Param::K, 24, 28, 0.0f, 1.0f, 1.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr0_sus_k},
    {"adsr1_att_k", Param::K, 25, 29, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr1_att_k},
    {"adsr1_dec_k", Param::K, 26, 30, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr1_dec_k},
    {"adsr1_rel_k", Param::K, 27, 31, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr1_rel_k},
    {"adsr1_sus_k", Param::K, 28, 32, 0.0f, 1.0f, 1.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::adsr1_sus_k},
    {"mixer0_gain_k", Param::K, 29, 33, 0.0f, 1.17f, 0.585f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::mixer0_gain_k},
    {"mixer0_gain0_k", Param::K, 30, 34, 0.0f, 1.17f, 0.585f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::mixer0_gain0_k},
    {"mixer0_gain1_k", Param::K, 31, 35, 0.0f, 1.17f, 0.585f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::mixer0_gain1_k},
    {"mixer0_gain2_k", Param::K, 32, 36, 0.0f, 1.17f, 0.585f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::mixer0_gain2_k},
    {"mixer0_gain3_k", Param::K, 33, 37, 0.0f, 1.17f, 0.585f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::mixer0_gain3_k},
    {"vca0_curve_t", Param::T, 73, 38, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vca0_curve_t},
    {"vca0_fixedcv_k", Param::K, 34, 39, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vca0_fixedcv_k},
    {"vca1_curve_t", Param::T, 74, 41, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vca1_curve_t},
    {"vca1_fixedcv_k", Param::K, 35, 42, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::vca1_fixedcv_k},
    {"bank0_hp_k", Param::K, 36, 44, 0.0f, 1.1f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_hp_k},
    {"bank0_lp_k", Param::K, 37, 45, 0.0f, 1.1f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_lp_k},
    {"bank0_bp0_k", Param::K, 38, 46, 0.0f, 0.47f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp0_k},
    {"bank0_bp1_k", Param::K, 39, 47, 0.0f, 0.45f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp1_k},
    {"bank0_bp2_k", Param::K, 40, 48, 0.0f, 0.45f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp2_k},
    {"bank0_bp3_k", Param::K, 41, 49, 0.0f, 0.45f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp3_k},
    {"bank0_bp4_k", Param::K, 42, 50, 0.0f, 0.45f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp4_k},
    {"bank0_bp5_k", Param::K, 43, 51, 0.0f, 0.46f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp5_k},
    {"bank0_bp6_k", Param::K, 44, 52, 0.0f, 0.43f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp6_k},
    {"bank0_bp7_k", Param::K, 45, 53, 0.0f, 0.47f, 0.0f, 0, CorvanValueMap::levelModuleK47A, CorvanPress::none, true, false, &CorvanGraph::bank0_bp7_k},
    {"driver0_semi_k", Param::K, 46, 54, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::driver0_semi_k},
    {"driver0_range_t", Param::T, 72, 55, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::driver0_range_t},
    {"driver0_width_k", Param::K, 47, 56, 0.01f, 0.99f, 0.5f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::driver0_width_k},
    {"delay0_mix_k", Param::K, 48, 57, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::delay0_mix_k},
    {"delay0_time_k", Param::K, 49, 58, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::delay0_time_k},
    {"delay0_fed_k", Param::K, 50, 59, 0.0f, 0.95f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::delay0_fed_k},
    {"delay0_clocksync_t", Param::K, 75, 60, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::delay0_clocksync_t},
    {"ctrlout_mono_poly_t", Param::T, 133, 61, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::ctrlout_mono_poly_t},
    {"controlsto0_oscillators_t", Param::T, 134, 63, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::controlsto0_oscillators_t},
    {"controlsto0_envelopes_t", Param::T, 135, 64, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::controlsto0_envelopes_t},
    {"syn_gate_t", Param::T, 51, 148, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::syn_gate_t},
    {"syn_trigger_t", Param::T, 52, 149, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::syn_trigger_t},
    {"syn_modWheel_k", Param::K, 53, 65, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::controlRange, CorvanPress::none, true, false, &CorvanGraph::syn_modWheel_k},
    {"syn_pitchWheel_k", Param::K, 54, 66, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::syn_pitchWheel_k},
    {"syn_aftertouch_k", Param::K, 55, 67, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::syn_aftertouch_k},
    {"syn_glide_k", Param::K, 56, 68, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::glideDecayConstant, CorvanPress::none, true, false, &CorvanGraph::syn_glide_k},
    {"syn_volume_k", Param::K, 57, 69, 0.0f, 1.0f, 0.7f, 0, CorvanValueMap::levelVolume, CorvanPress::none, true, false, &CorvanGraph::syn_volume_k},
    {"standard_keyboard_scroller_s", Param::S, 76, 72, 0.0f, 75.0f, 35.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::standard_keyboard_scroller_s},
    {"plexa_keyboard_scale_s", Param::S, 77, 75, 0.0f, 4095.0f, 4095.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::plexa_keyboard_scale_s},
    {"plexa_keyboard_scroller_s", Param::S, 78, 73, 0.0f, 127.0f, 60.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::plexa_keyboard_scroller_s},
    {"plexa_keyboard_scroller_width_s", Param::S, 79, 74, 0.0f, 300.0f, 116.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::plexa_keyboard_scroller_width_s},
    {"syn_corr_k", Param::S, 80, 76, 0.0f, 1.0f, 1.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::syn_corr_k},
    {"syn_arp_on_off_t", Param::T, 82, 71, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::arpOnOffPressedEvent, true, false, &CorvanGraph::syn_arp_on_off_t},
    {"keyboard_hold_t", Param::T, 81, 70, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::holdPressed, false, false, &CorvanGraph::keyboard_hold_t},
    {"arp_on_off_t", Param::T, 83, 77, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::arpOnOffPressedEvent, true, false, &CorvanGraph::arp_on_off_t},
    {"arp_velocity_pitch_t", Param::T, 84, 78, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity_pitch_t},
    {"arp_light_t", Param::T, 85, 79, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_light_t},
    {"arp_latch_t", Param::T, 86, 80, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_latch_t},
    {"arp_retrigger_t", Param::T, 87, 81, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_retrigger_t},
    {"arp_gatelength_k", Param::K, 88, 82, 0.1f, 0.9f, 0.5f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gatelength_k},
    {"arp_gate1_k", Param::K, 89, 83, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate1_k},
    {"arp_velocity1_k", Param::K, 90, 84, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity1_k},
    {"arp_pitch1_k", Param::K, 91, 85, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch1_k},
    {"arp_step1_t", Param::T, 92, 86, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step1_t},
    {"arp_step1_active_t", Param::T, 93, 87, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step1_active_t},
    {"arp_gate2_k", Param::K, 94, 88, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate2_k},
    {"arp_velocity2_k", Param::K, 95, 89, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity2_k},
    {"arp_pitch2_k", Param::K, 96, 90, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch2_k},
    {"arp_step2_t", Param::T, 97, 91, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step2_t},
    {"arp_step2_active_t", Param::T, 98, 92, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step2_active_t},
    {"arp_gate3_k", Param::K, 99, 93, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate3_k},
    {"arp_velocity3_k", Param::K, 100, 94, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity3_k},
    {"arp_pitch3_k", Param::K, 101, 95, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch3_k},
    {"arp_step3_t", Param::T, 102, 96, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step3_t},
    {"arp_step3_active_t", Param::T, 103, 97, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step3_active_t},
    {"arp_gate4_k", Param::K, 104, 98, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate4_k},
    {"arp_velocity4_k", Param::K, 105, 99, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity4_k},
    {"arp_pitch4_k", Param::K, 106, 100, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch4_k},
    {"arp_step4_t", Param::T, 107, 101, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step4_t},
    {"arp_step4_active_t", Param::T, 108, 102, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step4_active_t},
    {"arp_gate5_k", Param::K, 109, 103, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate5_k},
    {"arp_velocity5_k", Param::K, 110, 104, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity5_k},
    {"arp_pitch5_k", Param::K, 111, 105, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch5_k},
    {"arp_step5_t", Param::T, 112, 106, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step5_t},
    {"arp_step5_active_t", Param::T, 113, 107, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step5_active_t},
    {"arp_gate6_k", Param::K, 114, 108, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate6_k},
    {"arp_velocity6_k", Param::K, 115, 109, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity6_k},
    {"arp_pitch6_k", Param::K, 116, 110, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch6_k},
    {"arp_step6_t", Param::T, 117, 111, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step6_t},
    {"arp_step6_active_t", Param::T, 118, 112, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step6_active_t},
    {"arp_gate7_k", Param::K, 119, 113, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate7_k},
    {"arp_velocity7_k", Param::K, 120, 114, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity7_k},
    {"arp_pitch7_k", Param::K, 121, 115, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch7_k},
    {"arp_step7_t", Param::T, 122, 116, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step7_t},
    {"arp_step7_active_t", Param::T, 123, 117, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step7_active_t},
    {"arp_gate8_k", Param::K, 124, 118, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_gate8_k},
    {"arp_velocity8_k", Param::K, 125, 119, -1.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_velocity8_k},
    {"arp_pitch8_k", Param::K, 126, 120, -12.0f, 12.0f, 0.0f, 25, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_pitch8_k},
    {"arp_step8_t", Param::T, 127, 121, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::arp_step8_t},
    {"arp_step8_active_t", Param::T, 128, 122, 0.0f, 0.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::arp_step8_active_t},
    {"ribbon_1_2_t", Param::T, 129, 123, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::ribbon_1_2_t},
    {"ribbon_on_off_t", Param::T, 130, 124, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::ribbon_on_off_t},
    {"ribbon_value_k", Param::K, 58, 126, -4.0f, 4.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::ribbon_value_k},
    {"ribbon_aux_k", Param::K, 59, 125, 0.0f, 10.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::ribbon_aux_k},
    {"ribbon1_gate_t", Param::T, 131, 155, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::ribbon1_gate_t},
    {"ribbon2_gate_t", Param::T, 132, 157, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::ribbon2_gate_t},
    {"audiobridge_bus1_mono_stereo_t", Param::T, 146, 127, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::audiobridge_bus1_mono_stereo_t},
    {"audiobridge_bus2_mono_stereo_t", Param::T, 147, 128, 0.0f, 1.0f, 1.0f, 2, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::audiobridge_bus2_mono_stereo_t},
    {"midibridge_from_port0_k", Param::K, 60, 129, -5.0f, 5.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, true, &CorvanGraph::midibridge_from_port0_k},
    {"midibridge_from_port1_k", Param::K, 61, 130, -5.0f, 5.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, true, &CorvanGraph::midibridge_from_port1_k},
    {"midibridge_from_port2_k", Param::K, 62, 131, -5.0f, 5.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, true, &CorvanGraph::midibridge_from_port2_k},
    {"midibridge_from_port3_k", Param::K, 63, 132, -5.0f, 5.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, true, &CorvanGraph::midibridge_from_port3_k},
    {"midibridge_from_port4_k", Param::K, 64, 133, -5.0f, 5.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, true, &CorvanGraph::midibridge_from_port4_k},
    {"midibridge_from_port5_k", Param::K, 65, 134, -5.0f, 5.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, true, &CorvanGraph::midibridge_from_port5_k},
    {"midibridge_14bit_t", Param::T, 66, 62, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::midiBridge14BitPressedEvent, true, false, &CorvanGraph::midibridge_14bit_t},
    {"amplifier_level0_k", Param::K, 148, 135, 0.0f, 1.0f, 0.16666667f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::amplifier_level0_k},
    {"amplifier_level1_k", Param::K, 149, 136, 0.0f, 1.0f, 0.16666667f, 0, CorvanValueMap::none, CorvanPress::none, true, false, &CorvanGraph::amplifier_level1_k},
    {"recorder_play_t", Param::T, 136, 137, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::playPressed, false, false, &CorvanGraph::recorder_play_t},
    {"recorder_playbusy_t", Param::K, 137, 138, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::recorder_playbusy_t},
    {"recorder_record_t", Param::T, 138, 139, 0.0f, 1.0f, 0.0f, 3, CorvanValueMap::none, CorvanPress::recordPressed, false, false, &CorvanGraph::recorder_record_t},
    {"recorder_recordbusy_t", Param::K, 139, 140, 0.0f, 1.0f, 0.0f, 0, CorvanValueMap::none, CorvanPress::none, false, false, &CorvanGraph::recorder_recordbusy_t},
    {"recorder_overdub_t", Param::T, 140, 141, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::overdubPressed, false, false, &CorvanGraph::recorder_overdub_t},
    {"recorder_copy_t", Param::T, 141, 142, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::copyPressed, false, false, &CorvanGraph::recorder_copy_t},
    {"recorder_paste_t", Param::T, 142, 143, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::pastePressed, false, false, &CorvanGraph::recorder_paste_t},
    {"recorder_undo_t", Param::T, 143, 144, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::undoPressed, false, false, &CorvanGraph::recorder_undo_t},
    {"recorder_clear_t", Param::T, 144, 145, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::clearPressed, false, false, &CorvanGraph::recorder_clear_t},
    {"recorder_share_t", Param::T, 145, 146, 0.0f, 1.0f, 0.0f, 2, CorvanValueMap::none, CorvanPress::sharePressed, false, false, &CorvanGraph::recorder_share_t},
};

// Each row is a destination port followed by its source port, as createFixedWiring reads them.
// Sources below 150 are ports from the parameter table: {211, 0} feeds vcf0's frequency from
// vcf0_freq_k. One source may feed several destinations, as port 225 does for vco0 and vco1. The
// closing rows chain trunk, delay, downsampler, recorder and beep. The recorder and beep rows must
// stay at the end, because they are applied separately from the rest. Adding a row means adjusting
// the array bound and the counts kFixedWiresAlways and kFixedWiresWithLooper.
const CorvanWireRow kCorvanFixedWires[75] = {
    {211, 0},  // vcf0 "freq" <- vcf0_freq_k
    {212, 1},  // vcf0 "range" <- vcf0_range_k
    {213, 2},  // vcf0 "regen" <- vcf0_regen_k
    {227, 17},  // lp0 "freq" <- lp0_freq_k
    {230, 18},  // hp0 "freq" <- hp0_freq_k
    {168, 225},  // vco0 "in" <- driver0 "out"
    {171, 224},  // vco0 "width" <- driver0 "width_out"
    {169, 3},  // vco0 "semi" <- vco0_semi_k
    {170, 4},  // vco0 "range" <- vco0_range_k
    {176, 5},  // vco0 "sync_mode" <- vco0_sync_t
    {180, 225},  // vco1 "in" <- driver0 "out"
    {183, 224},  // vco1 "width" <- driver0 "width_out"
    {181, 6},  // vco1 "semi" <- vco1_semi_k
    {182, 7},  // vco1 "range" <- vco1_range_k
    {188, 8},  // vco1 "sync_mode" <- vco1_sync_t
    {192, 9},  // vco2 "scale" <- vco2_scale_t
    {193, 10},  // vco2 "coarse" <- vco2_coarse_t
    {194, 11},  // vco2 "semi" <- vco2_semi_k
    {195, 12},  // vco2 "range" <- vco2_range_k
    {196, 13},  // vco2 "width" <- vco2_width_k
    {200, 14},  // vco2 "aux_level" <- vco2_aux_level_k
    {199, 15},  // vco2 "aux_wave" <- vco2_aux_wave_k
    {201, 16},  // vco2 "clamping_point" <- vco2_clamping_point_k
    {235, 19},  // attenuator "level0" <- attenuator_level0_k
    {236, 20},  // attenuator "level1" <- attenuator_level1_k
    {237, 21},  // attenuator "level2" <- attenuator_level2_k
    {242, 22},  // reversible_attenuator "level" <- reversible_attenuator_level_k
    {246, 23},  // reversible_attenuator2 "level" <- reversible_attenuator2_level_k
    {250, 24},  // reversible_attenuator3 "level" <- reversible_attenuator3_level_k
    {253, 25},  // adsr0 "att" <- adsr0_att_k
    {254, 26},  // adsr0 "dec" <- adsr0_dec_k
    {255, 27},  // adsr0 "rel" <- adsr0_rel_k
    {256, 28},  // adsr0 "sus" <- adsr0_sus_k
    {261, 29},  // adsr1 "att" <- adsr1_att_k
    {262, 30},  // adsr1 "dec" <- adsr1_dec_k
    {263, 31},  // adsr1 "rel" <- adsr1_rel_k
    {264, 32},  // adsr1 "sus" <- adsr1_sus_k
    {279, 33},  // mixer0 "gain" <- mixer0_gain_k
    {274, 34},  // mixer0 "gain0" <- mixer0_gain0_k
    {275, 35},  // mixer0 "gain1" <- mixer0_gain1_k
    {276, 36},  // mixer0 "gain2" <- mixer0_gain2_k
    {277, 37},  // mixer0 "gain3" <- mixer0_gain3_k
    {284, 38},  // vca0 "curve" <- vca0_curve_t
    {285, 39},  // vca0 "fixedcv" <- vca0_fixedcv_k
    {291, 41},  // vca1 "curve" <- vca1_curve_t
    {292, 42},  // vca1 "fixedcv" <- vca1_fixedcv_k
    {298, 45},  // bank0 "lp" <- bank0_lp_k
    {299, 46},  // bank0 "bp0" <- bank0_bp0_k
    {300, 47},  // bank0 "bp1" <- bank0_bp1_k
    {301, 48},  // bank0 "bp2" <- bank0_bp2_k
    {302, 49},  // bank0 "bp3" <- bank0_bp3_k
    {303, 50},  // bank0 "bp4" <- bank0_bp4_k
    {304, 51},  // bank0 "bp5" <- bank0_bp5_k
    {305, 52},  // bank0 "bp6" <- bank0_bp6_k
    {306, 53},  // bank0 "bp7" <- bank0_bp7_k
    {297, 44},  // bank0 "hp" <- bank0_hp_k
    {219, 54},  // driver0 "semi" <- driver0_semi_k
    {220, 55},  // driver0 "range" <- driver0_range_t
    {222, 56},  // driver0 "width" <- driver0_width_k
    {313, 57},  // delay0 "mix" <- delay0_mix_k
    {310, 58},  // delay0 "time" <- delay0_time_k
    {312, 59},  // delay0 "fed" <- delay0_fed_k
    {309, 60},  // delay0 "clocksync" <- delay0_clocksync_t
    {151, 65},  // syn "modwheel" <- syn_modWheel_k
    {150, 66},  // syn "pitchwheel" <- syn_pitchWheel_k
    {158, 68},  // syn "glide" <- syn_glide_k
    {159, 69},  // syn "volume" <- syn_volume_k
    {154, 126},  // syn "ribbon1" <- ribbon_value_k
    {156, 125},  // syn "ribbon2" <- ribbon_aux_k
    {349, 135},  // amplifier "level0" <- amplifier_level0_k
    {350, 136},  // amplifier "level1" <- amplifier_level1_k
    {308, 167},  // delay0 "in" <- trunk "out"
    {315, 314},  // downsample "in" <- delay0 "out"
    {317, 316},  // recorder "in" <- downsample "out"
    {320, 319},  // beep "in" <- recorder "out"
};

// Each row gives a jack name, the port behind it and the direction. Jacks may share a port:
// vcf0_control0 to vcf0_control2 all lead to 214. A jack may also sit on a port with a fixed wire,
// as delay0_mix does on 313, which delay0_mix_k feeds. The midibridge_from_port jacks use 129 to
// 134, the ports of the parameters with those names, not ports of the bridge module's own block
// from 341. Only the multiples, ports 323 to 330, are bidirectional. Port numbers must follow the
// first ports set in createModules.
const CorvanJackRow kCorvanJacks[148] = {
    {"ctrlout_pitch_port0", 147, Port::Output},
    {"ctrlout_pitch_port1", 147, Port::Output},
    {"ctrlout_pitch_port2", 147, Port::Output},
    {"ctrlout_gate_trig0", 148, Port::GateOutput},
    {"ctrlout_gate_trig1", 148, Port::GateOutput},
    {"ctrlout_gate_trig2", 148, Port::GateOutput},
    {"ctrlout_modwheel_port0", 151, Port::Output},
    {"ctrlout_modwheel_port1", 151, Port::Output},
    {"ctrlout_modwheel_port2", 151, Port::Output},
    {"ctrlout_velocity_port0", 152, Port::Output},
    {"ctrlout_velocity_port1", 152, Port::Output},
    {"ctrlout_velocity_port2", 152, Port::Output},
    {"ctrlout_aftertouch_port0", 153, Port::Output},
    {"ctrlout_aftertouch_port1", 153, Port::Output},
    {"ctrlout_aftertouch_port2", 153, Port::Output},
    {"ctrlout_ribbon1_port0", 154, Port::Output},
    {"ctrlout_ribbon1_gate_trig0", 155, Port::GateOutput},
    {"ctrlout_ribbon2_port0", 156, Port::Output},
    {"ctrlout_ribbon2_gate_trig0", 157, Port::GateOutput},
    {"vco0_sin", 172, Port::Output},
    {"vco0_tri", 173, Port::Output},
    {"vco0_saw", 174, Port::Output},
    {"vco0_sqr", 175, Port::Output},
    {"vco0_sync", 177, Port::Input},
    {"vco0_acmod", 178, Port::Input},
    {"vco0_dcmod", 179, Port::Input},
    {"vco1_sin", 184, Port::Output},
    {"vco1_tri", 185, Port::Output},
    {"vco1_saw", 186, Port::Output},
    {"vco1_sqr", 187, Port::Output},
    {"vco1_sync", 189, Port::Input},
    {"vco1_acmod", 190, Port::Input},
    {"vco1_dcmod", 191, Port::Input},
    {"vco2_sin", 202, Port::Output},
    {"vco2_tri", 203, Port::Output},
    {"vco2_saw", 204, Port::Output},
    {"vco2_sqr", 205, Port::Output},
    {"vco2_aux_neg", 206, Port::Output},
    {"vco2_aux_pos", 207, Port::Output},
    {"vco2_width0", 197, Port::Input},
    {"vco2_width1", 197, Port::Input},
    {"vco2_freq0", 198, Port::Input},
    {"vco2_freq1", 198, Port::Input},
    {"vco2_freq2", 198, Port::Input},
    {"vco2_sync", 208, Port::Input},
    {"vco2_clamp_trig", 209, Port::GateInput},
    {"noise0_white0", 216, Port::Output},
    {"noise0_white1", 216, Port::Output},
    {"noise0_pink0", 217, Port::Output},
    {"noise0_pink1", 217, Port::Output},
    {"vcf0_in", 210, Port::Input},
    {"vcf0_control0", 214, Port::Input},
    {"vcf0_control1", 214, Port::Input},
    {"vcf0_control2", 214, Port::Input},
    {"vcf0_out", 215, Port::Output},
    {"driver0_width0", 223, Port::Input},
    {"driver0_width1", 223, Port::Input},
    {"driver0_freq0", 221, Port::Input},
    {"driver0_freq1", 221, Port::Input},
    {"driver0_freq2", 221, Port::Input},
    {"lp0_in", 226, Port::Input},
    {"lp0_out", 228, Port::Output},
    {"hp0_in", 229, Port::Input},
    {"hp0_out", 231, Port::Output},
    {"attenuator_in0", 232, Port::Input},
    {"attenuator_out0", 238, Port::Output},
    {"attenuator_in1", 233, Port::Input},
    {"attenuator_out1", 239, Port::Output},
    {"attenuator_in2", 234, Port::Input},
    {"attenuator_out2", 240, Port::Output},
    {"reversible_attenuator_in", 241, Port::Input},
    {"reversible_attenuator_out", 243, Port::Output},
    {"reversible_attenuator_control", 244, Port::Input},
    {"reversible_attenuator2_in", 245, Port::Input},
    {"reversible_attenuator2_out", 247, Port::Output},
    {"reversible_attenuator2_control", 248, Port::Input},
    {"reversible_attenuator3_in", 249, Port::Input},
    {"reversible_attenuator3_out", 251, Port::Output},
    {"reversible_attenuator3_control", 252, Port::Input},
    {"adsr0_gate", 257, Port::GateInput},
    {"adsr0_p_out", 259, Port::Output},
    {"adsr1_gate", 265, Port::GateInput},
    {"adsr1_p_out", 267, Port::Output},
    {"mixer0_in0", 269, Port::Input},
    {"mixer0_in1", 270, Port::Input},
    {"mixer0_in2", 271, Port::Input},
    {"mixer0_in3", 272, Port::Input},
    {"mixer0_out0_pos", 280, Port::Output},
    {"mixer0_out1_pos", 280, Port::Output},
    {"mixer0_out0_neg", 281, Port::Output},
    {"mixer0_out1_neg", 281, Port::Output},
    {"vca0_in0", 282, Port::Input},
    {"vca0_in1", 283, Port::Input},
    {"vca0_out_neg", 287, Port::Output},
    {"vca0_out_pos", 288, Port::Output},
    {"vca0_gain0", 286, Port::Input},
    {"vca0_gain1", 286, Port::Input},
    {"vca0_gain2", 286, Port::Input},
    {"vca1_in0", 289, Port::Input},
    {"vca1_in1", 290, Port::Input},
    {"vca1_out_neg", 294, Port::Output},
    {"vca1_out_pos", 295, Port::Output},
    {"vca1_gain0", 293, Port::Input},
    {"vca1_gain1", 293, Port::Input},
    {"vca1_gain2", 293, Port::Input},
    {"bank0_in", 296, Port::Input},
    {"bank0_out", 307, Port::Output},
    {"multiple0_port0", 323, Port::Bidirectional},
    {"multiple0_port1", 324, Port::Bidirectional},
    {"multiple0_port2", 325, Port::Bidirectional},
    {"multiple0_port3", 326, Port::Bidirectional},
    {"multiple1_port0", 327, Port::Bidirectional},
    {"multiple1_port1", 328, Port::Bidirectional},
    {"multiple1_port2", 329, Port::Bidirectional},
    {"multiple1_port3", 330, Port::Bidirectional},
    {"trunk_left", 165, Port::Input},
    {"trunk_right", 166, Port::Input},
    {"delay0_len", 311, Port::Input},
    {"delay0_fed", 312, Port::Input},
    {"delay0_mix", 313, Port::Input},
    {"audiobridge_to_port0", 331, Port::Input},
    {"audiobridge_to_port1", 332, Port::Input},
    {"audiobridge_to_port2", 333, Port::Input},
    {"audiobridge_to_port3", 334, Port::Input},
    {"audiobridge_from_port0", 336, Port::Output},
    {"audiobridge_from_port1", 337, Port::Output},
    {"audiobridge_from_port2", 338, Port::Output},
    {"audiobridge_from_port3", 339, Port::Output},
    {"midibridge_to_port0", 341, Port::Input},
    {"midibridge_to_port1", 342, Port::Input},
    {"midibridge_to_port2", 343, Port::Input},
    {"midibridge_to_port3", 344, Port::Input},
    {"midibridge_to_port4", 345, Port::Input},
    {"midibridge_to_port5", 346, Port::Input},
    {"midibridge_from_port0", 129, Port::Output},
    {"midibridge_from_port1", 130, Port::Output},
    {"midibridge_from_port2", 131, Port::Output},
    {"midibridge_from_port3", 132, Port::Output},
    {"midibridge_from_port4", 133, Port::Output},
    {"midibridge_from_port5", 134, Port::Output},
    {"amplifier_in0", 347, Port::Input},
    {"amplifier_in0b", 347, Port::Input},
    {"amplifier_out0", 351, Port::Output},
    {"amplifier_out0b", 351, Port::Output},
    {"amplifier_in1", 348, Port::Input},
    {"amplifier_in1b", 348, Port::Input},
    {"amplifier_out1", 352, Port::Output},
    {"amplifier_out1b", 352, Port::Output},
};
// clang-format on
