// SPDX-License-Identifier: GPL-3.0-or-later
// The built patch against its tables: every parameter row, every port's owner, name and type,
// every fixed connection, every jack and the module nodes, with and without the looper. The
// expected tables below are written out independently of the code's own tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ADSRNode.h"
#include "AmplifierNode.h"
#include "AttenuatorNode.h"
#include "AudioBridgeNode.h"
#include "BankNode.h"
#include "BeepNode.h"
#include "DelayNode.h"
#include "DownSampleNode.h"
#include "DriverNode.h"
#include "FaderNode.h"
#include "HighPassNode.h"
#include "LowPassNode.h"
#include "MidiBridgeNode.h"
#include "MixerNode.h"
#include "MultiplesNode.h"
#include "NoiseNode.h"
#include "TrunkNode.h"
#include "VCANode.h"
#include "VCFNode.h"
#include "VCO2Node.h"
#include "VCONode.h"
#include "PatchRig.h"

namespace {

// pos name kind node port min max default steps value-map press-callback saved[/nosmooth]
const char* const kParamTable = R"(
0 vcf0_freq_k K 0 0 0 1 0.5 0 - - yes
1 vcf0_range_k K 1 1 0 2 1 3 - - yes
2 vcf0_regen_k K 2 2 0 1 0 0 - - yes
3 vco0_semi_k K 3 3 -1 1 0 0 - - yes
4 vco0_range_k K 4 4 1 6 3 6 - - yes
5 vco0_sync_t T 68 5 0 2 1 3 - - yes
6 vco1_semi_k K 5 6 -1 1 0 0 - - yes
7 vco1_range_k K 6 7 1 6 3 6 - - yes
8 vco1_sync_t T 69 8 0 2 1 3 - - yes
9 vco2_scale_t T 70 9 0 1 0 2 - - yes
10 vco2_coarse_t T 71 10 0 1 1 2 - - yes
11 vco2_semi_k K 7 11 -1 1 0 0 - - yes
12 vco2_range_k K 8 12 2 7 3 6 - - yes
13 vco2_width_k K 9 13 0.02 0.98 0.5 0 - - yes
14 vco2_aux_level_k K 10 14 0 1 0.5 0 levelK61Aux - yes
15 vco2_aux_wave_k K 11 15 0 5 0 6 - - yes
16 vco2_clamping_point_k K 12 16 0 1 0 0 - - yes
17 lp0_freq_k K 13 17 0 1 0 0 frequencyModuleK63 - yes
18 hp0_freq_k K 14 18 0 1 0 0 frequencyModuleK63 - yes
19 attenuator_level0_k K 15 19 0 1 0 0 - - yes
20 attenuator_level1_k K 16 20 0 1 0 0 - - yes
21 attenuator_level2_k K 17 21 0 1 0 0 - - yes
22 reversible_attenuator_level_k K 18 22 -1 1 0 0 - - yes
23 reversible_attenuator2_level_k K 19 23 -1 1 0 0 - - yes
24 reversible_attenuator3_level_k K 20 24 -1 1 0 0 - - yes
25 adsr0_att_k K 21 25 0 1 0 0 - - yes
26 adsr0_dec_k K 22 26 0 1 0 0 - - yes
27 adsr0_rel_k K 23 27 0 1 0 0 - - yes
28 adsr0_sus_k K 24 28 0 1 1 0 - - yes
29 adsr1_att_k K 25 29 0 1 0 0 - - yes
30 adsr1_dec_k K 26 30 0 1 0 0 - - yes
31 adsr1_rel_k K 27 31 0 1 0 0 - - yes
32 adsr1_sus_k K 28 32 0 1 1 0 - - yes
33 mixer0_gain_k K 29 33 0 1.17 0.585 0 - - yes
34 mixer0_gain0_k K 30 34 0 1.17 0.585 0 - - yes
35 mixer0_gain1_k K 31 35 0 1.17 0.585 0 - - yes
36 mixer0_gain2_k K 32 36 0 1.17 0.585 0 - - yes
37 mixer0_gain3_k K 33 37 0 1.17 0.585 0 - - yes
38 vca0_curve_t T 73 38 0 1 0 2 - - yes
39 vca0_fixedcv_k K 34 39 0 1 0 0 - - yes
40 vca1_curve_t T 74 41 0 1 0 2 - - yes
41 vca1_fixedcv_k K 35 42 0 1 0 0 - - yes
42 bank0_hp_k K 36 44 0 1.1 0 0 levelModuleK47A - yes
43 bank0_lp_k K 37 45 0 1.1 0 0 levelModuleK47A - yes
44 bank0_bp0_k K 38 46 0 0.47 0 0 levelModuleK47A - yes
45 bank0_bp1_k K 39 47 0 0.45 0 0 levelModuleK47A - yes
46 bank0_bp2_k K 40 48 0 0.45 0 0 levelModuleK47A - yes
47 bank0_bp3_k K 41 49 0 0.45 0 0 levelModuleK47A - yes
48 bank0_bp4_k K 42 50 0 0.45 0 0 levelModuleK47A - yes
49 bank0_bp5_k K 43 51 0 0.46 0 0 levelModuleK47A - yes
50 bank0_bp6_k K 44 52 0 0.43 0 0 levelModuleK47A - yes
51 bank0_bp7_k K 45 53 0 0.47 0 0 levelModuleK47A - yes
52 driver0_semi_k K 46 54 -1 1 0 0 - - yes
53 driver0_range_t T 72 55 0 1 0 2 - - yes
54 driver0_width_k K 47 56 0.01 0.99 0.5 0 - - yes
55 delay0_mix_k K 48 57 0 1 0 0 - - yes
56 delay0_time_k K 49 58 0 1 0 0 - - yes
57 delay0_fed_k K 50 59 0 0.95 0 0 - - yes
58 delay0_clocksync_t K 75 60 0 1 0 0 - - yes
59 ctrlout_mono_poly_t T 133 61 0 1 0 2 - - yes
60 controlsto0_oscillators_t T 134 63 0 1 0 2 - - yes
61 controlsto0_envelopes_t T 135 64 0 1 0 2 - - yes
62 syn_gate_t T 51 148 0 1 0 2 - - no
63 syn_trigger_t T 52 149 0 1 0 2 - - no
64 syn_modWheel_k K 53 65 0 1 0 0 controlRange - yes
65 syn_pitchWheel_k K 54 66 -1 1 0 0 - - no
66 syn_aftertouch_k K 55 67 0 1 0 0 - - no
67 syn_glide_k K 56 68 0 1 0 0 glideDecayConstant - yes
68 syn_volume_k K 57 69 0 1 0.7 0 levelVolume - yes
69 standard_keyboard_scroller_s S 76 72 0 75 35 - - - yes
70 plexa_keyboard_scale_s S 77 75 0 4095 4095 - - - yes
71 plexa_keyboard_scroller_s S 78 73 0 127 60 - - - yes
72 plexa_keyboard_scroller_width_s S 79 74 0 300 116 - - - yes
73 syn_corr_k S 80 76 0 1 1 - - - yes
74 syn_arp_on_off_t T 82 71 0 1 0 2 - arpOnOffPressedEvent yes
75 keyboard_hold_t T 81 70 0 1 0 2 - holdPressed no
76 arp_on_off_t T 83 77 0 1 0 2 - arpOnOffPressedEvent yes
77 arp_velocity_pitch_t T 84 78 0 1 0 2 - - yes
78 arp_light_t T 85 79 0 1 0 2 - - no
79 arp_latch_t T 86 80 0 1 0 2 - - yes
80 arp_retrigger_t T 87 81 0 1 0 2 - - yes
81 arp_gatelength_k K 88 82 0.1 0.9 0.5 0 - - yes
82 arp_gate1_k K 89 83 -1 1 0 0 - - yes
83 arp_velocity1_k K 90 84 -1 1 0 0 - - yes
84 arp_pitch1_k K 91 85 -12 12 0 25 - - yes
85 arp_step1_t T 92 86 0 1 1 2 - - yes
86 arp_step1_active_t T 93 87 0 0 0 2 - - no
87 arp_gate2_k K 94 88 -1 1 0 0 - - yes
88 arp_velocity2_k K 95 89 -1 1 0 0 - - yes
89 arp_pitch2_k K 96 90 -12 12 0 25 - - yes
90 arp_step2_t T 97 91 0 1 1 2 - - yes
91 arp_step2_active_t T 98 92 0 0 0 2 - - no
92 arp_gate3_k K 99 93 -1 1 0 0 - - yes
93 arp_velocity3_k K 100 94 -1 1 0 0 - - yes
94 arp_pitch3_k K 101 95 -12 12 0 25 - - yes
95 arp_step3_t T 102 96 0 1 1 2 - - yes
96 arp_step3_active_t T 103 97 0 0 0 2 - - no
97 arp_gate4_k K 104 98 -1 1 0 0 - - yes
98 arp_velocity4_k K 105 99 -1 1 0 0 - - yes
99 arp_pitch4_k K 106 100 -12 12 0 25 - - yes
100 arp_step4_t T 107 101 0 1 1 2 - - yes
101 arp_step4_active_t T 108 102 0 0 0 2 - - no
102 arp_gate5_k K 109 103 -1 1 0 0 - - yes
103 arp_velocity5_k K 110 104 -1 1 0 0 - - yes
104 arp_pitch5_k K 111 105 -12 12 0 25 - - yes
105 arp_step5_t T 112 106 0 1 1 2 - - yes
106 arp_step5_active_t T 113 107 0 0 0 2 - - no
107 arp_gate6_k K 114 108 -1 1 0 0 - - yes
108 arp_velocity6_k K 115 109 -1 1 0 0 - - yes
109 arp_pitch6_k K 116 110 -12 12 0 25 - - yes
110 arp_step6_t T 117 111 0 1 1 2 - - yes
111 arp_step6_active_t T 118 112 0 0 0 2 - - no
112 arp_gate7_k K 119 113 -1 1 0 0 - - yes
113 arp_velocity7_k K 120 114 -1 1 0 0 - - yes
114 arp_pitch7_k K 121 115 -12 12 0 25 - - yes
115 arp_step7_t T 122 116 0 1 1 2 - - yes
116 arp_step7_active_t T 123 117 0 0 0 2 - - no
117 arp_gate8_k K 124 118 -1 1 0 0 - - yes
118 arp_velocity8_k K 125 119 -1 1 0 0 - - yes
119 arp_pitch8_k K 126 120 -12 12 0 25 - - yes
120 arp_step8_t T 127 121 0 1 1 2 - - yes
121 arp_step8_active_t T 128 122 0 0 0 2 - - no
122 ribbon_1_2_t T 129 123 0 1 0 2 - - no
123 ribbon_on_off_t T 130 124 0 1 0 2 - - no
124 ribbon_value_k K 58 126 -4 4 0 0 - - no
125 ribbon_aux_k K 59 125 0 10 0 0 - - no
126 ribbon1_gate_t T 131 155 0 1 0 2 - - no
127 ribbon2_gate_t T 132 157 0 1 0 2 - - no
128 audiobridge_bus1_mono_stereo_t T 146 127 0 1 1 2 - - yes
129 audiobridge_bus2_mono_stereo_t T 147 128 0 1 1 2 - - yes
130 midibridge_from_port0_k K 60 129 -5 5 0 0 - - no/nosmooth
131 midibridge_from_port1_k K 61 130 -5 5 0 0 - - no/nosmooth
132 midibridge_from_port2_k K 62 131 -5 5 0 0 - - no/nosmooth
133 midibridge_from_port3_k K 63 132 -5 5 0 0 - - no/nosmooth
134 midibridge_from_port4_k K 64 133 -5 5 0 0 - - no/nosmooth
135 midibridge_from_port5_k K 65 134 -5 5 0 0 - - no/nosmooth
136 midibridge_14bit_t T 66 62 0 1 0 2 - midiBridge14BitPressedEvent yes
137 amplifier_level0_k K 148 135 0 1 0.16666667 0 - - yes
138 amplifier_level1_k K 149 136 0 1 0.16666667 0 - - yes
139 recorder_play_t T 136 137 0 1 0 2 - playPressed no
140 recorder_playbusy_t K 137 138 0 1 0 0 - - no
141 recorder_record_t T 138 139 0 1 0 3 - recordPressed no
142 recorder_recordbusy_t K 139 140 0 1 0 0 - - no
143 recorder_overdub_t T 140 141 0 1 0 2 - overdubPressed no
144 recorder_copy_t T 141 142 0 1 0 2 - copyPressed no
145 recorder_paste_t T 142 143 0 1 0 2 - pastePressed no
146 recorder_undo_t T 143 144 0 1 0 2 - undoPressed no
147 recorder_clear_t T 144 145 0 1 0 2 - clearPressed no
148 recorder_share_t T 145 146 0 1 0 2 - sharePressed no
)";

// Triples of jack name, port index and type number, in the order the graph must hold its jacks.
// Several jacks may share a port: vco2_freq0, vco2_freq1 and vco2_freq2 all sit on 198. Moving an
// entry breaks the comparison by position, even when its port and type stay right.
const char* const kJackTable = R"(
ctrlout_pitch_port0 147 2  ctrlout_pitch_port1 147 2  ctrlout_pitch_port2 147 2
ctrlout_gate_trig0 148 6  ctrlout_gate_trig1 148 6  ctrlout_gate_trig2 148 6
ctrlout_modwheel_port0 151 2  ctrlout_modwheel_port1 151 2  ctrlout_modwheel_port2 151 2
ctrlout_velocity_port0 152 2  ctrlout_velocity_port1 152 2  ctrlout_velocity_port2 152 2
ctrlout_aftertouch_port0 153 2  ctrlout_aftertouch_port1 153 2  ctrlout_aftertouch_port2 153 2
ctrlout_ribbon1_port0 154 2  ctrlout_ribbon1_gate_trig0 155 6  ctrlout_ribbon2_port0 156 2
ctrlout_ribbon2_gate_trig0 157 6  vco0_sin 172 2  vco0_tri 173 2
vco0_saw 174 2  vco0_sqr 175 2  vco0_sync 177 1
vco0_acmod 178 1  vco0_dcmod 179 1  vco1_sin 184 2
vco1_tri 185 2  vco1_saw 186 2  vco1_sqr 187 2
vco1_sync 189 1  vco1_acmod 190 1  vco1_dcmod 191 1
vco2_sin 202 2  vco2_tri 203 2  vco2_saw 204 2
vco2_sqr 205 2  vco2_aux_neg 206 2  vco2_aux_pos 207 2
vco2_width0 197 1  vco2_width1 197 1  vco2_freq0 198 1
vco2_freq1 198 1  vco2_freq2 198 1  vco2_sync 208 1
vco2_clamp_trig 209 5  noise0_white0 216 2  noise0_white1 216 2
noise0_pink0 217 2  noise0_pink1 217 2  vcf0_in 210 1
vcf0_control0 214 1  vcf0_control1 214 1  vcf0_control2 214 1
vcf0_out 215 2  driver0_width0 223 1  driver0_width1 223 1
driver0_freq0 221 1  driver0_freq1 221 1  driver0_freq2 221 1
lp0_in 226 1  lp0_out 228 2  hp0_in 229 1
hp0_out 231 2  attenuator_in0 232 1  attenuator_out0 238 2
attenuator_in1 233 1  attenuator_out1 239 2  attenuator_in2 234 1
attenuator_out2 240 2  reversible_attenuator_in 241 1  reversible_attenuator_out 243 2
reversible_attenuator_control 244 1  reversible_attenuator2_in 245 1  reversible_attenuator2_out 247 2
reversible_attenuator2_control 248 1  reversible_attenuator3_in 249 1  reversible_attenuator3_out 251 2
reversible_attenuator3_control 252 1  adsr0_gate 257 5  adsr0_p_out 259 2
adsr1_gate 265 5  adsr1_p_out 267 2  mixer0_in0 269 1
mixer0_in1 270 1  mixer0_in2 271 1  mixer0_in3 272 1
mixer0_out0_pos 280 2  mixer0_out1_pos 280 2  mixer0_out0_neg 281 2
mixer0_out1_neg 281 2  vca0_in0 282 1  vca0_in1 283 1
vca0_out_neg 287 2  vca0_out_pos 288 2  vca0_gain0 286 1
vca0_gain1 286 1  vca0_gain2 286 1  vca1_in0 289 1
vca1_in1 290 1  vca1_out_neg 294 2  vca1_out_pos 295 2
vca1_gain0 293 1  vca1_gain1 293 1  vca1_gain2 293 1
bank0_in 296 1  bank0_out 307 2  multiple0_port0 323 3
multiple0_port1 324 3  multiple0_port2 325 3  multiple0_port3 326 3
multiple1_port0 327 3  multiple1_port1 328 3  multiple1_port2 329 3
multiple1_port3 330 3  trunk_left 165 1  trunk_right 166 1
delay0_len 311 1  delay0_fed 312 1  delay0_mix 313 1
audiobridge_to_port0 331 1  audiobridge_to_port1 332 1  audiobridge_to_port2 333 1
audiobridge_to_port3 334 1  audiobridge_from_port0 336 2  audiobridge_from_port1 337 2
audiobridge_from_port2 338 2  audiobridge_from_port3 339 2  midibridge_to_port0 341 1
midibridge_to_port1 342 1  midibridge_to_port2 343 1  midibridge_to_port3 344 1
midibridge_to_port4 345 1  midibridge_to_port5 346 1  midibridge_from_port0 129 2
midibridge_from_port1 130 2  midibridge_from_port2 131 2  midibridge_from_port3 132 2
midibridge_from_port4 133 2  midibridge_from_port5 134 2  amplifier_in0 347 1
amplifier_in0b 347 1  amplifier_out0 351 2  amplifier_out0b 351 2
amplifier_in1 348 1  amplifier_in1b 348 1  amplifier_out1 352 2
amplifier_out1b 352 2  )";

// Each entry reads destination<source in port indices, so 211<0 feeds port 211 from port 0. The
// last two, 317<316 and 320<319, lead into the recorder and the beep node. They must stay last,
// because the test without the looper drops them by cutting the list to 73.
const char* const kFixedWireTable = R"(
211<0 212<1 213<2 227<17 230<18 168<225 171<224 169<3 
170<4 176<5 180<225 183<224 181<6 182<7 188<8 192<9 
193<10 194<11 195<12 196<13 200<14 199<15 201<16 235<19 
236<20 237<21 242<22 246<23 250<24 253<25 254<26 255<27 
256<28 261<29 262<30 263<31 264<32 279<33 274<34 275<35 
276<36 277<37 284<38 285<39 291<41 292<42 298<45 299<46 
300<47 301<48 302<49 303<50 304<51 305<52 306<53 297<44 
219<54 220<55 222<56 313<57 310<58 312<59 309<60 151<65 
150<66 158<68 159<69 154<126 156<125 349<135 350<136 308<167 
315<314 317<316 320<319 )";

// One line per node: its name, its first port and then a name and type for each following port.
// The ports count up from the first, so in the vcf0 line in is 210, freq 211 and out 215.
// Inserting a pair shifts the rest of its line. A name may occur twice, as with the two in ports
// of vca0, since the index is what tells ports apart.
const char* const kModulePortTable = R"(
syn 147: pitch 2 gate 6 trigger 6 pitchwheel 2 modwheel 2 velocity 2 aftertouch 2 ribbon1 2 ribbon1_gate 6 ribbon2 2 ribbon2_gate 6 glide 2 volume 2
trunk 165: left 1 right 1 out 2
vco0 168: in 1 semi 1 range 1 width 1 sin 2 tri 2 saw 2 sqr 2 sync_mode 1 sync 1 acmod 1 dcmod 1
vco1 180: in 1 semi 1 range 1 width 1 sin 2 tri 2 saw 2 sqr 2 sync_mode 1 sync 1 acmod 1 dcmod 1
vco2 192: scale 1 coarse 1 semi 1 range 1 width 1 width 1 freq 1 aux_wave 1 aux_level 1 clamping_point 1 sin 2 tri 2 saw 2 sqr 2 aux_neg 2 aux_pos 2 sync 1 clamp_trig 5
vcf0 210: in 1 freq 1 range 1 regen 1 control 1 out 2
noise0 216: white 2 pink 2 brown 2
driver0 219: semi 1 range 1 freq 1 width 1 width 1 width_out 2 out 2
lp0 226: in 1 freq 1 out 2
hp0 229: in 1 freq 1 out 2
attenuator 232: in0 1 in1 1 in2 1 level0 1 level1 1 level2 1 out0 2 out1 2 out2 2
reversible_attenuator 241: in 1 level 1 out 2 control 1
reversible_attenuator2 245: in 1 level 1 out 2 control 1
reversible_attenuator3 249: in 1 level 1 out 2 control 1
adsr0 253: att 1 dec 1 rel 1 sus 1 gate 5 trigger 5 p_out 2 gate_out 2
adsr1 261: att 1 dec 1 rel 1 sus 1 gate 5 trigger 5 p_out 2 gate_out 2
mixer0 269: in0 1 in1 1 in2 1 in3 1 in4 1 gain0 1 gain1 1 gain2 1 gain3 1 gain4 1 gain 1 out_pos 2 out_neg 2
vca0 282: in 1 in 1 curve 1 fixedcv 1 gain 1 out_neg 2 out_pos 2
vca1 289: in 1 in 1 curve 1 fixedcv 1 gain 1 out_neg 2 out_pos 2
bank0 296: in 1 hp 1 lp 1 bp0 1 bp1 1 bp2 1 bp3 1 bp4 1 bp5 1 bp6 1 bp7 1 out 2
delay0 308: in 1 clocksync 1 time 1 len 1 fed 1 mix 1 out 2
downsample 315: in 1 out 2
recorder 317: in 1 bypass 1 out 2
beep 320: in 1 bypass 1 out 2
multiples 323: port0_0 3 port0_1 3 port0_2 3 port0_3 3 port1_0 3 port1_1 3 port1_2 3 port1_3 3
audiobridge 331: to_port0 1 to_port1 1 to_port2 1 to_port3 1 to_portout 2 from_port0 2 from_port1 2 from_port2 2 from_port3 2 from_portin 1
midibridge 341: to_port0 1 to_port1 1 to_port2 1 to_port3 1 to_port4 1 to_port5 1
amplifier 347: in0 1 in1 1 level0 1 level1 1 out0 2 out1 2
)";

// One row of the parameter table. The last four columns stay text because a dash there means none,
// and because the saved column also carries the /nosmooth mark.
struct ParamRow {
    int pos;
    std::string name;
    std::string kind;
    int node;
    int port;
    float minimum;
    float maximum;
    float defaultValue;
    std::string steps;
    std::string map;
    std::string press;
    std::string saved;
};

// Reads the rows by whitespace, twelve columns at a time. A malformed column ends the loop early
// without an error, so the caller has to check the number of rows, as the first parameter test
// does with 149.
std::vector<ParamRow> paramRows() {
    std::vector<ParamRow> rows;
    std::istringstream in(kParamTable);
    ParamRow r;
    std::string minimum, maximum, def;
    while (in >> r.pos >> r.name >> r.kind >> r.node >> r.port >> minimum >> maximum >> def >> r.steps >> r.map >>
           r.press >> r.saved) {
        // Going through stof gives the nearest float to the written decimal, so 0.16666667 can be
        // compared with the built range by plain equality.
        r.minimum = std::stof(minimum);
        r.maximum = std::stof(maximum);
        r.defaultValue = std::stof(def);
        rows.push_back(r);
    }
    return rows;
}

struct JackRow {
    std::string name;
    int port;
    int type;
};

// Line breaks in the table mean nothing here, only the sequence of triples does. As with the
// parameters, a bad entry would cut the list short, which the count of 148 in the jack test
// reveals.
std::vector<JackRow> jackRows() {
    std::vector<JackRow> rows;
    std::istringstream in(kJackTable);
    JackRow r;
    while (in >> r.name >> r.port >> r.type) rows.push_back(r);
    return rows;
}

struct WireRow {
    int destination;
    int source;
};

// Reading an integer stops at the < sign, which then goes into sep. The first entry, 211<0, thus
// gives destination 211 and source 0. The value of sep is not checked.
std::vector<WireRow> wireRows() {
    std::vector<WireRow> rows;
    std::istringstream in(kFixedWireTable);
    WireRow r;
    char sep;
    while (in >> r.destination >> sep >> r.source) rows.push_back(r);
    return rows;
}

// What a port must look like, whether it is the output of a parameter or belongs to a module. The
// port index is the key of the maps that hold these rows.
struct PortRow {
    std::string owner;
    std::string name;
    int type;
};

// Port index -> owner, name, type of the module ports, one line per node with its first port.
std::map<int, PortRow> modulePorts(bool looper) {
    std::map<int, PortRow> ports;
    std::istringstream lines(kModulePortTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string node;
        int first;
        char colon;
        // The raw string starts with a line break, so the first line is empty. It fails to parse
        // here and is skipped, as any line without a name, a number and a colon would be.
        if (!(in >> node >> first >> colon)) continue;
        // Leaving out these two nodes removes ports 317 to 322 from the expectation; the later
        // nodes keep their numbers, since each line states its own first port.
        if (!looper && (node == "recorder" || node == "beep")) continue;
        std::string name;
        int type;
        // The loop ends when the line runs out of pairs. For lp0 it stores in at 226, freq at 227
        // and out at 228.
        for (int port = first; in >> name >> type; ++port) ports[port] = {node, name, type};
    }
    return ports;
}

// The whole port map: the parameters' "out" ports first, then the module ports, which take over
// the four gate ports the synth node re-initialises.
std::map<int, PortRow> expectedPortMap(bool looper) {
    std::map<int, PortRow> ports;
    for (const ParamRow& r : paramRows()) ports[r.port] = {r.name, "out", 2};
    // Order matters: the assignment replaces the parameter entries at 148, 149, 155 and 157 with
    // those of syn. With the looper, 149 parameter ports and 201 module ports therefore make 346
    // entries, not 350.
    for (const auto& [port, row] : modulePorts(looper)) ports[port] = row;
    return ports;
}

// The value maps' formulas, independently of the code.
double expectedMap(const std::string& map, double v, double internalRate) {
    // A cube scaled by 7: the middle of the knob, 0.5, gives 0.875 and the full turn gives 7.
    if (map == "levelK61Aux") return 7.0 * v * v * v;
    if (map == "frequencyModuleK63")
        return ((-0.591691183523705 * v + 1.526276995436222) * v + 0.07655390209569468) * v + 0.002243512280046489;
    if (map == "levelModuleK47A" || map == "levelVolume") return v * v * v;
    if (map == "controlRange") return 5.0 * v;
    if (map == "glideDecayConstant") {
        // The time constant grows exponentially along the knob, 1000^(v - 1) seconds: 1 ms at 0,
        // 31.6 ms at 0.5 and 1 s at 1. The next line turns it into the one-pole coefficient for
        // one sample at the internal rate, which is why this map alone needs that rate.
        const double tau = std::exp(std::log(1000.0) * (v - 1.0));
        return 1.0 - std::exp(-1.0 / (internalRate * tau));
    }
    // A map name that the table uses but this function does not know fails the running test
    // instead of passing as zero.
    ADD_FAILURE() << "unknown value map " << map;
    return 0.0;
}

// A started patch at a host rate of 44100 Hz, from which the glide tests derive their internal
// rate of 176400 Hz. Each test builds its own, so values and cables left behind by one cannot
// reach another.
struct BuiltPatch : PatchRig {
    explicit BuiltPatch(bool looper) : PatchRig(looper) {
        setRate(44100.0f);
        start();
    }
};

// The parameter says whether the patch has the looper. Each test of this suite runs once with it
// and once without, and takes its expected counts from the same flag.
class PatchTablesLooper : public ::testing::TestWithParam<bool> {};

std::string looperName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "WithLooper" : "WithoutLooper";
}

}  // namespace

TEST(PatchTables, EveryParameterIsBuiltAsItsRowSays) {
    BuiltPatch rig(true);
    CorvanGraph& g = *rig.graph;
    const std::vector<ParamRow> rows = paramRows();
    // The sizes are asserted before the loop because it indexes params by the position column. A
    // shorter list would otherwise be read past its end.
    ASSERT_EQ(rows.size(), 149u);
    ASSERT_EQ(g.params.size(), 149u);
    const std::map<std::string, int> kinds{{"K", Param::K}, {"T", Param::T}, {"S", Param::S}};
    for (const ParamRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The position column is the index in params. The node and port columns are separate
        // numberings: vco0_sync_t has position 5, node 68 and port 5, while syn_gate_t has
        // position 62, node 51 and port 148.
        Param* p = g.params[static_cast<size_t>(r.pos)];
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, r.name);
        EXPECT_EQ(p->paramIndex, r.pos);
        EXPECT_EQ(p->kind, kinds.at(r.kind));
        EXPECT_EQ(p->index, r.node);
        EXPECT_EQ(p->portIndex, r.port);
        // A parameter is itself a node of the graph, so looking it up by node index and by name
        // must lead to the same object.
        EXPECT_EQ(g.getNode(r.node), p);
        EXPECT_EQ(g.getParam(r.name), p);
        // Exact equality is meant for the range and the default: both sides are floats made from
        // the same decimals, with no arithmetic in between.
        EXPECT_EQ(p->range.minimum, r.minimum);
        EXPECT_EQ(p->range.maximum, r.maximum);
        EXPECT_EQ(p->range.defaultValue, r.defaultValue);
        EXPECT_EQ(p->value, r.defaultValue);
        EXPECT_EQ(p->range.steps, r.steps == "-" ? 0 : std::stoi(r.steps));

        // Compares only whether a map is present. Which map it is follows from the value computed
        // below.
        EXPECT_EQ(static_cast<bool>(p->valueMap), r.map != "-");
        if (p->valueMap && r.map != "-") {
            // A point inside the range, away from the ends where several maps agree.
            const float v = r.minimum + 0.37f * (r.maximum - r.minimum);
            // The rate is four times the 44100 Hz of the rig, and only the glide map uses it.
            const double want = expectedMap(r.map, v, 176400.0);
            // The tolerance is absolute for results up to 1 and relative above. For the glide map,
            // whose result here is about 0.00044, 2e-6 is nearly half a percent, so the glide test
            // further down checks that map more closely.
            EXPECT_NEAR(p->valueMap(rig.vizer.get(), v), want, 2e-6 * std::max(1.0, std::fabs(want))) << r.map;
        }
        // Only the presence of a callback is tested here; what the callbacks do is the subject of
        // the PatchPressCallbacks tests.
        EXPECT_EQ(static_cast<bool>(p->pressCallback), r.press != "-");
        EXPECT_EQ(p->savedInPreset, r.saved == "yes");
        // Smoothing off is a time constant of 1; every other parameter keeps the starting one.
        EXPECT_EQ(p->smoother.timeConstant, r.saved == "no/nosmooth" ? 1.0f : 0.0005f);
    }
}

TEST(PatchTables, ParameterIndexSpacesHaveNoGapsOrSharing) {
    BuiltPatch rig(true);
    // A set drops duplicates, so a size of 149 after 149 inserts proves that no index is used
    // twice. For the positions, the smallest and largest value then rule out gaps as well.
    std::set<int> nodes, ports, positions;
    int unsaved = 0;
    for (Param* p : rig.graph->params) {
        positions.insert(p->paramIndex);
        nodes.insert(p->index);
        ports.insert(p->portIndex);
        if (!p->savedInPreset) ++unsaved;
    }
    EXPECT_EQ(positions.size(), 149u);
    EXPECT_EQ(*positions.begin(), 0);
    EXPECT_EQ(*positions.rbegin(), 148);
    EXPECT_EQ(nodes.size(), 149u);
    EXPECT_EQ(ports.size(), 149u);
    // Node indices run from 0 to 149 with one hole at 67. That number belongs to the syn node, as
    // the table of module nodes shows, so a parameter placed there would collide with it.
    for (int n = 0; n <= 149; ++n) EXPECT_EQ(nodes.count(n), n == 67 ? 0u : 1u) << n;
    // Counts the parameters left out of presets: among others the eight arp_step active lights,
    // the six midibridge values and the ten recorder controls. A new parameter that is not saved
    // has to raise this number too.
    EXPECT_EQ(unsaved, 36);
}

TEST(PatchTables, SteppedParametersTakeOnlyTheirPositions) {
    BuiltPatch rig(true);
    struct Case {
        const char* name;
        std::set<float> values;
    };
    // The 25 steps over -12 to 12 are the whole semitones, both ends included.
    std::set<float> semitones;
    for (int s = -12; s <= 12; ++s) semitones.insert(static_cast<float>(s));
    // The expected values follow from range and steps: three steps over 0 to 1 give 0, 0.5 and 1.
    // The active lights have two steps but a range from 0 to 0, so a single value remains.
    const Case cases[] = {
        {"vco0_range_k", {1, 2, 3, 4, 5, 6}},
        {"vco1_range_k", {1, 2, 3, 4, 5, 6}},
        {"vco2_range_k", {2, 3, 4, 5, 6, 7}},
        {"vco2_aux_wave_k", {0, 1, 2, 3, 4, 5}},
        {"vcf0_range_k", {0, 1, 2}},
        {"vco0_sync_t", {0, 1, 2}},
        {"vco1_sync_t", {0, 1, 2}},
        {"arp_pitch1_k", semitones},
        {"arp_pitch8_k", semitones},
        {"recorder_record_t", {0.0f, 0.5f, 1.0f}},
        {"arp_step1_active_t", {0}},
        {"arp_step8_active_t", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Param* p = rig.graph->getParam(c.name);
        ASSERT_NE(p, nullptr);
        std::set<float> seen;
        // The sweep starts 2 below the lowest value and ends 2 above the highest, so it also shows
        // that values outside the range are held at its ends.
        const float lo = *c.values.begin() - 2.0f, hi = *c.values.rbegin() + 2.0f;
        // Steps of 0.01 are far finer than the spacing of the positions, at least 0.5 in these
        // cases, so no position can be jumped over.
        for (float v = lo; v <= hi; v += 0.01f) {
            p->updateValue(v);
            seen.insert(p->value);
        }
        // Equality of the sets works both ways: no value in between was ever stored, and each
        // listed position was reached.
        EXPECT_EQ(seen, c.values);
    }
}

TEST_P(PatchTablesLooper, EveryPortHasItsOwnerNameAndType) {
    BuiltPatch rig(GetParam());
    const std::map<int, PortRow> expected = expectedPortMap(GetParam());
    // Without the looper six ports lose their owner, three of the recorder and three of the beep
    // node.
    EXPECT_EQ(expected.size(), GetParam() ? 346u : 340u);
    // Runs over the whole index space and not just the expected entries, so a port with an owner
    // that the tables do not name is found too.
    for (int i = 0; i < CorvanGraph::kPortIndexMax; ++i) {
        SCOPED_TRACE("port " + std::to_string(i));
        Port* port = rig.graph->getPort(i);
        // Ports exist as objects even where no node has claimed them; such a port is recognised by
        // its missing owner.
        ASSERT_NE(port, nullptr);
        auto it = expected.find(i);
        if (it == expected.end()) {
            // 40, 43, 160-164, and without the looper 317-322.
            EXPECT_EQ(port->_owner, nullptr);
            continue;
        }
        ASSERT_NE(port->_owner, nullptr);
        EXPECT_EQ(port->_owner->name, it->second.owner);
        EXPECT_EQ(port->name, it->second.name);
        EXPECT_EQ(static_cast<int>(port->type), it->second.type);
        EXPECT_EQ(port->index, i);
    }
}

TEST_P(PatchTablesLooper, FixedConnectionsAreMadeAndSurviveClearingTheCables) {
    BuiltPatch rig(GetParam());
    CorvanGraph& g = *rig.graph;
    std::vector<WireRow> rows = wireRows();
    ASSERT_EQ(rows.size(), 75u);
    // Drops the two looper rows at the end of the table; the other 73 hold for both kinds of
    // patch.
    if (!GetParam()) rows.resize(73);

    // Counts at the receiving side only, so a connection is counted once even though both of its
    // ports record it.
    auto connectionCount = [&] {
        int n = 0;
        for (int i = 0; i < CorvanGraph::kPortIndexMax; ++i) n += g.getPort(i)->upstreamCount();
        return n;
    };
    // Checks a connection from both ends: the destination must list the source, and the source
    // must list the destination. Run before and after the cables, it shows that clearing did not
    // cut one of the two links. An ASSERT in here leaves only the lambda, not the test.
    auto checkRows = [&] {
        for (const WireRow& r : rows) {
            SCOPED_TRACE(std::to_string(r.destination) + "<" + std::to_string(r.source));
            Port* d = g.getPort(r.destination);
            Port* s = g.getPort(r.source);
            ASSERT_NE(s->_owner, nullptr);
            // A parameter is recorded as a parameter source, any other port as a port source.
            if (s->_owner->isParam) {
                EXPECT_NE(std::find(d->paramSources.begin(), d->paramSources.end(), s->_owner), d->paramSources.end());
            } else {
                EXPECT_NE(std::find(d->sources.begin(), d->sources.end(), s), d->sources.end());
            }
            EXPECT_NE(std::find(s->destinations.begin(), s->destinations.end(), d), s->destinations.end());
        }
    };

    EXPECT_TRUE(g.wires.empty());  // fixed connections are not cables
    EXPECT_EQ(connectionCount(), GetParam() ? 75 : 73);
    checkRows();

    // The port of delay0_fed already has a fixed source, the delay0_fed_k parameter. Clearing must
    // take this cable off and leave the parameter connected to the same port. The second cable
    // goes to trunk_left, which has no fixed source.
    ASSERT_NE(g.wire(g.getJack("vco0_saw"), g.getJack("delay0_fed"), "red"), nullptr);
    ASSERT_NE(g.wire(g.getJack("noise0_white0"), g.getJack("trunk_left"), "blue"), nullptr);
    EXPECT_EQ(connectionCount(), (GetParam() ? 75 : 73) + 2);
    g.clearAllWires();
    EXPECT_TRUE(g.wires.empty());
    EXPECT_EQ(connectionCount(), GetParam() ? 75 : 73);
    checkRows();
}

TEST_P(PatchTablesLooper, JacksAreBuiltInOrderOnTheirPorts) {
    BuiltPatch rig(GetParam());
    CorvanGraph& g = *rig.graph;
    const std::vector<JackRow> rows = jackRows();
    ASSERT_EQ(rows.size(), 148u);
    ASSERT_EQ(g.jacks.size(), 148u);
    std::set<std::string> names;
    // Counts jacks by port object, so jacks that share a port fall into one entry.
    std::map<Port*, int> perPort;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Jack* j = g.jacks[i];
        EXPECT_EQ(j->name, rows[i].name);
        // Compares pointers: the jack must refer to the graph's own port object, not to one that
        // merely has the same index.
        EXPECT_EQ(j->port, g.getPort(rows[i].port));
        EXPECT_EQ(static_cast<int>(j->type), rows[i].type);
        EXPECT_EQ(j->type, j->port->type);  // every jack has its port's type
        names.insert(j->name);
        ++perPort[j->port];
    }
    EXPECT_EQ(names.size(), 148u);
    std::map<int, int> portsWithCount;
    // Turns the counts round, from jacks per port to ports per number of jacks.
    for (const auto& [port, count] : perPort) ++portsWithCount[count];
    EXPECT_EQ(perPort.size(), 118u);
    // 98 ports with one jack, 10 with two and 10 with three: 98 + 20 + 30 gives the 148 jacks, on
    // 118 ports.
    EXPECT_EQ(portsWithCount, (std::map<int, int>{{1, 98}, {2, 10}, {3, 10}}));

    // Looks the jacks up by name and shows the sharing on one case: three separate jacks for the
    // single port 198.
    Jack* freq1 = g.getJack("vco2_freq1");
    ASSERT_NE(freq1, nullptr);
    EXPECT_EQ(freq1->port->index, 198);
    EXPECT_EQ(g.getJack("vco2_freq0")->port, freq1->port);
    EXPECT_EQ(g.getJack("vco2_freq2")->port, freq1->port);
}

TEST_P(PatchTablesLooper, ModuleNodesAreRegisteredAndRenderInCreationOrder) {
    const bool looper = GetParam();
    BuiltPatch rig(looper);
    CorvanGraph& g = *rig.graph;
    struct NodeRow {
        const char* name;
        int index;
        Node* member;
    };
    // The order of these rows is part of the expectation, since the render order is compared with
    // it below. The index column does not follow it: trunk has the lowest index after syn but
    // comes near the end, just before delay0. A new node therefore has to be entered at the place
    // where it renders.
    const std::vector<NodeRow> table{
        {"syn", 67, g.syn},
        {"adsr0", 163, g.adsr0},
        {"adsr1", 164, g.adsr1},
        {"audiobridge", 171, g.audiobridge},
        {"midibridge", 172, g.midibridge},
        {"driver0", 156, g.driver0},
        {"vco0", 151, g.vco0},
        {"vco1", 152, g.vco1},
        {"vco2", 153, g.vco2},
        {"noise0", 155, g.noise0},
        {"attenuator", 159, g.attenuator},
        {"reversible_attenuator", 160, g.reversible_attenuator},
        {"reversible_attenuator2", 161, g.reversible_attenuator2},
        {"reversible_attenuator3", 162, g.reversible_attenuator3},
        {"amplifier", 173, g.amplifier},
        {"lp0", 157, g.lp0},
        {"hp0", 158, g.hp0},
        {"vcf0", 154, g.vcf0},
        {"mixer0", 165, g.mixer0},
        {"vca0", 166, g.vca0},
        {"vca1", 167, g.vca1},
        {"bank0", 168, g.bank0},
        {"multiples", 170, g.multiples},
        {"trunk", 150, g.trunk},
        {"delay0", 169, g.delay0},
        {"downsample", 174, g.downsample},
        {"recorder", 175, g.recorder},
        {"beep", 176, g.beep},
    };
    std::vector<std::string> expectedOrder, renderOrder;
    int filled = 0;
    for (const NodeRow& r : table) {
        SCOPED_TRACE(r.name);
        const bool present = looper || (std::string(r.name) != "recorder" && std::string(r.name) != "beep");
        Node* byIndex = g.getNode(r.index);
        // Without the looper, recorder and beep must be absent in all three ways of reaching them:
        // by index, by name and through the graph's member.
        if (!present) {
            EXPECT_EQ(byIndex, nullptr);
            EXPECT_EQ(g.getNode(r.name), nullptr);
            EXPECT_EQ(r.member, nullptr);
            continue;
        }
        // Counts the nodes that are present, so a row lost from the table shows up as a wrong
        // total of 28 or 26.
        ++filled;
        expectedOrder.push_back(r.name);
        ASSERT_NE(byIndex, nullptr);
        EXPECT_EQ(byIndex->name, r.name);
        EXPECT_EQ(g.getNode(r.name), byIndex);
        // Index, name and member must lead to one object, otherwise code using the member would
        // work on a node other than the one the graph finds.
        EXPECT_EQ(r.member, byIndex);
        EXPECT_FALSE(byIndex->isParam);
    }
    EXPECT_EQ(filled, looper ? 28 : 26);
    // The processing list holds parameters as well. They are filtered out, which leaves the
    // relative order of the module nodes to compare.
    for (Node* n : g.processingList)
        if (!n->isParam) renderOrder.push_back(n->name);
    EXPECT_EQ(renderOrder, expectedOrder);

    // The accessors must answer with the same objects as the members, and recorderNode() with null
    // when there is no looper.
    EXPECT_EQ(g.synthNode(), g.syn);
    EXPECT_EQ(g.keyBoard(), g.syn->keyboard);
    EXPECT_EQ(g.recorderNode(), looper ? static_cast<RecorderNode*>(g.recorder) : nullptr);
    if (looper) {
        EXPECT_EQ(g.recorder->corvanGraph, &g);
    }
}

// With the looper the host output is the beep node's output (322), else the down-sampler's (316).
// With no cable the down-sampler is silent, so the count-in click tells the two apart.
TEST_P(PatchTablesLooper, HostOutputComesFromTheLastNodeOfThePath) {
    const bool looper = GetParam();
    BuiltPatch rig(looper);
    CorvanGraph& g = *rig.graph;
    // Room for 64 stereo frames, interleaved, which is what one call to result() is expected to
    // fill here.
    std::vector<float> out(2 * 64);
    // The looper's first pass sizes its buffers and stops any count-in; start the click after it.
    g.result(true, nullptr, nullptr, out.data(), nullptr, nullptr);
    if (looper) g.beep->play();
    bool sounded = false;
    // 64 passes of 64 frames make 4096 frames, about 93 ms at 44100 Hz, in which the click has to
    // be heard at least once.
    for (int slice = 0; slice < 64; ++slice) {
        g.result(slice == 0, nullptr, nullptr, out.data(), nullptr, nullptr);
        // Points to the signal that the output node left in its port during this pass, so it must
        // be read after result().
        const float4* expected = g.getPort(looper ? 322 : 316)->signal;
        for (int i = 0; i < 64; ++i) {
            // Lanes 0 and 1 of the port's signal are left and right. Equality is exact: nothing
            // may alter the samples between the port and the host's buffer.
            ASSERT_EQ(out[2 * i], expected[i][0]);
            ASSERT_EQ(out[2 * i + 1], expected[i][1]);
            sounded = sounded || out[2 * i] != 0.0f;
        }
    }
    // With the looper the click must have sounded, which shows that the comparison was not just
    // between zeros. Without it the output must have stayed silent throughout.
    EXPECT_EQ(sounded, looper);
}

// Bool() supplies false and true, and looperName turns them into the readable endings
// WithoutLooper and WithLooper.
INSTANTIATE_TEST_SUITE_P(Looper, PatchTablesLooper, ::testing::Bool(), looperName);

// ---- value maps, smoothing and press callbacks of the built parameters ----

namespace {

// The mapped value a reader of the parameter gets at v.
float readAt(Param* p, float v) {
    // updateValue() stores the raw value without running a press callback, as the tests further
    // down show. getValue() then answers with the mapped value, or the raw one where there is no
    // map.
    p->updateValue(v);
    return p->getValue();
}

// The time constant in seconds that a one-pole coefficient stands for at `rate`.
double secondsOf(double coefficient, double rate) { return -1.0 / (rate * std::log(1.0 - coefficient)); }

}  // namespace

TEST(PatchParameterMaps, ReadersGetTheMappedValues) {
    BuiltPatch rig(true);
    CorvanGraph& g = *rig.graph;
    // The cube of 0.7. No value has been set yet, so this also shows that the map is applied to
    // the default at start-up.
    EXPECT_NEAR(g.syn_volume_k->getValue(), 0.343f, 1e-6f);  // the default 0.7
    for (Param* p : {g.lp0_freq_k, g.hp0_freq_k}) {
        SCOPED_TRACE(p->name);
        EXPECT_FLOAT_EQ(readAt(p, 0.0f), 0.0022435123f);
        EXPECT_FLOAT_EQ(readAt(p, 0.5f), 0.34812832f);
        EXPECT_FLOAT_EQ(readAt(p, 1.0f), 1.0133833f);
    }
    EXPECT_FLOAT_EQ(readAt(g.vco2_aux_level_k, 1.0f), 7.0f);
    EXPECT_FLOAT_EQ(readAt(g.vco2_aux_level_k, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(readAt(g.syn_modWheel_k, 1.0f), 5.0f);
    // The range ends at 1.1, so the cube passes 1: a full turn gives 1.331.
    EXPECT_FLOAT_EQ(readAt(g.bank0_hp_k, 1.1f), 1.331f);
    // This band's range already ends at 0.47, which leaves a largest mapped value of about 0.104.
    EXPECT_FLOAT_EQ(readAt(g.bank0_bp0_k, 0.47f), 0.103823f);
    EXPECT_EQ(readAt(g.vco0_range_k, 4.0f), 4.0f);  // no map: the value itself
}

TEST(PatchParameterMaps, GlideCoefficientFollowsTheInternalRate) {
    BuiltPatch rig(true);  // 44100 Hz x 4
    Param* glide = rig.graph->syn_glide_k;
    EXPECT_NEAR(readAt(glide, 0.0f), 0.0056529, 0.0056529 * 1e-4);
    EXPECT_NEAR(readAt(glide, 0.5f), 0.00017923, 0.00017923 * 1e-4);
    // The expected figure carries single-precision rounding. Just below 1 floats are 2^-24 apart,
    // so 1 - exp(-x) is a multiple of that step: the exact 5.6689e-6 becomes 95 steps, 5.6624e-6.
    // The difference of about 0.1 % is ten times the tolerance, so a change to double arithmetic
    // would fail here.
    EXPECT_NEAR(readAt(glide, 1.0f), 5.6624e-06, 5.6624e-06 * 1e-4);

    // The map is evaluated again at the next change of the value, then at the new rate; the
    // time constant stays 1 ms at 0 and 1 s at 1 (within the single-precision rounding of
    // 1 - exp(-x) for a coefficient near 5e-6).
    for (float rate : {48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        rig.setRate(rate);
        // The graph runs at four times the host rate, so 96000 Hz means 384000 coefficient steps
        // per second.
        const double internal = 4.0 * rate;
        // The order of the three reads matters. The knob was last left at 1, or at 0.5 on the
        // second turn of the loop, so setting 0 is a real change and makes the map run at the new
        // rate.
        EXPECT_NEAR(secondsOf(readAt(glide, 0.0f), internal), 0.001, 1e-6);
        // The tolerance of 1 % is needed: at 96000 Hz the coefficient, 2.604e-6, is 43.7 steps of
        // 2^-24 and rounds to 44, which reads back as 0.993 s.
        EXPECT_NEAR(secondsOf(readAt(glide, 1.0f), internal), 1.0, 0.01);
        EXPECT_NEAR(secondsOf(readAt(glide, 0.5f), internal), 0.0316228, 3e-5);
    }
}

TEST(PatchParameterMaps, MidiBridgeValuesJumpAndOtherKnobsGlide) {
    BuiltPatch rig(true);
    CorvanGraph& g = *rig.graph;
    // step() answers the value before its step; the second call shows where one step went.
    for (Param* p : {g.midibridge_from_port0_k, g.midibridge_from_port5_k}) {
        SCOPED_TRACE(p->name);
        // With a time constant of 1 a single step covers the whole distance, so the 3 has arrived
        // by the second call.
        p->updateValue(3.0f);
        p->step();
        EXPECT_EQ(p->step(), 3.0f);
    }
    // These three start at 0 and keep the time constant 0.0005, so one step towards 1 covers only
    // a tiny part of the way. The bound of 0.01 lies well above that and far below 1, where an
    // unsmoothed parameter would already be. A switch and a looper light are included because
    // smoothing is not limited to rotary knobs.
    for (Param* p : {g.vco0_semi_k, g.delay0_clocksync_t, g.recorder_playbusy_t}) {
        SCOPED_TRACE(p->name);
        p->updateValue(1.0f);
        p->step();
        const float afterOneStep = p->step();
        EXPECT_GT(afterOneStep, 0.0f);
        EXPECT_LT(afterOneStep, 0.01f);
    }
}

TEST(PatchPressCallbacks, ArpeggiatorSwitchesAndLightShowOneState) {
    BuiltPatch rig(true);
    CorvanGraph& g = *rig.graph;
    // Collects the values reported to the widgets. It is declared after the rig and so destroyed
    // before it, which is why the device must be given a null protocol before the test ends.
    RecordingUI ui;
    rig.device->setSynthUIProtocol(&ui);
    // Always in the order arpeggiator panel switch, keyboard switch, light; the triples below read
    // in that order.
    auto states = [&] {
        return std::vector<float>{g.arp_on_off_t->value, g.syn_arp_on_off_t->value, g.arp_light_t->value};
    };
    using V = std::vector<float>;

    g.arp_on_off_t->setValue(1.0f);
    // The extra parentheses are needed because the preprocessor would otherwise take the commas
    // inside the braces as separators between macro arguments.
    EXPECT_EQ(states(), (V{1, 1, 1}));
    // The mirroring reports to the widgets; the other switch's press callback is not run again.
    EXPECT_NE(std::find(ui.values.begin(), ui.values.end(), std::make_pair(std::string("arp_light_t"), 1.0f)),
              ui.values.end());
    EXPECT_NE(std::find(ui.values.begin(), ui.values.end(), std::make_pair(std::string("syn_arp_on_off_t"), 1.0f)),
              ui.values.end());
    EXPECT_TRUE(g.isArpOn());

    g.arp_on_off_t->setValue(0.4f);  // rounds to 0
    EXPECT_EQ(states(), (V{0, 0, 0}));
    // The same from the other switch, on and off again, so the mirroring holds in both directions.
    g.syn_arp_on_off_t->setValue(1.0f);
    EXPECT_EQ(states(), (V{1, 1, 1}));
    g.syn_arp_on_off_t->setValue(0.0f);
    EXPECT_EQ(states(), (V{0, 0, 0}));

    // A preset (updateValue) changes only the parameter it names.
    g.arp_on_off_t->updateValue(1.0f);
    // Only the first value moves, because updateValue() does not run the press callback that
    // mirrors it.
    EXPECT_EQ(states(), (V{1, 0, 0}));
    // Brings all three back to 0, so that the last check shows the effect of the final setValue()
    // alone.
    g.arp_on_off_t->updateValue(0.0f);

    // Without a graph behind the facade the callback does nothing.
    rig.device->setSynthUIProtocol(nullptr);
    rig.vizer->deactivate();
    g.arp_on_off_t->setValue(1.0f);
    // setValue() still stores the switch's own value; only the mirroring to the other switch and
    // the light is gone.
    EXPECT_EQ(states(), (V{1, 0, 0}));
}

TEST(PatchPressCallbacks, HoldReleasesHeldVoicesOnlyWhenSwitchedOff) {
    BuiltPatch rig(true);
    CorvanGraph& g = *rig.graph;
    // Reads the first lane of the first frame in the synth's gate port. The port shows what the
    // last rendered block left there, so a render must follow each action before this is asked.
    auto gateOpen = [&] { return g.getPort(CorvanGraph::kSynthGatePort)->signal[0][0] != 0.0f; };
    rig.vizer->voiceOn(0, 60.0f, 1.0f);
    rig.render(256);
    ASSERT_TRUE(gateOpen());
    g.keyboard_hold_t->setValue(1.0f);
    // Marks the voice as held instead of releasing it, as for a key that goes up while hold is on;
    // the gate must stay open.
    rig.vizer->voiceHeld(0);
    rig.render(256);
    EXPECT_TRUE(gateOpen());
    g.keyboard_hold_t->updateValue(0.0f);  // no press callback: the voice stays held
    rig.render(256);
    EXPECT_TRUE(gateOpen());
    // The value is already 0 from the updateValue() above, yet setValue() still runs the callback
    // and releases the voice. The callback must not be made to depend on a change of value.
    g.keyboard_hold_t->setValue(0.0f);
    rig.render(256);
    EXPECT_FALSE(gateOpen());
}

TEST(PatchPressCallbacks, MidiBridge14BitFollowsTheSwitch) {
    BuiltPatch rig(true);
    CorvanGraph& g = *rig.graph;
    g.midibridge_14bit_t->setValue(1.0f);
    EXPECT_TRUE(rig.vizer->getMidiBridge14Bit());
    g.midibridge_14bit_t->setValue(0.0f);
    EXPECT_FALSE(rig.vizer->getMidiBridge14Bit());
    // The parameter is now 1 while the facade's flag stays false: the flag follows the press
    // callback and not the stored value.
    g.midibridge_14bit_t->updateValue(1.0f);
    EXPECT_FALSE(rig.vizer->getMidiBridge14Bit());
}

// Pressing a looper button is setValue(1) and releasing it setValue(0). Play and record act at
// both, overdub passes the state, the others act at the release only.
TEST(PatchPressCallbacks, LooperButtonsActAtPressOrRelease) {
    // One button with the text that observe() yields at three moments: before the press, after it
    // and after the release. Text lets states, a flag and an index share one table.
    struct Case {
        const char* param;
        std::function<std::string(RecorderNode&)> observe;
        std::string initially, afterPress, afterRelease;
    };
    auto state = [](RecorderNode& r) { return std::to_string(static_cast<int>(r.getState())); };
    // The numbers of the RecorderState values as the observer prints them, so reordering that
    // enumeration changes what these cases expect.
    const std::string idle = "0", playing = "2", leadIn = "3", stopping = "5";
    // Reading a row: for recorder_play_t the looper is playing, the press takes it to stopping and
    // the release back to playing. For recorder_copy_t the press changes nothing and the release
    // leads to stopping. Undo is observed through fileIndex, which goes from 0 to 1 at the
    // release.
    const Case cases[] = {
        {"recorder_play_t", state, playing, stopping, playing},
        {"recorder_record_t", state, playing, leadIn, leadIn},
        {"recorder_overdub_t", [](RecorderNode& r) { return std::to_string(r.overdubActive.load()); }, "0", "1", "0"},
        {"recorder_copy_t", state, playing, playing, stopping},
        {"recorder_share_t", state, playing, playing, stopping},
        {"recorder_clear_t", state, playing, playing, idle},
        {"recorder_undo_t", [](RecorderNode& r) { return std::to_string(r.fileIndex.load()); }, "0", "0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        // A new patch for each case, since the buttons leave the looper stopping, idle or in its
        // lead-in, and every case has to begin from playing.
        BuiltPatch rig(true);
        CorvanGraph& g = *rig.graph;
        RecorderNode& looper = *g.recorder;
        // A short take, playing.
        looper.lengths[0].store(4410);
        looper.play();
        ASSERT_EQ(looper.getState(), RecorderState::Playing);
        Param* button = g.getParam(c.param);
        EXPECT_EQ(c.observe(looper), c.initially);
        // No block is rendered between press, release and the observations, so the expected values
        // are those the callbacks set directly, before any audio pass can move the state on.
        button->setValue(1.0f);
        EXPECT_EQ(c.observe(looper), c.afterPress);
        button->setValue(0.0f);
        EXPECT_EQ(c.observe(looper), c.afterRelease);
    }
}
