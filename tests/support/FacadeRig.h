// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A facade over a test graph whose four storage roots live in a fresh temporary tree, with an
// in-memory MIDI system and a device that logs the notifications the engine asks it to post.
// Torn down the way the audio-unit extension does it: deactivate, delete the graph and the
// device, then the facade.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MidiMemoryBackend.h"
#include "TestGraph.h"

// resources/, app/, shared/ (with presets/) and caches/ under one temporary folder.
struct StorageTree {
    std::string root;

    StorageTree() {
        char pattern[] = "/tmp/corvan-storage-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made ? made : "";
        for (const char* sub : {"res", "app", "shared/presets", "caches"})
            std::filesystem::create_directories(root + "/" + sub);
    }
    ~StorageTree() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    StorageTree(const StorageTree&) = delete;
    StorageTree& operator=(const StorageTree&) = delete;

    std::string resources() const { return root + "/res/"; }
    std::string app() const { return root + "/app/"; }
    std::string shared() const { return root + "/shared/"; }
    std::string caches() const { return root + "/caches/"; }
};

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Logs, in order: "settings", "allNotesOff", "keyboardOffset", "midiInput" and
// "restored:<description>|<bank>|<name>".
class LoggingDevice : public TestSoundDevice {
public:
    std::vector<std::string> log;
    void notifySettingsChanged() override { log.push_back("settings"); }
    void notifyAllNotesOff() override { log.push_back("allNotesOff"); }
    void notifyKeyboardOffsetLoaded() override { log.push_back("keyboardOffset"); }
    void notifyMIDIInputSettingsChanged() override {
        TestSoundDevice::notifyMIDIInputSettingsChanged();
        log.push_back("midiInput");
    }
    void notifySavedStateRestored(std::string description, std::string bank, std::string name) override {
        log.push_back("restored:" + description + "|" + bank + "|" + name);
    }
};

// MIDI, storage, device, graph and facade, built in that order and torn down as above; shared by
// the rigs over the test graph and over the product patch.
template <class Device, class GraphType>
struct FacadeRigBase {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    StorageTree tree;
    std::unique_ptr<Device> device;
    std::unique_ptr<GraphType> graph;
    std::unique_ptr<Vizer> vizer;

    FacadeRigBase(std::unique_ptr<Device> madeDevice, std::unique_ptr<GraphType> madeGraph, bool plugin)
        : device(std::move(madeDevice)), graph(std::move(madeGraph)) {
        vizer = std::make_unique<Vizer>(device.get(), graph.get(), ".crvs", ".crvp", "Corvan", plugin,
                                        tree.resources(), tree.app(), tree.shared(), tree.caches());
        device->setVizer(vizer.get());
    }
    ~FacadeRigBase() { tearDown(); }

    // Builds the signal path and powers on without the rest of start-up (no files read).
    void start() {
        graph->createSignalPath();
        vizer->setPowered(true);
    }
    // Deactivates and deletes the graph and the device; the facade stays for its last calls.
    void tearDown() {
        if (vizer) vizer->deactivate();
        graph.reset();
        device.reset();
    }
};

struct FacadeRig : FacadeRigBase<LoggingDevice, TestGraph> {
    // The graph's patch is made by `build` when the signal path is created (by Vizer::init or
    // start()). A test-local graph class may be passed in instead of a plain TestGraph.
    explicit FacadeRig(bool plugin = false, std::function<void(TestGraph&)> build = {},
                       std::unique_ptr<TestGraph> customGraph = nullptr)
        : FacadeRigBase(std::make_unique<LoggingDevice>(), withBuild(std::move(customGraph), std::move(build)),
                        plugin) {}

    std::string statePath() const { return tree.caches() + "PATCH.crvp"; }
    std::string factoryPath(const std::string& bank, const std::string& name) const {
        return tree.shared() + "presets/" + bank + "/" + name + ".crvp";
    }

private:
    static std::unique_ptr<TestGraph> withBuild(std::unique_ptr<TestGraph> graph,
                                                std::function<void(TestGraph&)> build) {
        if (!graph) graph = std::make_unique<TestGraph>();
        graph->build = std::move(build);
        return graph;
    }
};

// A preset file as the test graph writes it: the globals the facade reads, then parameters.
inline std::string testPresetText(const std::string& description, const std::string& bank, const std::string& name,
                                  const std::string& params = "") {
    return "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n\t\t\"description\": \"" + description + "\",\n\t\t\"bank\": \"" +
           bank + "\",\n\t\t\"name\": \"" + name + "\",\n\t},\n\t\"params\": {\n" + params +
           "\t},\n\t\"wires\": {\n\t}\n}\n";
}
