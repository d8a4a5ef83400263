// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes for the drawing tests: a recording engine facade, a screen (integration object) with its
// own notification centre and shader cache, a log catcher and a temporary resource folder that
// the device facts point at.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVLog.h"
#include "ZVShaderManager.h"
#include "ZVTextureManager.h"
#include "ZVWidgetIntegrationProtocol.h"

// Answers as set; records every channel message sent.
class RecordingFacade : public ZVEngineFacade {
public:
    // The defaulted comparison lets a test compare the recorded list with expected messages
    // directly.
    struct Sent {
        int status, data1, data2;
        bool operator==(const Sent&) const = default;
    };
    // Master switch: while false, the three yes/no getters answer false, no parameter has a
    // controller or 14-bit mapping, and messages are dropped.
    bool activated = true;
    bool sendKnobsSwitches = true;
    bool tooltips = false;
    std::map<int, int> controllers;  // parameter index -> controller
    std::map<int, bool> fine;        // parameter index -> 14-bit
    std::vector<Sent> sent;

    bool isActivated() const override { return activated; }
    bool getSendKnobsSwitches() const override { return activated && sendKnobsSwitches; }
    bool getTooltips() const override { return activated && tooltips; }
    // Gives -1 for an unlisted parameter as well as for an inactive engine. Using find keeps a
    // query from adding an entry to the map.
    int ccForParam(int index) override {
        auto it = controllers.find(index);
        return (activated && it != controllers.end()) ? it->second : -1;
    }
    bool isParamMapping14bit(int index) override {
        auto it = fine.find(index);
        return activated && it != fine.end() && it->second;
    }
    void sendMidiChannelMessage(int status, int data1, int data2) override {
        // Data bytes are cut to the 7 bits MIDI allows, so 200 is recorded as 72; the status is
        // kept unmasked.
        if (activated) sent.push_back(Sent{status, data1 & 0x7F, data2 & 0x7F});
    }
};

// Hands out raw pointers to its own members, so the screen must outlive whatever keeps them. The
// value and map callbacks do nothing.
class TestScreen : public ZVWidgetIntegrationProtocol {
public:
    RecordingFacade facade;
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    // Null until a test assigns a manager; widgets that ask before then get none.
    std::shared_ptr<ZVTextureManager> textures;
    // Set to false to see how widgets behave when the screen has no engine facade.
    bool hasFacade = true;

    ZVEngineFacade* vizer() override { return hasFacade ? &facade : nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return textures; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
};

// Collects the drawing layer's log lines while it lives.
class LogCatcher {
public:
    LogCatcher() {
        // The sink captures this, which is why the catcher can't be copied and why the destructor
        // must take the sink away before the lines are gone. It sets a null sink and doesn't
        // restore an earlier one.
        zvSetLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCatcher() { zvSetLogSink(nullptr); }
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;
    // Matches a whole line exactly; use hasPrefix when the end of the line varies.
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool hasPrefix(const std::string& prefix) const {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> lines;
};

// A fresh folder as the framework's resources, with render scale 1 unless told otherwise.
class ResourceFolder {
public:
    explicit ResourceFolder(double screenScale = 1.0, ZVDeviceType deviceType = 0) {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvan-draw-XXXXXX";
        const char* made = mkdtemp(pattern);
        // If no folder could be made the root stays empty, and the destructor then removes
        // nothing.
        root = made ? made : "";
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = root;
        facts.mainScreenScale = screenScale;
        facts.deviceType = deviceType;
        ZVDevice::setFacts(facts);
    }
    ~ResourceFolder() {
        // The facts go back to defaults, not to what they were before construction, so lifetimes
        // of two folders shouldn't overlap.
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        // The error_code form reports a failed removal without a filesystem exception, which must
        // not leave a destructor.
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;

    void write(const std::string& name, const std::string& bytes) const { writeBytes(name, bytes.data(), bytes.size()); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeBytes(name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Copies a fixture of tests/support/rendering into the folder.
    void copyFixture(const std::string& name) const {
        // Copying the same fixture twice is fine because it overwrites; a missing fixture throws.
        std::filesystem::copy_file(std::string(CORVAN_RENDERING_FIXTURES) + "/" + name, root + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string root;

private:
    void writeBytes(const std::string& name, const char* bytes, size_t size) const {
        // Binary mode keeps image bytes untranslated, and truncation means a second write replaces
        // the file. Subfolders in the name aren't created.
        std::ofstream out(root + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(bytes, std::streamsize(size));
    }
};
