// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>

#include "RenderDoc.h"
#include "RenderOptions.h"

using render::RenderOptions;
using render::UnitVariant;

namespace {

// Lets a test that expects success leave out the error text: the pointer is then null and goes on
// to parseArguments as it is.
bool parse(const std::vector<std::string>& args, RenderOptions& options, std::string* error = nullptr) {
    return render::parseArguments(args, options, error);
}

}  // namespace

// The smallest accepted command line. The values checked here are what a run gets for every option
// it leaves out.
TEST(RenderOptions, DefaultsWithOnlyAnOutput) {
    RenderOptions o;
    ASSERT_TRUE(parse({"-o", "out.wav"}, o));
    EXPECT_EQ(o.outputFile, "out.wav");
    EXPECT_EQ(o.variant, UnitVariant::Instrument);
    EXPECT_EQ(o.notes, (std::vector<int>{60, 63, 67}));  // C minor when nothing else plays
    // An optional, so that no length given stays distinct from any number the user could type.
    EXPECT_FALSE(o.seconds.has_value());
    EXPECT_TRUE(o.presetBank.empty());
    EXPECT_TRUE(o.presetFile.empty());
    EXPECT_DOUBLE_EQ(o.tempo, 120.0);
}

// All of these go through one call, so the test also shows that they may stand together: --notes
// beside --midi, and --bridge-output with the --input it reads.
TEST(RenderOptions, EveryOptionTakesItsValue) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--preset", "MY BANK/MY PATCH", "--midi", "song.mid", "--notes", "48,55", "--seconds", "2.5",
                       "--sample-rate", "48000", "--buffer", "2048", "--tempo", "90.5", "--param", "57=0.25", "--param",
                       "0=+1", "--param", "Delay Mix=0.5", "--seed", "42", "--data-dir", "/tmp/d", "-o", "x.wav", "--bridge-output", "--input", "in.wav"},
                      o, &error))
        << error;
    EXPECT_EQ(o.presetBank, "MY BANK");
    EXPECT_EQ(o.presetName, "MY PATCH");
    EXPECT_EQ(o.midiFile, "song.mid");
    EXPECT_EQ(o.notes, (std::vector<int>{48, 55}));
    EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
    EXPECT_DOUBLE_EQ(o.sampleRate, 48000.0);
    EXPECT_EQ(o.bufferFrames, 2048);
    EXPECT_DOUBLE_EQ(o.tempo, 90.5);
    // An assertion that ends the test, since the lines below index the three entries. They stay in
    // the order given on the command line.
    ASSERT_EQ(o.params.size(), 3u);
    // The text left of the equals sign decides the field: "57" reads as a number and becomes the
    // address, with the name left empty, while "Delay Mix" does not and is kept as the name, space
    // included.
    EXPECT_EQ(o.params[0].address, 57u);
    EXPECT_TRUE(o.params[0].name.empty());
    EXPECT_FLOAT_EQ(o.params[0].value, 0.25f);
    EXPECT_EQ(o.params[1].address, 0u);
    // From "0=+1": a leading plus sign is accepted in the value.
    EXPECT_FLOAT_EQ(o.params[1].value, 1.0f);
    EXPECT_EQ(o.params[2].name, "Delay Mix");
    EXPECT_FLOAT_EQ(o.params[2].value, 0.5f);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_EQ(o.variant, UnitVariant::BridgeOutput);
    EXPECT_EQ(o.inputFile, "in.wav");
}

// One options object is passed to every call here, so after the first call each check looks at a
// field which that call's own arguments set.
TEST(RenderOptions, MidiFileWithoutNotesHoldsNothing) {
    RenderOptions o;
    ASSERT_TRUE(parse({"--midi", "a.mid", "-o", "x.wav"}, o));
    // The default chord is for a run with nothing else to play; a MIDI file is enough to drop it.
    EXPECT_TRUE(o.notes.empty());
    EXPECT_EQ(o.seed, render::kDefaultSeed);
    // --effect is the shipped insert effect, whose output is the audio bridge.
    ASSERT_TRUE(parse({"--effect", "--input", "in.wav", "-o", "x.wav"}, o));
    EXPECT_EQ(o.variant, UnitVariant::BridgeOutput);
    ASSERT_TRUE(parse({"--plain-effect", "--input", "in.wav", "-o", "x.wav"}, o));
    EXPECT_EQ(o.variant, UnitVariant::PlainEffect);
    // The largest buffer taken: 8193 is among the refused arguments further down.
    ASSERT_TRUE(parse({"--buffer", "8192", "-o", "x.wav"}, o));
    EXPECT_EQ(o.bufferFrames, 8192);
    ASSERT_TRUE(parse({"--preset", "INIT", "-o", "x.wav"}, o));
    // A preset of the root has an empty bank, just as when no preset is named, so this flag is
    // what records that the option was given.
    EXPECT_TRUE(o.presetGiven);
    EXPECT_EQ(o.presetBank, "");
    EXPECT_EQ(o.presetName, "INIT");
    // Listing also lifts the need for --input, which --plain-effect has when it is to render.
    ASSERT_TRUE(parse({"--list-params", "--plain-effect"}, o));  // needs no output
    EXPECT_TRUE(o.listParams);
    EXPECT_EQ(o.variant, UnitVariant::PlainEffect);
    ASSERT_TRUE(parse({"--help"}, o));
    EXPECT_TRUE(o.help);
}

// The table that --help and the manual page are made from names only options the parser takes.
TEST(RenderOptions, EveryOptionOfTheHelpTableIsTaken) {
    // Keyed by the argument placeholder exactly as the help table spells it. An option with a new
    // placeholder needs a sample here, or the test stops at the lookup below.
    const std::map<std::string, std::string> values = {
        {"BANK/NAME", "A/B"},     {"FILE", "x"},     {"FILE.mid", "x.mid"},
        {"N,N,...", "60"},        {"N", "1"},        {"R", "48000"},
        {"FRAMES", "256"},        {"BPM", "100"},    {"IN.wav", "in.wav"},
        {"PARAM=VALUE", "1=0.5"}, {"DIR", "/tmp/x"}, {"OUT.wav", "o.wav"},
        {"studio|live", "live"}};
    // With an empty table the loop would check nothing and still pass.
    ASSERT_FALSE(render::renderDoc().options.empty());
    for (const auto& option : render::renderDoc().options)
        for (const std::string& name : {option.shortName, option.longName}) {
            // An option may have only one of its two forms; the other is then an empty string.
            if (name.empty()) continue;
            // The output comes first so that its absence is not what gets reported. For the output
            // option itself this gives it twice, which is refused, but not as an unknown argument.
            std::vector<std::string> args = {"-o", "out.wav", name};
            // An empty placeholder marks a plain flag, which must not be followed by a value.
            if (!option.argument.empty()) {
                ASSERT_TRUE(values.count(option.argument)) << "no sample value for " << option.argument;
                args.push_back(values.at(option.argument));
            }
            RenderOptions o;
            std::string error;
            // The result is ignored on purpose: --effect, for one, fails here for lack of --input.
            // Only an error that calls the name unknown counts against the table.
            parse(args, o, &error);
            EXPECT_EQ(error.find("unknown argument"), std::string::npos) << name << ": " << error;
        }
}

// Each case must fail and must also say why, so that a command line refused for some unrelated
// reason does not pass.
TEST(RenderOptions, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        // A piece of the expected message, not the whole of it, so the wording around it can
        // change freely.
        const char* mentions;
    };
    // Apart from the first two, each case has a valid output, so the refusal comes from what
    // follows it. Limits are tried one step outside, such as note 128 where MIDI ends at 127. The
    // words nan and inf are here because the usual C and C++ number parsers read them as numbers,
    // so a check for valid syntax alone would let them in.
    const Case cases[] = {
        {{}, "-o"},
        {{"-o"}, "needs a value"},
        {{"-o", "a.wav", "-o", "b.wav"}, "twice"},
        {{"-o", "a.wav", "--bogus"}, "--bogus"},
        {{"-o", "a.wav", "--preset", "../x"}, "BANK/NAME"},
        {{"-o", "a.wav", "--preset", "A/.."}, "BANK/NAME"},
        {{"-o", "a.wav", "--preset", "/etc/passwd"}, "BANK/NAME"},
        {{"-o", "a.wav", "--preset", "A/B/C"}, "BANK/NAME"},
        {{"-o", "a.wav", "--preset", "A/"}, "BANK/NAME"},
        {{"-o", "a.wav", "--preset", "A/B", "--preset-file", "p.crvp"}, "exclude"},
        {{"-o", "a.wav", "--notes", "60,,64"}, "--notes"},
        {{"-o", "a.wav", "--notes", "128"}, "--notes"},
        {{"-o", "a.wav", "--notes", "-1"}, "--notes"},
        {{"-o", "a.wav", "--notes", "C4"}, "--notes"},
        {{"-o", "a.wav", "--seconds", "0"}, "--seconds"},
        {{"-o", "a.wav", "--seconds", "nan"}, "--seconds"},
        {{"-o", "a.wav", "--seconds", "2s"}, "--seconds"},
        {{"-o", "a.wav", "--sample-rate", "100"}, "--sample-rate"},
        {{"-o", "a.wav", "--buffer", "0"}, "--buffer"},
        {{"-o", "a.wav", "--buffer", "8193"}, "--buffer"},
        {{"-o", "a.wav", "--tempo", "-5"}, "--tempo"},
        {{"-o", "a.wav", "--param", "57"}, "--param"},
        {{"-o", "a.wav", "--param", "=1"}, "--param"},
        {{"-o", "a.wav", "--param", "x=y"}, "--param"},
        {{"-o", "a.wav", "--param", "-3=1"}, "--param"},
        {{"-o", "a.wav", "--param", "3=inf"}, "--param"},
        {{"-o", "a.wav", "--effect"}, "--input"},
        {{"-o", "a.wav", "--plain-effect"}, "--input"},
        {{"-o", "a.wav", "--input", "in.wav"}, "--effect"},
        {{"-o", "a.wav", "--effect", "--plain-effect", "--input", "in.wav"}, "exclude"},
        {{"-o", "a.wav", "--seed", "-1"}, "--seed"},
        {{"-o", "a.wav", "--seed", "1.5"}, "--seed"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so neither options nor an error text left by the case before can
        // satisfy the checks.
        RenderOptions o;
        std::string error;
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_FALSE(parse(c.args, o, &error)) << joined;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << joined << " -> " << error;
    }
}

// Tests the splitting directly, without the command line around it. A reference is a name alone or
// one bank and one name, and neither part may be empty, "." or "..".
TEST(RenderOptions, PresetReferenceStaysInsideThePresetsFolder) {
    std::string bank, name;
    EXPECT_TRUE(render::splitPresetReference("ARPEGGIO/ARPEGGIATEDPLUCK", bank, name));
    EXPECT_EQ(bank, "ARPEGGIO");
    EXPECT_EQ(name, "ARPEGGIATEDPLUCK");
    // Only a part that consists wholly of dots is refused, so a search for ".." anywhere in the
    // text would be too strict.
    EXPECT_TRUE(render::splitPresetReference("A..B/..C", bank, name));  // dots inside a name are fine
    EXPECT_TRUE(render::splitPresetReference("INIT", bank, name));      // the root bank
    // The call before this one was given the bank "A..B", so an empty bank shows that a name
    // without a slash clears the old value.
    EXPECT_EQ(bank, "");
    EXPECT_EQ(name, "INIT");
    // The three ways to be refused: an empty part ("A/", "/B"), a part that is a dot folder
    // ("./B", "A/.."), and more than one slash ("A/B/C"). The outputs are not looked at after a
    // refusal.
    for (const char* bad : {"", "/", ".", "..", "A/", "/B", "./B", "../B", "A/.", "A/..", "A/B/C", "/etc/passwd"})
        EXPECT_FALSE(render::splitPresetReference(bad, bank, name)) << bad;
}
