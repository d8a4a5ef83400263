// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelTable.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "CorvanPatchTables.h"

namespace art {

namespace {

// Modules in placement order: columns are filled top down in this order, each to about an
// eighth of the whole, so related modules stay together.
struct ModuleRow {
    // Also the key by which sectionTable and the power switch in buildPanel find the module, so a
    // rename must be made there too.
    const char* name;
    const char* title;
    // The closing underscore matters: "ribbon_" doesn't take "ribbon1_gate_t", which needs a
    // prefix of its own.
    std::vector<const char*> prefixes;
    unsigned accent;
};

// buildPanel indexes its parameter, jack, row and column lists by position in this table. Moving a
// row can shift modules into other columns; a new module needs only a row here, plus its prefixes.
const std::vector<ModuleRow>& moduleTable() {
    static const std::vector<ModuleRow> table = {
        {"vco0", "OSCILLATOR 1", {"vco0_"}, 0xE8A33C},
        {"vco1", "OSCILLATOR 2", {"vco1_"}, 0xE8A33C},
        {"driver0", "OSC DRIVER", {"driver0_"}, 0xE8A33C},
        {"vco2", "COMPLEX OSC", {"vco2_"}, 0xE8A33C},
        {"noise0", "NOISE", {"noise0_"}, 0xB8B8B8},
        {"vcf0", "FILTER", {"vcf0_"}, 0x4FA3E0},
        {"vantor63", "HP / LP", {"hp0_", "lp0_"}, 0x4FA3E0},
        {"bank0", "FILTER BANK", {"bank0_"}, 0x4FA3E0},
        {"attenuator", "ATTENUATORS", {"attenuator_"}, 0xB8B8B8},
        {"reversible_attenuator", "REV ATTENUATOR", {"reversible_attenuator_"}, 0xB8B8B8},
        {"reversible_attenuators", "REV ATT 2 + 3", {"reversible_attenuator2_", "reversible_attenuator3_"}, 0xB8B8B8},
        {"multiple", "MULTIPLES", {"multiple0_", "multiple1_"}, 0xB8B8B8},
        {"adsr0", "ENVELOPE 1", {"adsr0_"}, 0x6CC46C},
        {"adsr1", "ENVELOPE 2", {"adsr1_"}, 0x6CC46C},
        {"vca0", "AMPLIFIER 1", {"vca0_"}, 0xD65A5A},
        {"vca1", "AMPLIFIER 2", {"vca1_"}, 0xD65A5A},
        {"mixer0", "MIXER", {"mixer0_"}, 0xD65A5A},
        {"delay0", "DELAY", {"delay0_"}, 0x9A7BD8},
        {"amplifier", "OUTPUT", {"amplifier_"}, 0xD65A5A},
        {"controls_to", "TRUNK", {"controlsto0_", "trunk_"}, 0xB8B8B8},
        {"controller_outputs", "CONTROLLER OUT", {"ctrlout_"}, 0xE0C050},
        {"keyboard", "KEYBOARD", {"syn_", "keyboard_", "standard_keyboard_", "plexa_keyboard_"}, 0xE0C050},
        {"ribbon", "RIBBON", {"ribbon_", "ribbon1_", "ribbon2_"}, 0xE0C050},
        {"recorder", "RECORDER", {"recorder_"}, 0x9A7BD8},
        {"audiobridge", "AUDIO BRIDGE", {"audiobridge_"}, 0x50C0B8},
        {"midibridge", "MIDI BRIDGE", {"midibridge_"}, 0x50C0B8},
        {"arpeggiator", "ARPEGGIATOR", {"arp_"}, 0xE0C050},
    };
    return table;
}

// Members are names from moduleTable. A name that matches no placed module is passed over without
// an entry in `problems`.
const std::vector<std::pair<const char*, std::vector<const char*>>>& sectionTable() {
    static const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
        {"section_K42", {"vco0", "vco1", "driver0"}},
        {"section_K61", {"vco2", "noise0"}},
        {"section_K51", {"adsr0", "adsr1", "vca0", "vca1"}},
        {"section_bridges", {"audiobridge", "midibridge"}},
    };
    return table;
}

// Labels where the name alone reads poorly on a panel.
const std::map<std::string, std::string>& labelOverrides() {
    // Keyed by the full patch name and used exactly as written: labelFor applies neither its
    // shortening nor its counting from 1 to these.
    static const std::map<std::string, std::string> labels = {
        {"vcf0_regen_k", "REGEN"}, {"vco2_aux_level_k", "AUX LEVEL"}, {"vco2_aux_wave_k", "AUX WAVE"},
        {"vco2_clamping_point_k", "CLAMP"}, {"vco2_clamp_trig", "CLAMP TRIG"}, {"vco2_aux_neg", "AUX -"},
        {"vco2_aux_pos", "AUX +"}, {"lp0_freq_k", "LP FREQ"}, {"hp0_freq_k", "HP FREQ"}, {"lp0_in", "LP IN"},
        {"lp0_out", "LP OUT"}, {"hp0_in", "HP IN"}, {"hp0_out", "HP OUT"}, {"adsr0_p_out", "OUT"}, {"adsr1_p_out", "OUT"},
        {"mixer0_gain_k", "MASTER"}, {"mixer0_out0_pos", "OUT +"}, {"mixer0_out1_pos", "OUT +"},
        {"mixer0_out0_neg", "OUT -"}, {"mixer0_out1_neg", "OUT -"}, {"vca0_fixedcv_k", "INITIAL"},
        {"vca1_fixedcv_k", "INITIAL"}, {"vca0_out_neg", "OUT -"}, {"vca0_out_pos", "OUT +"}, {"vca1_out_neg", "OUT -"},
        {"vca1_out_pos", "OUT +"}, {"delay0_fed_k", "FEEDBACK"}, {"delay0_clocksync_t", "SYNC"}, {"delay0_len", "TIME CV"},
        {"delay0_fed", "FDBK CV"}, {"delay0_mix", "MIX CV"}, {"ctrlout_mono_poly_t", "MONO / POLY"},
        {"controlsto0_oscillators_t", "TO OSCS"}, {"controlsto0_envelopes_t", "TO ENVS"}, {"syn_modWheel_k", "MOD WHEEL"},
        {"syn_pitchWheel_k", "PITCH WHEEL"}, {"syn_aftertouch_k", "AFTERTOUCH"}, {"syn_corr_k", "CORRECTION"},
        {"syn_arp_on_off_t", "ARP"}, {"keyboard_hold_t", "HOLD"}, {"standard_keyboard_scroller_s", "KEYS POS"},
        {"plexa_keyboard_scale_s", "PLEXA SCALE"}, {"plexa_keyboard_scroller_s", "PLEXA POS"},
        {"plexa_keyboard_scroller_width_s", "PLEXA WIDTH"}, {"arp_on_off_t", "ON / OFF"}, {"arp_velocity_pitch_t", "VEL / PITCH"},
        {"arp_gatelength_k", "GATE LEN"}, {"ribbon_1_2_t", "1 / 2"}, {"ribbon_on_off_t", "ON / OFF"},
        {"ribbon_value_k", "VALUE"}, {"ribbon_aux_k", "AUX"}, {"ribbon1_gate_t", "GATE 1"}, {"ribbon2_gate_t", "GATE 2"},
        {"audiobridge_bus1_mono_stereo_t", "BUS 1 ST"}, {"audiobridge_bus2_mono_stereo_t", "BUS 2 ST"},
        {"midibridge_14bit_t", "14 BIT"}, {"recorder_playbusy_t", "PLAYING"}, {"recorder_recordbusy_t", "RECORDING"},
        {"trunk_left", "LEFT"}, {"trunk_right", "RIGHT"}, {"amplifier_in0b", "IN L"}, {"amplifier_in1b", "IN R"},
        {"amplifier_in0", "IN L"}, {"amplifier_in1", "IN R"}, {"amplifier_out0", "OUT L"}, {"amplifier_out0b", "OUT L"},
        {"amplifier_out1", "OUT R"}, {"amplifier_out1b", "OUT R"}, {"amplifier_level0_k", "LEVEL L"},
        {"amplifier_level1_k", "LEVEL R"}, {"bank0_hp_k", "HP"}, {"bank0_lp_k", "LP"},
        {"reversible_attenuator_control", "CV"}, {"reversible_attenuator2_control", "CV 2"},
        {"reversible_attenuator3_control", "CV 3"}, {"reversible_attenuator2_in", "IN 2"}, {"reversible_attenuator3_in", "IN 3"},
        {"reversible_attenuator2_out", "OUT 2"}, {"reversible_attenuator3_out", "OUT 3"},
        {"reversible_attenuator2_level_k", "LEVEL 2"}, {"reversible_attenuator3_level_k", "LEVEL 3"},
        {"multiple0_port0", "A"}, {"multiple0_port1", "A"}, {"multiple0_port2", "A"}, {"multiple0_port3", "A"},
        {"multiple1_port0", "B"}, {"multiple1_port1", "B"}, {"multiple1_port2", "B"}, {"multiple1_port3", "B"},
        {"ctrlout_ribbon1_port0", "RIBBON 1"}, {"ctrlout_ribbon2_port0", "RIBBON 2"},
        {"ctrlout_ribbon1_gate_trig0", "RIB 1 GATE"}, {"ctrlout_ribbon2_gate_trig0", "RIB 2 GATE"},
    };
    return labels;
}

// A label made from the name: the module prefix and the kind suffix dropped, digits spaced,
// upper case, counted from 1 when the patch counts that family from 0 ("mixer0_gain2_k" ->
// "GAIN 3", "arp_gate1_k" -> "GATE 1").
std::string labelFor(const std::string& name, const std::string& prefix, bool zeroBased) {
    // An override wins before any rule is applied.
    auto known = labelOverrides().find(name);
    if (known != labelOverrides().end()) return known->second;
    // The name must begin with the prefix, which holds for what buildPanel's moduleOf has matched.
    std::string s = name.substr(prefix.size());
    for (const char* suffix : {"_k", "_t", "_s"})
        if (s.size() > 2 && s.ends_with(suffix)) s.resize(s.size() - 2);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            out += ' ';
        } else {
            // Only the first digit after a letter gets a space, so "gain12" becomes "GAIN 12", and
            // an underscore before a digit doesn't yield two spaces.
            if (std::isdigit(static_cast<unsigned char>(c)) && i > 0 && std::isalpha(static_cast<unsigned char>(s[i - 1]))) out += ' ';
            out += char(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Words that make a label too wide for its cell.
    static const std::pair<const char*, const char*> kShort[] = {
        {"PORT ", ""}, {" TRIG", ""}, {"MODWHEEL", "MOD"}, {"AFTERTOUCH", "PRESS"}, {"VELOCITY", "VEL"},
        {" ACTIVE", " ON"}, {"GATELENGTH", "GATE LEN"}, {"RETRIGGER", "RETRIG"}};
    // Each pair is replaced until its text is gone. A new pair must not contain its own search
    // text in the replacement, or this would never end. With "PORT " dropped, "PORT 3" is left as
    // a bare "3".
    for (const auto& [from, to] : kShort)
        for (size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, std::string(from).size(), to);
    // Numbers that count from 0 in the patch count from 1 on the panel.
    if (zeroBased && !out.empty() && std::isdigit(static_cast<unsigned char>(out.back()))) {
        // Finds where the closing run of digits starts, so that the run is raised as one number:
        // "GAIN 9" becomes "GAIN 10". Digits further forward stay as they are.
        size_t d = out.size();
        while (d > 0 && std::isdigit(static_cast<unsigned char>(out[d - 1]))) --d;
        out = out.substr(0, d) + std::to_string(std::stoi(out.substr(d)) + 1);
    }
    return out;
}

// True when the name ends in a number (before a kind suffix) and the same name with 0 there is
// also in the patch: the family is numbered from 0.
bool countsFromZero(const std::string& name) {
    // For "mixer0_gain2_k" the stem is "mixer0_gain2" and the suffix "_k", so the name looked up
    // is "mixer0_gain0_k". The suffix is put back because the tables hold full names.
    std::string stem = name, suffix;
    for (const char* s : {"_k", "_t", "_s"})
        if (stem.ends_with(s)) stem.resize(stem.size() - 2), suffix = s;
    size_t d = stem.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(stem[d - 1]))) --d;
    // Without a closing number there is no family to count, as in "mixer0_out0_pos".
    if (d == stem.size()) return false;
    // The whole run of digits gives way to a single 0, so member 12 looks for the same name as
    // member 2. Member 0 finds itself, and so is raised to 1 with the rest.
    const std::string zero = stem.substr(0, d) + "0" + suffix;
    for (const CorvanParamRow& p : kCorvanParams)
        if (zero == p.name) return true;
    for (const CorvanJackRow& j : kCorvanJacks)
        if (zero == j.name) return true;
    return false;
}

// The order of the tests decides. Names ending in "busy_t" come first, since "recorder_playbusy_t"
// would otherwise meet the recorder rule and become a button.
ControlKind kindForParam(const CorvanParamRow& p) {
    const std::string name = p.name;
    if (name.ends_with("busy_t")) return ControlKind::busy;
    if (p.kind == Param::T) {
        // A switch parameter becomes a button by its press mode or by its name; only the rest are
        // sorted into selectors and toggles by their steps.
        if (p.press != CorvanPress::none || name == "syn_gate_t" || name == "syn_trigger_t" || name.ends_with("_gate_t") ||
            name.ends_with("_active_t") || name.rfind("recorder_", 0) == 0)
            return ControlKind::button;
        return p.steps >= 3 ? ControlKind::selector : ControlKind::toggle;
    }
    // The range has to cross zero: -1 to 1 is bipolar, while 0 to 1 and -1 to 0 are plain knobs.
    return p.minimum < 0 && p.maximum > 0 ? ControlKind::bipolarKnob : ControlKind::knob;
}

}  // namespace

// Works in passes that each need the one before: sort the controls into modules, count rows, share
// modules out to columns, stretch and place each column, then frame the sections. Problems are
// appended without clearing the list and don't stop the build, so a panel comes back even when
// some were found; the caller has to look at the list.
Panel buildPanel(std::vector<std::string>& problems) {
    Panel panel;
    const auto& table = moduleTable();
    // Every parameter and jack to the module whose prefix it begins with (the longest wins).
    auto moduleOf = [&](const std::string& name, std::string& prefix) {
        // Stays -1 when no prefix fits, and `prefix` is then left untouched. The strict comparison
        // gives a tie to the earlier table row. No prefix now in the table begins another, so
        // length decides only once such a pair is added.
        int best = -1;
        size_t bestLength = 0;
        for (size_t m = 0; m < table.size(); ++m)
            for (const char* p : table[m].prefixes)
                if (name.rfind(p, 0) == 0 && std::string(p).size() > bestLength) best = int(m), bestLength = std::string(p).size(), prefix = p;
        return best;
    };
    // One list per table row. Parameters and jacks are kept apart because they are placed in
    // separate blocks.
    std::vector<std::vector<Control>> params(table.size()), jacks(table.size());
    for (const CorvanParamRow& p : kCorvanParams) {
        std::string prefix;
        const int m = moduleOf(p.name, prefix);
        if (m < 0) {
            // The control is reported and left out; it has no place on the panel.
            problems.push_back(std::string("parameter ") + p.name + " belongs to no module");
            continue;
        }
        Control c;
        c.name = p.name;
        c.label = labelFor(p.name, prefix, countsFromZero(p.name));
        c.kind = kindForParam(p);
        // kindForParam makes a selector only from 3 steps up, so there are at least two positions
        // and switchMarks can divide by n - 1.
        c.positions = c.kind == ControlKind::selector ? int(p.steps) : 2;
        params[size_t(m)].push_back(c);
    }
    for (const CorvanJackRow& j : kCorvanJacks) {
        std::string prefix;
        const int m = moduleOf(j.name, prefix);
        if (m < 0) {
            problems.push_back(std::string("jack ") + j.name + " belongs to no module");
            continue;
        }
        Control c;
        c.name = j.name;
        c.label = labelFor(j.name, prefix, countsFromZero(j.name));
        c.kind = ControlKind::jack;
        c.jackType = int(j.type);
        // The mask drops the trigger bit: a trigger output (6) still looks like an output. A jack
        // that is both input and output (3) gets the plain socket.
        c.variant = (c.jackType & 3) == 2 ? 2 : 1;
        jacks[size_t(m)].push_back(c);
    }
    // The power switch is the panel's own, not a parameter of the patch.
    for (size_t m = 0; m < table.size(); ++m)
        if (std::string(table[m].name) == "amplifier") {
            Control power;
            power.name = "power_switch";
            power.label = "POWER";
            power.kind = ControlKind::toggle;
            // Goes in front, so it takes the module's first cell. It has to be there before rows
            // are counted, or the column heights would be wrong.
            params[m].insert(params[m].begin(), power);
        }
    // One set for parameters and jacks together, since a control's name is also its widget's name.
    // A repeated control is reported but stays in its list.
    std::set<std::string> seen;
    for (auto* list : {&params, &jacks})
        for (auto& controls : *list)
            for (auto& c : controls)
                if (!seen.insert(c.name).second) problems.push_back("control " + c.name + " appears twice");

    // Natural heights, two cells to a row; jacks start on a row of their own.
    constexpr int kPerRow = int(kSlotWidth / kCellWidth);
    // Rounds up with two cells to a row: 5 controls take 3 rows and none take 0.
    auto rowsOf = [](size_t n) { return int((n + kPerRow - 1) / kPerRow); };
    std::vector<int> rows(table.size());
    double total = 0;
    for (size_t m = 0; m < table.size(); ++m) {
        // Rounded separately to match the placing below: 3 parameters and 3 jacks take 2 + 2 rows,
        // though 6 cells would fit in 3.
        rows[m] = rowsOf(params[m].size()) + rowsOf(jacks[m].size());
        total += kHeaderHeight + rows[m] * kCellHeight + kModulePadding + kModuleGap;
    }
    // Columns in table order, each closed once it holds about its share.
    const double share = total / kColumns;
    std::vector<int> columnOf(table.size());
    double filled = 0;
    int column = 0;
    for (size_t m = 0; m < table.size(); ++m) {
        const double h = kHeaderHeight + rows[m] * kCellHeight + kModulePadding + kModuleGap;
        // A column may run 12 percent over its share before the next module is sent on: with a
        // share of 9000 the limit is 10080, so 8000 filled plus 2500 opens a new column. The test
        // on `filled` lets a module taller than the limit have an empty column, and the last
        // column takes whatever remains.
        if (filled > 0 && filled + h > share * 1.12 && column + 1 < kColumns) ++column, filled = 0;
        columnOf[m] = column;
        filled += h;
    }
    // Each column's rows grow so that its modules fill the panel's height exactly.
    const double usable = kPanelHeight - 2 * kPanelTop + kModuleGap;
    for (int c = 0; c < kColumns; ++c) {
        // Headers, padding and gaps keep their size; only the cells' share can be stretched.
        double fixed = 0, cells = 0;
        for (size_t m = 0; m < table.size(); ++m)
            if (columnOf[m] == c) fixed += kHeaderHeight + kModulePadding + kModuleGap, cells += rows[m] * kCellHeight;
        // Also keeps the stretch from dividing by zero. The column is skipped, so nothing is
        // placed in it.
        if (cells == 0) {
            problems.push_back("column " + std::to_string(c) + " holds no module");
            continue;
        }
        // Three modules with 25 rows in all have 3 * 158 = 474 fixed and 7250 of cells, so the
        // stretch is 8733 / 7250, about 1.2, and a row is about 349 points high.
        const double stretch = (usable - fixed) / cells;
        // The column is still placed after this report, with rows closer together than a cell's
        // height, so cells overlap.
        if (stretch < 1) problems.push_back("column " + std::to_string(c) + " overflows the panel");
        const double cellHeight = kCellHeight * stretch;
        double top = kPanelTop;
        // columnOf never falls along the table, so walking column by column still leaves
        // panel.modules in table order.
        for (size_t m = 0; m < table.size(); ++m) {
            if (columnOf[m] != c) continue;
            const ModuleRow& s = table[m];
            Module mod;
            mod.name = s.name;
            mod.title = s.title;
            mod.column = c;
            mod.accent = s.accent;
            const double x0 = kPanelLeft + c * kSlotWidth;
            int row = 0;
            // Called for the parameters first and then the jacks. It reads and advances `row`, so
            // the second call carries on below the first.
            auto place = [&](std::vector<Control>& list) {
                const int n = int(list.size());
                for (int i = 0; i < n; ++i) {
                    const int r = row + i / kPerRow, col = i % kPerRow;
                    // A short last row is centred.
                    const int inRow = std::min(kPerRow, n - (i / kPerRow) * kPerRow);
                    const double rowLeft = x0 + (kSlotWidth - inRow * kCellWidth) / 2;
                    Control& ctl = list[size_t(i)];
                    // The cell keeps its drawn height; extra height spreads evenly around it.
                    const double y = top + kHeaderHeight + r * cellHeight + (cellHeight - kCellHeight) / 2;
                    ctl.cell = Rect{rowLeft + col * kCellWidth, y, kCellWidth, kCellHeight};
                    // The frames are centred across the cell and end above the label tops in
                    // PanelText.cpp: a knob ends at 210 with its label at 236, a switch at 215
                    // with 234, a button at 200 with 234, a jack at 215 with 222. Change one only
                    // with the other in view.
                    switch (ctl.kind) {
                    case ControlKind::knob:
                    case ControlKind::bipolarKnob: ctl.widget = Rect{ctl.cell.cx() - 90, ctl.cell.y + 30, 180, 180}; break;
                    case ControlKind::toggle:
                    case ControlKind::selector: ctl.widget = Rect{ctl.cell.cx() - 50, ctl.cell.y + 45, 100, 170}; break;
                    case ControlKind::button:
                    case ControlKind::busy: ctl.widget = Rect{ctl.cell.cx() - 70, ctl.cell.y + 60, 140, 140}; break;
                    case ControlKind::jack: ctl.widget = Rect{ctl.cell.cx() - 100, ctl.cell.y + 45, 200, 170}; break;
                    }
                    // Stores a copy, so the cell and the widget have to be set before this.
                    mod.controls.push_back(ctl);
                }
                // Moves on by whole rows, so a half-filled last row of parameters isn't shared
                // with the first jack.
                row += rowsOf(size_t(n));
            };
            place(params[m]);
            place(jacks[m]);
            // Has to follow both calls of `place`, when `row` holds the module's full count. With
            // the stretch above, the frames and their gaps end the column at 9259, which is
            // kPanelTop short of the panel's height.
            mod.frame = Rect{x0, top, kSlotWidth, kHeaderHeight + row * cellHeight + kModulePadding};
            top += mod.frame.h + kModuleGap;
            panel.modules.push_back(mod);
        }
    }
    // Sections come last because they are measured from finished module frames.
    for (const auto& [name, members] : sectionTable()) {
        Section section{name, {}, {}};
        // Starts inside out so that the first member sets all four edges; a section therefore
        // needs at least one placed member.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const char* member : members)
            for (const Module& m : panel.modules)
                if (m.name == member) {
                    section.modules.push_back(member);
                    x0 = std::min(x0, m.frame.x), y0 = std::min(y0, m.frame.y);
                    x1 = std::max(x1, m.frame.x + m.frame.w), y1 = std::max(y1, m.frame.y + m.frame.h);
                }
        // One box around all the members. If they lie in two columns, it also covers other modules
        // that fall between those edges.
        section.frame = Rect{x0, y0, x1 - x0, y1 - y0};
        panel.sections.push_back(section);
    }
    return panel;
}

}  // namespace art
