// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZVAppEvents.h"
#include "ZVEventManager.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/HostClock.h"

namespace {

namespace fs = std::filesystem;
using platform::LogFileAnalyticsClient;
using platform::PlistArray;
using platform::PlistData;
using platform::PlistDictionary;
using platform::PlistValue;
using Parameters = ZVEventManager::Parameters;

// Keeps what the manager hands the client, in order.
class RecordingClient final : public platform::AnalyticsClient {
public:
    struct Event {
        std::string name;
        PlistDictionary parameters;
    };
    struct Property {
        std::string value;
        std::string name;
    };
    // Stores copies, so a test can inspect the arguments after the manager's call has returned.
    void logEvent(const std::string& name, const PlistDictionary& parameters) override {
        events.push_back({name, parameters});
    }
    // The value comes first here and the name second, the reverse of
    // ZVEventManager::setUserProperty. Both are strings, so swapping them would still compile.
    void setUserProperty(const std::string& value, const std::string& name) override {
        properties.push_back({value, name});
    }
    std::vector<Event> events;
    std::vector<Property> properties;
};

// Binary mode returns the bytes exactly as written. A file that can't be opened gives an empty
// string, so a missing log shows up as a failed comparison or line count.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at "\n", and a final newline adds no empty last entry: "a\nb\n" gives two lines. That
// lets the tests compare the result's size with the number of records.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TempFolder {
public:
    // mkdtemp replaces the X's in place, which is why it gets the string's writable buffer. If it
    // fails, path stays empty.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "corvan-events-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    // Removes the folder and everything in it. The error_code overload reports failure through its
    // argument, so cleanup problems don't throw out of the destructor.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Repeats whole strings, so a multi-byte character counts once per repetition: 24 times "\xC3\xA9"
// is 24 characters in 48 bytes. Zero or negative times gives "".
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The half second is exact in a double, so the millisecond field can be expected to read 500.
constexpr double kFixedTime = 1767323045.5;  // 2026-01-02T03:04:05.500Z

// The expected results follow one order: spaces become underscores, then characters that aren't
// allowed are trimmed from both ends, then the rest is cut to max characters. "  ab  " with max 3
// becomes "__ab__", has nothing to trim, and is cut to "__a".
TEST(EventManagerClean, StringsKeepLettersDigitsAndUnderscoresInside) {
    struct Case {
        std::string input;
        size_t max;
        std::string expected;
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows
    // it. Joined up, "\xAC" "10" or "\xFF" "ab" would be read as one oversized escape.
    const std::vector<Case> cases = {
        {"  bank name!", 100, "__bank_name"},       // spaces become allowed underscores; the "!" is trimmed
        {"!?bank-name.", 100, "bank-name"},         // only the ends are trimmed
        {"Lead Synth 2", 5, "Lead_"},               // cut after trimming
        {"  ab  ", 3, "__a"},
        {"--!!--", 100, ""},
        {"", 100, ""},
        {"abc", 0, ""},
        {"\xC3\xA9t\xC3\xA9 caf\xC3\xA9", 100, "\xC3\xA9t\xC3\xA9_caf\xC3\xA9"},  // letters beyond ASCII are letters
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},      // cut in characters, never inside one
        {"\xE2\x82\xAC" "10\xE2\x82\xAC", 100, "10"},  // a currency sign is no letter
        {"\xFF" "ab\xFE" "cd\xC3", 100, "ab\xFE" "cd"},  // stray bytes: trimmed at the ends, kept inside
        {"\nline\none\n", 100, "line\none"},
    };
    ZVEventManager manager(std::make_shared<RecordingClient>());
    for (const Case& c : cases) {
        EXPECT_EQ(manager.cleanString(c.input, c.max), c.expected) << "input " << c.input << " max " << c.max;
    }
}

TEST(EventManagerClean, ParametersKeepCleanedStringsAndNumbersOnly) {
    ZVEventManager manager(std::make_shared<RecordingClient>());
    // No dictionary and an empty dictionary are different inputs: the first stays absent, the
    // second stays an empty dictionary.
    EXPECT_FALSE(manager.cleanParameters(std::nullopt).has_value());

    // The 150-character string should be cut to 100, and the data, array and dictionary entries
    // should disappear along with their keys.
    const Parameters input = {
        {"Name", " Pad one!"},
        {"Count", 3},
        {"Level", 0.25},
        {"On", true},
        {"Long", std::string(150, 'x')},
        {"Bytes", PlistData{1, 2}},
        {"List", PlistArray{PlistValue("a")}},
        {"Dict", PlistDictionary{{"a", 1}}},
    };
    const Parameters expected = {
        {"Name", "_Pad_one"}, {"Count", 3}, {"Level", 0.25}, {"On", true}, {"Long", std::string(100, 'x')},
    };
    EXPECT_EQ(manager.cleanParameters(input), expected);
    EXPECT_EQ(manager.cleanParameters(Parameters{}), Parameters{});

    manager.setInstanceID("inst-7");
    // The ID is expected as one extra entry on top of the same cleaned values. The next check but
    // one spells the key as "InstanceID", which pins the text of the constant too.
    Parameters withID = expected;
    withID[kParameterInstanceID] = "inst-7";
    EXPECT_EQ(manager.cleanParameters(input), withID);
    EXPECT_EQ(manager.cleanParameters(Parameters{}), (Parameters{{"InstanceID", "inst-7"}}));
    // Even with an ID set, an absent dictionary isn't created just to carry it.
    EXPECT_FALSE(manager.cleanParameters(std::nullopt).has_value());
}

TEST(EventManagerLog, EventsReachTheClientCleanedWithTheInstanceID) {
    auto client = std::make_shared<RecordingClient>();
    ZVEventManager manager(client);
    // An event with an empty name is dropped before it reaches the client.
    manager.logWithName("", Parameters{{"a", 1}});
    EXPECT_TRUE(client->events.empty());

    // Logged before any ID is set, so this event must arrive without one. Its data value is
    // dropped during cleaning.
    manager.logWithName("Preset Load", Parameters{{"Bank", "My Bank?"}, {"When", PlistData{0}}});
    manager.setInstanceID("A1");
    manager.logWithName("Opened");
    manager.logWithName("Shown", Parameters{});
    // An empty ID switches the extra parameter off again, so "Closed" arrives with an empty
    // dictionary.
    manager.setInstanceID("");
    manager.logWithName("Closed", Parameters{});

    // ASSERT rather than EXPECT, because the lines below index the vector and must not run if it
    // is shorter.
    ASSERT_EQ(client->events.size(), 4u);
    EXPECT_EQ(client->events[0].name, "Preset Load");  // names are passed as given
    EXPECT_EQ(client->events[0].parameters, (PlistDictionary{{"Bank", "My_Bank"}}));
    EXPECT_EQ(client->events[1].parameters, PlistDictionary{});  // no dictionary: nothing to add the id to
    EXPECT_EQ(client->events[2].parameters, (PlistDictionary{{"InstanceID", "A1"}}));
    EXPECT_EQ(client->events[3].parameters, PlistDictionary{});
}

// Timers on a manual host clock: each step starts or stops after the clock moved.
TEST(EventManagerTimer, StopsLogTheDurationOnlyWhenLongerThanTheMinimum) {
    // The clock moves by advance before the call is made. An empty loggedDuration means the step
    // must send no event at all, which applies to every start.
    struct Step {
        double advance;
        std::string uid;
        bool start;
        double minDuration;
        std::optional<double> loggedDuration;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // With two timers, a starts at 0 and b at 1; a stops at 2 and b at 3, so each logs 2.0. In the
    // restart case the second start at 3 replaces the first, and the stop at 3.5 logs 0.5. A stop
    // that falls short of the minimum still ends the timer, so the later stop logs nothing
    // although its minimum is 0.
    const std::vector<Case> cases = {
        {"started then stopped", {{0, "t", true, 0, {}}, {2.5, "t", false, 1.0, 2.5}}},
        {"never started", {{1, "t", false, 0, {}}}},
        {"equal to the minimum", {{0, "t", true, 0, {}}, {2, "t", false, 2.0, {}}}},
        {"shorter than the minimum, then stopped again", {{0, "t", true, 0, {}}, {1, "t", false, 5.0, {}}, {9, "t", false, 0, {}}}},
        {"stopped twice", {{0, "t", true, 0, {}}, {1, "t", false, 0, 1.0}, {1, "t", false, 0, {}}}},
        {"restarted", {{0, "t", true, 0, {}}, {3, "t", true, 0, {}}, {0.5, "t", false, 0, 0.5}}},
        {"two timers", {{0, "a", true, 0, {}}, {1, "b", true, 0, {}}, {1, "a", false, 0, 2.0}, {1, "b", false, 0, 2.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock(1000);
        // Declared after the clock, so it is destroyed first and never outlives the clock it
        // refers to.
        platform::ScopedHostClock scoped(clock);
        auto client = std::make_shared<RecordingClient>();
        ZVEventManager manager(client);
        for (const Step& step : c.steps) {
            clock.advanceSeconds(step.advance);
            // Forgets earlier steps, so the size checks below concern this step alone.
            client->events.clear();
            manager.logTimerWithName("Timed", Parameters{{"Mode", "x y"}}, step.uid, step.minDuration, step.start);
            if (step.loggedDuration) {
                ASSERT_EQ(client->events.size(), 1u);
                EXPECT_EQ(client->events[0].name, "Timed");
                // Durations are compared exactly. That works because the steps are sums of halves
                // and whole seconds, which doubles hold without rounding.
                EXPECT_EQ(client->events[0].parameters,
                          (PlistDictionary{{"Mode", "x_y"}, {"DurationInSecs", *step.loggedDuration}}));
            } else {
                EXPECT_TRUE(client->events.empty());
            }
            // A stop leaves the uid in the map with the value 0, meaning not running. The entry is
            // there even after a stop with no start, so count must be 1 in every case.
            const auto times = manager.startTimes();
            ASSERT_EQ(times.count(step.uid), 1u);
            if (step.start) {
                EXPECT_GT(times.at(step.uid), 1.0e9);  // seconds since 1970
            } else {
                EXPECT_EQ(times.at(step.uid), 0.0);
            }
        }
    }
}

TEST(EventManagerTimer, WithoutANameNothingStartsAndNoParametersGiveTheDurationAlone) {
    platform::ManualClock clock;
    platform::ScopedHostClock scoped(clock);
    auto client = std::make_shared<RecordingClient>();
    ZVEventManager manager(client);
    // The empty name is rejected before the timer is touched, so not even a map entry appears.
    manager.logTimerWithName("", std::nullopt, "t", 0, true);
    EXPECT_TRUE(manager.startTimes().empty());

    manager.setInstanceID("I");
    manager.logTimerWithName("Run", std::nullopt, "t", 0, true);
    clock.advanceSeconds(0.75);
    // A stop without parameters builds its own dictionary for the duration, and that dictionary
    // then receives the ID. A plain event without parameters gets neither.
    manager.logTimerWithName("Run", std::nullopt, "t", 0.5, false);
    ASSERT_EQ(client->events.size(), 1u);
    EXPECT_EQ(client->events[0].parameters, (PlistDictionary{{"DurationInSecs", 0.75}, {"InstanceID", "I"}}));
}

// Cleaning applies only past a limit: up to 24 characters for names and 36 for values pass
// unchanged, including spaces and punctuation. That is why name20 keeps its spaces while name30
// gets underscores.
TEST(EventManagerUserProperty, NamesAndValuesOverTheLimitsAreCleaned) {
    struct Case {
        std::string name;
        std::string value;
        std::optional<std::pair<std::string, std::string>> sent;  // name, value
    };
    const std::string name30 = "the user property name is long";   // 30 characters
    const std::string name20 = "a property name here";             // 20 characters
    // 40 characters, over the limit. Trimming the "!" leaves 39, and the cut to 36 ends the result
    // at "give_or_t".
    const std::string value40 = "!value of forty characters, give or take";
    const std::vector<Case> cases = {
        {name30, "v", std::make_pair(std::string("the_user_property_name_i"), std::string("v"))},
        {name20, "short value!", std::make_pair(name20, std::string("short value!"))},
        {"p", value40, std::make_pair(std::string("p"), std::string("value_of_forty_characters,_give_or_t"))},
        {"p", "", std::make_pair(std::string("p"), std::string(""))},
        {"", "v", std::nullopt},
        // limits count characters, not bytes
        {repeat("\xC3\xA9", 24), "v", std::make_pair(repeat("\xC3\xA9", 24), std::string("v"))},
        {repeat("\xC3\xA9", 25) + "?", "v", std::make_pair(repeat("\xC3\xA9", 24), std::string("v"))},
    };
    for (const Case& c : cases) {
        auto client = std::make_shared<RecordingClient>();
        ZVEventManager manager(client);
        manager.setUserProperty(c.name, c.value);
        if (c.sent) {
            ASSERT_EQ(client->properties.size(), 1u) << c.name;
            EXPECT_EQ(client->properties[0].name, c.sent->first);
            EXPECT_EQ(client->properties[0].value, c.sent->second);
        } else {
            EXPECT_TRUE(client->properties.empty()) << c.name;
        }
    }
}

TEST(EventManagerHooks, UsageHooksDoNothing) {
    // They record nothing anywhere; calling each must be harmless.
    ZVAppEvents::configureBackends("", "");
    // There is nothing to compare here; the test passes if the calls return normally.
    ZVAppEvents::logControllerEvent("Keys");
    ZVAppEvents::logImportEvent("Preset");
    ZVAppEvents::logManualEvent("Manual");
    ZVAppEvents::logPresetEvent("Save");
    ZVAppEvents::logQuickstartEvent("Started");
    ZVAppEvents::logReviewEvent("Started");
    ZVAppEvents::logShareEvent("Audio");
    ZVAppEvents::logTutorialPresetEvent("Finished");
    ZVAppEvents::logUIEvent("MIDI Learn");
}

TEST(EventLogFile, WritesOneJsonLinePerEventAndProperty) {
    TempFolder folder;
    // Neither "state" nor "corvan" exists yet, so the client has to create both levels.
    const fs::path path = folder.path / "state" / "corvan" / "usage-events.log";  // folders made on demand
    {
        platform::ManualClock clock;
        platform::ScopedHostClock scoped(clock);
        // The timestamp comes from this function and the duration from the manual clock. Both
        // events therefore carry the same time although 90.25 seconds pass between them.
        auto client = std::make_shared<LogFileAnalyticsClient>(path.string(), [] { return kFixedTime; });
        ZVEventManager manager(client);
        manager.setInstanceID("abc");
        manager.logWithName("Preset Save", Parameters{{"Bank", "Factory Bank"}, {"Count", 12}, {"Gain", -0.5}, {"On", false}});
        // Starting a timer writes no line; only the stop below does.
        manager.logTimerWithName("Session", std::nullopt, "s", 1, true);
        clock.advanceSeconds(90.25);
        manager.logTimerWithName("Session", std::nullopt, "s", 1, false);
        manager.setUserProperty("Device Type", "Desktop");
        client->flush();
    }
    // Parameter keys come out sorted, so InstanceID stands between Gain and On although the
    // manager added it. Event and property names keep their spaces, and the property line carries
    // no instance ID.
    EXPECT_EQ(readText(path),
              "{\"time\":\"2026-01-02T03:04:05.500Z\",\"event\":\"Preset Save\",\"parameters\":"
              "{\"Bank\":\"Factory_Bank\",\"Count\":12,\"Gain\":-0.5,\"InstanceID\":\"abc\",\"On\":false}}\n"
              "{\"time\":\"2026-01-02T03:04:05.500Z\",\"event\":\"Session\",\"parameters\":"
              "{\"DurationInSecs\":90.25,\"InstanceID\":\"abc\"}}\n"
              "{\"time\":\"2026-01-02T03:04:05.500Z\",\"userProperty\":\"Device Type\",\"value\":\"Desktop\"}\n");

    // A second client appends to the same file.
    {
        LogFileAnalyticsClient client(path.string(), [] { return 0.0; });
        // Calls the client directly, so there is no cleaning and no instance ID, and the empty
        // dictionary is written as {}.
        client.logEvent("Again", {});
    }  // the destructor writes what is queued
    const auto lines = linesOf(readText(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "{\"time\":\"1970-01-01T00:00:00.000Z\",\"event\":\"Again\",\"parameters\":{}}");
}

TEST(EventLogFile, OddBytesInNamesAndValuesCannotBreakTheLineFormat) {
    struct Case {
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"two\nlines", "\"two\\nlines\""},
        {"cr\r tab\t", "\"cr\\r tab\\t\""},
        {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        {"bell\x07 del\x7f", "\"bell\\u0007 del\\u007f\""},
        {"bad\xFF\xC3", "\"bad\\ufffd\\ufffd\""},
        {"overlong\xC0\xAF surrogate\xED\xA0\x80", "\"overlong\\ufffd\\ufffd surrogate\\ufffd\\ufffd\\ufffd\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9\""},
    };
    TempFolder folder;
    const fs::path path = folder.path / "events.log";
    {
        auto client = std::make_shared<LogFileAnalyticsClient>(path.string(), [] { return kFixedTime; });
        ZVEventManager manager(client);
        for (const Case& c : cases) {
            EXPECT_EQ(platform::analyticsJsonString(c.text), c.json);
            // The event name and the parameter key are passed on as given; so is a short property.
            manager.logWithName(c.text, Parameters{{c.text, 1}});
            // Texts must stay within the 24-character name limit or the manager would clean them
            // first; the longest one here has 23 bytes.
            manager.setUserProperty(c.text, c.text);
        }
        // Goes straight to the client because the manager would drop the data value. JSON has no
        // form for NaN or raw data, so both are written as null.
        client->logEvent("odd", PlistDictionary{{"nan", std::nan("")}, {"data", PlistData{1}}});
        client->flush();
    }
    const auto lines = linesOf(readText(path));
    // Two lines per case, event then property, plus the last one. A newline that escaped quoting
    // would change this count.
    ASSERT_EQ(lines.size(), 2 * cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& json = cases[i].json;
        EXPECT_EQ(lines[2 * i], "{\"time\":\"2026-01-02T03:04:05.500Z\",\"event\":" + json + ",\"parameters\":{" + json + ":1}}");
        EXPECT_EQ(lines[2 * i + 1], "{\"time\":\"2026-01-02T03:04:05.500Z\",\"userProperty\":" + json + ",\"value\":" + json + "}");
    }
    EXPECT_EQ(lines.back(), "{\"time\":\"2026-01-02T03:04:05.500Z\",\"event\":\"odd\",\"parameters\":{\"data\":null,\"nan\":null}}");
}

TEST(EventLogFile, ManyThreadsLogWholeLines) {
    TempFolder folder;
    const fs::path path = folder.path / "events.log";
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    {
        auto client = std::make_shared<LogFileAnalyticsClient>(path.string(), [] { return kFixedTime; });
        ZVEventManager manager(client);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads run. The
            // manager is shared by reference and outlives them, since they are joined below.
            threads.emplace_back([&manager, t] {
                // One uid per thread, so no thread can restart or stop another's timer.
                const std::string uid = "timer" + std::to_string(t);
                for (int i = 0; i < kEach; ++i) {
                    manager.logWithName("Event", Parameters{{"Thread", t}, {"Text", std::string(50, 'a' + t)}});
                    // Even rounds start and odd rounds stop. The minimum of -1 lets a duration of
                    // 0 count as longer, so every stop logs a line. kEach must stay even for the
                    // expected total to hold.
                    manager.logTimerWithName("Timed", std::nullopt, uid, -1, i % 2 == 0);
                    // Changes the shared ID halfway through, while other threads may be logging.
                    if (i == kEach / 2) manager.setInstanceID("id" + std::to_string(t));
                }
            });
        }
        // All threads must finish before the flush, or later events could miss it.
        for (auto& thread : threads) thread.join();
        client->flush();
    }
    const auto lines = linesOf(readText(path));
    // Every event line, and one timed line per stop (each stop follows its start at once).
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach + kThreads * kEach / 2));
    for (const std::string& line : lines) {
        // This must stay ahead of the next check: a line that passes has at least 8 characters, so
        // size() - 2 can't wrap around.
        ASSERT_EQ(line.rfind("{\"time\":", 0), 0u) << line;
        // An event line closes its parameters and then the record, hence two braces. A property
        // line would end differently, but none is logged here.
        ASSERT_EQ(line.substr(line.size() - 2), "}}") << line;
    }
}

TEST(EventLogFile, DefaultPathFollowsTheStateFolder) {
    const char* oldState = std::getenv("XDG_STATE_HOME");
    // Copied now because the pointer from getenv may no longer be valid once the variable is
    // changed below.
    const std::string savedState = oldState ? oldState : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
    struct Case {
        const char* state;  // null: unset
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/tmp/state-here", "/tmp/state-here/corvan/usage-events.log"},
        {nullptr, home + "/.local/state/corvan/usage-events.log"},
        {"", home + "/.local/state/corvan/usage-events.log"},
        {"relative/state", home + "/.local/state/corvan/usage-events.log"},  // invalid by the XDG rules
    };
    for (const Case& c : cases) {
        if (c.state) {
            setenv("XDG_STATE_HOME", c.state, 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        // EXPECT rather than ASSERT, so a failed case still reaches the code that restores the
        // environment.
        EXPECT_EQ(LogFileAnalyticsClient::defaultPath(), c.expected) << (c.state ? c.state : "(unset)");
    }
    // oldState is used only to tell unset from empty; the text to restore comes from the copy.
    if (oldState) {
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

TEST(EventLogFile, AnUnwritableFileIsReportedAndNothingElseFails) {
    TempFolder folder;
    // A regular file where the log's parent folder would have to be, so the log can't be created
    // beneath it.
    const fs::path blocker = folder.path / "not-a-folder";
    // The temporary stream closes at the end of the statement, so the "x" is on disk before the
    // client starts.
    std::ofstream(blocker) << "x";
    LogFileAnalyticsClient client((blocker / "events.log").string(), [] { return kFixedTime; });
    // The client lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // manager is declared after the client and is therefore destroyed first.
    ZVEventManager manager(std::shared_ptr<platform::AnalyticsClient>(&client, [](platform::AnalyticsClient*) {}));
    manager.logWithName("Lost", std::nullopt);
    client.flush();  // returns although nothing could be written
    manager.logWithName("Lost again", std::nullopt);
    client.flush();
    // The blocking file must be neither replaced nor appended to.
    EXPECT_EQ(readText(blocker), "x");
}

}  // namespace
