// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in downloaded alone: corvan.clap copied into ~/.clap, the Corvan.vst3 bundle into
// ~/.vst3 and the LV2 bundle without its resources folder into ~/.lv2 of a fresh home, with no
// data package anywhere ($XDG_DATA_DIRS pointing nowhere, no resources beside them). Each still
// instantiates, loads a factory preset through its format's preset or program choice and plays
// it, from the sound's data it carries.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>

#include "ClapAbi.h"
#include "UncountedUnknown.h"
#include "Vst3Abi.h"
#include "Vst3Ids.h"
#include "Vst3Text.h"

namespace {

namespace fs = std::filesystem;

// The preset's display name, matched against the VST3 program names and the LV2 preset labels. The
// CLAP test loads by the key below, so the two strings have to name the same preset.
constexpr const char* kPresetLabel = "TUTORIAL: SIGNAL FLOW PART 1";
constexpr const char* kPresetKey = "TUTORIAL/SIGNAL FLOW PART 1";
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

// The fresh home, made and entered before any plug-in is opened: nothing of the build's resources
// or of an installed data package is reachable from it.
struct FreshHome {
    fs::path home;
    // The order matters: the bundles are copied first, then the environment is pointed at the new
    // home, and both are finished before a test gets the path it opens a plug-in from.
    FreshHome() {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/corvan-alone-XXXXXX";
        home = ::mkdtemp(pattern);
        fs::create_directories(home / ".clap");
        fs::create_directories(home / ".vst3");
        fs::create_directories(home / ".lv2" / "corvan.lv2");
        fs::copy_file(CORVAN_CLAP, home / ".clap" / "corvan.clap");
        fs::copy(CORVAN_VST3_BUNDLE, home / ".vst3" / "Corvan.vst3", fs::copy_options::recursive);
        // Copied entry by entry so that the resources folder can be left out; the target folder
        // already exists because it was created above.
        for (const fs::directory_entry& e : fs::directory_iterator(CORVAN_LV2_BUNDLE))
            if (e.path().filename() != "resources")
                fs::copy(e.path(), home / ".lv2" / "corvan.lv2" / e.path().filename(), fs::copy_options::recursive);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (home / "nowhere").c_str(), 1);
        // Values inherited from the developer's shell would lead lookups out of the fresh home.
        // With XDG_CACHE_HOME unset, the cache falls back to .cache under HOME, which is where
        // unpackedData() looks.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "CORVAN_RESOURCES_DIR",
                                 "CORVAN_DATA_DIR", "CORVAN_SHARED_DIR", "CORVAN_CACHE_DIR"})
            ::unsetenv(name);
    }
    ~FreshHome() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Whether the sound's data was unpacked into the user's cache (and so came from the object).
    bool unpackedData() const {
        // With an error code, a cache folder that does not exist gives an empty iteration instead
        // of an exception, so the answer is then false.
        std::error_code ec;
        // rfind with position 0 is a prefix test: "sound-data-1" matches, "old-sound-data-1" does
        // not. The folder must also hold a presets directory to count.
        for (const fs::directory_entry& e : fs::directory_iterator(home / ".cache" / "corvan", ec))
            if (e.path().filename().string().rfind("sound-data-", 0) == 0 && fs::is_directory(e.path() / "presets"))
                return true;
        return false;
    }
    // The home is built on the first call, and tests running in one process share it together with
    // its cache. A test has to call this before it opens a plug-in, since the environment is
    // changed here.
    static FreshHome& get() {
        static FreshHome* h = new FreshHome();
        return *h;
    }
};

// Gives the largest absolute sample, so {0.2, -0.5} gives 0.5 and an empty vector 0.
double peakOf(const std::vector<float>& samples) {
    double peak = 0.0;
    for (float s : samples) {
        // Checked for itself because std::max(peak, NaN) keeps the old peak, so a NaN would not
        // show in the result.
        EXPECT_TRUE(std::isfinite(s));
        peak = std::max(peak, double(std::fabs(s)));
    }
    return peak;
}

TEST(PluginAlone, TheClapCopiedAlonePlaysAFactoryPreset) {
    const fs::path file = FreshHome::get().home / ".clap" / "corvan.clap";
    // RTLD_NOW resolves the symbols at once, so an undefined one fails here with a dlerror text
    // and not in the middle of playing.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry"));
    ASSERT_NE(entry, nullptr);
    // The entry has to be initialised with the plug-in's path before a factory may be asked for.
    ASSERT_TRUE(entry->init(file.c_str()));
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    ASSERT_NE(factory, nullptr);
    clap_host_t host{};
    host.clap_version = kClapVersion;
    host.name = "corvan tests";
    host.vendor = host.url = host.version = "";
    // No host extension is offered, so the plug-in has to load and play without any. The request
    // callbacks below do nothing but must exist, as a plug-in may call them.
    host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "net.corvan.instrument");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin)) << "no data package, and the plug-in's own data not used";
    const auto* presets =
        static_cast<const clap_plugin_preset_load_t*>(plugin->get_extension(plugin, kClapExtPresetLoad));
    ASSERT_NE(presets, nullptr);
    // A preset kept inside the plug-in has no file location, hence the null; the key alone selects
    // it. It is loaded after init, which extensions require, and before activation.
    EXPECT_TRUE(presets->from_location(plugin, kClapPresetDiscoveryLocationPlugin, nullptr, kPresetKey));
    // Blocks of 1 to kBlock frames are announced, and the loop below stays at that upper limit.
    ASSERT_TRUE(plugin->activate(plugin, kRate, 1, kBlock));
    ASSERT_TRUE(plugin->start_processing(plugin));
    std::vector<float> left(kBlock), right(kBlock), all;
    float* outs[2] = {left.data(), right.data()};
    // 40 blocks of 512 frames are 20480 frames, about 0.43 s at 48 kHz, which gives the note time
    // to sound.
    for (int b = 0; b < 40; ++b) {
        clap_event_note_t note{};
        note.header = {sizeof note, 0, kClapCoreEventSpace, kClapEventNoteOn, 0};
        // -1 means the host gives the note no id. The event's time of 0 in its header puts it on
        // the block's first frame.
        note.note_id = -1;
        note.key = 60;
        note.velocity = 0.8;
        // The callbacks are plain C function pointers, so their lambdas cannot capture; the note
        // and the flag reach them through ctx instead.
        struct List {
            const clap_event_note_t* note;
            bool first;
        } list{&note, b == 0};
        // The bool becomes the event count: 1 in block 0 and 0 in later blocks, so the note starts
        // once and is held.
        clap_input_events_t in{
            &list, [](const clap_input_events_t* l) { return uint32_t(static_cast<const List*>(l->ctx)->first); },
            [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t* {
                return &static_cast<const List*>(l->ctx)->note->header;
            }};
        // Events the plug-in sends are accepted and dropped.
        clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        clap_audio_buffer_t output{outs, nullptr, 2, 0, 0};
        clap_process_t p{};
        // The running frame position: block 3 starts at 3 * 512 = 1536.
        p.steady_time = int64_t(b) * kBlock;
        p.frames_count = kBlock;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = &in;
        p.out_events = &out;
        ASSERT_NE(plugin->process(plugin, &p), kClapProcessError);
        // Both channels are rendered, but the peak is measured on the left one.
        all.insert(all.end(), left.begin(), left.end());
    }
    EXPECT_GT(peakOf(all), 0.01);
    EXPECT_TRUE(FreshHome::get().unpackedData());
    // Teardown mirrors the start: processing stops before deactivation, then the instance is
    // destroyed, and the entry is closed last.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
}

TEST(PluginAlone, TheVst3BundleCopiedAlonePlaysAFactoryProgram) {
    using namespace vst3abi;
    const fs::path bundle = FreshHome::get().home / ".vst3" / "Corvan.vst3";
    fs::path object;
    // The shared object sits in a subfolder of the bundle, so it is searched for by extension,
    // which spares the test from naming the platform's folder.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(bundle))
        if (e.path().extension() == ".so") object = e.path();
    ASSERT_FALSE(object.empty());
    void* handle = ::dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // On Linux a VST3 host passes the dlopen handle to ModuleEntry, and this has to succeed before
    // the factory is fetched.
    auto entry = reinterpret_cast<bool (*)(void*)>(::dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && getFactory && entry(handle));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(corvan::vst3::kInstrumentClassId.bytes, kIComponentIid.bytes,
                                      reinterpret_cast<void**>(&component)),
              kResultOk);
    ASSERT_EQ(component->initialize(nullptr), kResultOk) << "no data package, and the plug-in's own data not used";
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
    // The processor, controller and unit interfaces are all asked of the component itself. Each
    // successful query adds a reference that is released at the end; the pointers start null so
    // that a refused query trips the assertion below.
    component->queryInterface(kIAudioProcessorIid.bytes, reinterpret_cast<void**>(&processor));
    component->queryInterface(kIEditControllerIid.bytes, reinterpret_cast<void**>(&controller));
    component->queryInterface(kIUnitInfoIid.bytes, reinterpret_cast<void**>(&units));
    ASSERT_TRUE(processor && controller && units);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    int32_t program = -1;
    // Stops at the first program whose name, converted from UTF-16, equals the label; program
    // stays -1 if none does.
    for (int32_t i = 0; i < list.programCount && program < 0; ++i) {
        String128 name;
        if (units->getProgramName(list.id, i, name) == kResultOk && corvan::vst3::utf8Of(name, 128) == kPresetLabel)
            program = i;
    }
    ASSERT_GE(program, 0) << "the factory programs are listed";
    // A program is chosen by a normalised value, its index over the last index: with 5 programs,
    // index 2 gives 0.5 and index 4 gives 1.0. The process calls carry no parameter changes, so
    // this call alone has to make the choice reach the sound.
    ASSERT_EQ(controller->setParamNormalized(corvan::vst3::kProgramParamId, double(program) / (list.programCount - 1)),
              kResultOk);
    SpeakerArrangement stereo = kStereo;
    // Bus arrangement and processing setup belong to the inactive state, so both come before
    // setActive(true), and setProcessing(true) follows that.
    processor->setBusArrangements(nullptr, 0, &stereo, 1);
    ProcessSetup setup{kRealtime, kSample32, int32_t(kBlock), kRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true);

    // The host's objects, the least a process call needs: one note at the start, no parameters.
    struct Events final : IEventList {
        // Set by the loop before each process call, so the list reports its note in block 0 and is
        // empty afterwards.
        bool first = true;
        CORVAN_UNCOUNTED_UNKNOWN(IEventList, kIEventListIid)
        int32_t getEventCount() override { return first ? 1 : 0; }
        tresult getEvent(int32_t, Event& e) override {
            e = Event{};
            e.type = Event::kNoteOnEvent;
            // In order: channel 0, pitch 60, no detuning, velocity 0.8, length 0 and no note id
            // (-1).
            e.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
            return kResultOk;
        }
        tresult addEvent(Event&) override { return kResultFalse; }
    } events;
    std::vector<float> left(kBlock), right(kBlock), all;
    float* outs[2] = {left.data(), right.data()};
    for (int b = 0; b < 40; ++b) {
        events.first = b == 0;
        AudioBusBuffers out{};
        out.numChannels = 2;
        out.channelBuffers32 = outs;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = int32_t(kBlock);
        data.numOutputs = 1;
        data.outputs = &out;
        data.inputEvents = &events;
        ASSERT_EQ(processor->process(data), kResultOk);
        all.insert(all.end(), left.begin(), left.end());
    }
    EXPECT_GT(peakOf(all), 0.01);
    EXPECT_TRUE(FreshHome::get().unpackedData());
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    // Four references are held, one from createInstance and three from queryInterface, so there
    // are four releases, made after terminate().
    for (FUnknown* f : {static_cast<FUnknown*>(processor), static_cast<FUnknown*>(controller),
                        static_cast<FUnknown*>(units), static_cast<FUnknown*>(component)})
        f->release();
}

TEST(PluginAlone, TheLv2BundleCopiedAlonePlaysAFactoryPreset) {
    // lilv reads LV2_PATH while loading the world, so it is set first; it replaces the default
    // search path and keeps installed bundles out.
    const fs::path lv2 = FreshHome::get().home / ".lv2";
    ::setenv("LV2_PATH", lv2.c_str(), 1);
    struct Urids {
        std::map<std::string, LV2_URID> ids;
        // Ids start at 1 because 0 is reserved in LV2 for "no URID". emplace keeps an existing
        // entry, so a repeated URI gets its first id back: a, b, a map to 1, 2, 1.
        LV2_URID map(const char* uri) { return ids.emplace(uri, LV2_URID(ids.size() + 1)).first->second; }
    } urids;
    LV2_URID_Map map{&urids, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*>(h)->map(uri); }};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, "urn:corvan:lv2:instrument");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr);
    LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
    ASSERT_NE(instance, nullptr) << "no data package, and the plug-in's own data not used";

    // The ports: every control at its default, stereo out, MIDI in, events out.
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // The instance keeps pointers to the elements of controls, so the vector must not be resized
    // once the ports are connected.
    std::vector<float> controls(ports, 0.0f), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::vector<float> audio[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    // 64-bit elements give the 8-byte alignment that atoms need; 1024 of them make 8192 bytes for
    // each direction.
    std::vector<uint64_t> eventsIn(1024), eventsOut(1024);
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    int outs = 0;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, controlClass)) {
            // lilv reports a missing default as NaN, which is replaced by 0 before it can reach
            // the plug-in.
            controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(instance, i, &controls[i]);
        } else if (lilv_port_is_a(plugin, port, audioClass)) {
            // The first audio port gets audio[0] and the second audio[1]; the index is capped at
            // 1, so a further one would share the second buffer.
            lilv_instance_connect_port(instance, i, audio[std::min(outs++, 1)].data());
        } else {
            lilv_instance_connect_port(instance, i,
                                       lilv_port_is_a(plugin, port, inputClass) ? eventsIn.data() : eventsOut.data());
        }
    }

    // The factory preset, as hosts load one.
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LilvState* state = nullptr;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // Loading the world reads just the bundles' manifests; a preset's own data has to be
        // loaded before its contents can be queried.
        lilv_world_load_resource(world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world, preset, label, nullptr);
        if (labels && std::string(lilv_node_as_string(lilv_nodes_get_first(labels))) == kPresetLabel)
            state = lilv_state_new_from_world(world, &map, preset);
        lilv_nodes_free(labels);
    }
    ASSERT_NE(state, nullptr) << "the factory presets are listed";
    lilv_instance_activate(instance);
    struct Ports {
        LilvWorld* world;
        const LilvPlugin* plugin;
        std::vector<float>* controls;
    } context{world, plugin, &controls};
    // Restoring has two sides: port values come through the callback, while the plug-in's own
    // state goes directly to the instance. The callback writes into controls, which the ports are
    // connected to, so the values count from the next run.
    lilv_state_restore(
        state, instance,
        [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
            auto* c = static_cast<Ports*>(data);
            LilvNode* s = lilv_new_string(c->world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(c->plugin, s);
            lilv_node_free(s);
            // Symbols the plug-in does not have, and values that are not the size of a float, are
            // skipped.
            if (port && size == sizeof(float))
                std::memcpy(&(*c->controls)[lilv_port_get_index(c->plugin, port)], value, size);
        },
        &context, 0, features);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    std::vector<float> all;
    for (int b = 0; b < 40; ++b) {
        LV2_Atom_Forge_Frame frame;
        // Writing restarts at the head of the buffer for each block, so the note of block 0 is
        // replaced by an empty sequence in block 1 and is not sent again.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventsIn.data()), eventsIn.size() * 8);
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        if (b == 0) {
            // A note-on for channel 1, key 60, velocity 100.
            const uint8_t on[3] = {0x90, 60, 100};
            lv2_atom_forge_frame_time(&forge, 0);
            // An event is written in three parts in fixed order: time stamp, atom header with the
            // body's size, then the body, which the forge pads to 8 bytes.
            lv2_atom_forge_atom(&forge, 3, map.map(map.handle, LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge, on, 3);
        }
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut.data());
        out->atom.type = 0;
        // Before a run the size tells the plug-in how much room it has: 8192 bytes less the 8-byte
        // atom header, so 8184. It is set again for each block because the plug-in writes its own
        // sequence header there.
        out->atom.size = uint32_t(eventsOut.size() * 8 - sizeof(LV2_Atom));
        lilv_instance_run(instance, kBlock);
        all.insert(all.end(), audio[0].begin(), audio[0].end());
    }
    EXPECT_GT(peakOf(all), 0.01);
    EXPECT_TRUE(FreshHome::get().unpackedData());

    // The state, the nodes and the instance all go before the world they were made from, which is
    // freed last.
    lilv_state_free(state);
    lilv_nodes_free(presets);
    for (LilvNode* node : {presetClass, label, audioClass, controlClass, inputClass, uri}) lilv_node_free(node);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_world_free(world);
}

}  // namespace
