#include "RenderSession.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "CorvanExtension.h"
#include "CorvanGraph.h"
#include "InputAudio.h"
#include "MidiFileEvents.h"
#include "RenderReport.h"
#include "Vizer.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ScriptedHost.h"
#include "media/AudioFile.h"

namespace render {

namespace {

constexpr const char* kPatchSuffix = ".crvp";

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool makeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

bool isReadableFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// The output is written under a temporary name in its folder and renamed over the target only
// when complete: a failed render leaves neither a partial WAV nor a lost earlier file, and an
// output that names one of the run's own input files does not destroy it while it is read.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : path_(path) {
        const std::filesystem::path p(path);
        // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "." + string.
        std::string name = ".";
        name += p.filename().string();
        name += ".partial-";
        name += std::to_string(getpid());
        temp_ = (p.parent_path() / name).string();
    }
    ~OutputFile() {
        if (!committed_) std::remove(temp_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& tempPath() const { return temp_; }
    bool commit() {
        committed_ = std::rename(temp_.c_str(), path_.c_str()) == 0;
        return committed_;
    }

private:
    std::string path_;
    std::string temp_;
    bool committed_ = false;
};

}  // namespace

platform::StorageRoots storageRootsFor(const RenderOptions& options) {
    platform::StorageRoots roots = platform::defaultStorageRoots();
    if (!options.dataDir.empty()) {
        const std::string dir = withSlash(options.dataDir);
        roots.appDocuments = dir + "app/";
        roots.sharedDocuments = dir + "shared/";
        roots.caches = dir + "caches/";
    }
    return roots;
}

bool ensureStandaloneStorage(const platform::StorageRoots& roots) {
    auto ready = [&] {
        return Bundle::isDir(roots.sharedDocuments + "presets") && Bundle::isDir(roots.sharedDocuments + "app");
    };
    if (ready()) return true;
    auto graph = std::make_unique<CorvanGraph>();
    auto standalone = std::make_unique<Vizer>(nullptr, graph.get(), ".crvs", kPatchSuffix, "Corvan", false,
                                              roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches);
    graph->initStoragePaths();
    // Torn down as the engine always is: deactivate, the graph, then the facade.
    standalone->deactivate();
    graph.reset();
    standalone.reset();
    return ready();
}

int runRender(const RenderOptions& options, FILE* out, FILE* err, bool errIsTerminal) {
    auto fail = [&](int code, const std::string& message) {
        std::fprintf(err, "corvan-render: %s\n", message.c_str());
        return code;
    };
    std::string error;

    // What to play.
    MidiFileContent song;
    if (!options.midiFile.empty() && !readMidiFile(options.midiFile, song, &error)) return fail(kExitFileNotFound, error);
    std::unique_ptr<InputAudio> input;
    if (!options.inputFile.empty()) {
        input = InputAudio::open(options.inputFile, options.sampleRate, &error);
        if (!input) return fail(kExitFileNotFound, error);
    }
    const double seconds = options.seconds ? *options.seconds
                           : options.midiFile.empty() ? kDefaultSeconds
                                                      : song.lengthSeconds + kMidiTailSeconds;
    const int64_t totalFrames = std::max<int64_t>(1, frameOfSeconds(seconds, options.sampleRate));

    // Storage and preset.
    const platform::StorageRoots roots = storageRootsFor(options);
    for (const std::string& root : {roots.appDocuments, roots.sharedDocuments, roots.caches})
        if (!makeFolders(root)) return fail(kExitBadArguments, "cannot create the data folder '" + root + "'");
    const Bundle bundle(roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches);
    std::string bank = options.presetBank.empty() ? kDefaultBank : options.presetBank;
    std::string name = options.presetName.empty() ? kDefaultPreset : options.presetName;
    const std::string presetPath =
        options.presetFile.empty() ? bundle.presetsPath(bank + "/" + name + kPatchSuffix) : options.presetFile;
    // A preset of the presets folder is looked for after the first-run set-up below, which may
    // install it.
    const bool presetFromFolder = options.presetFile.empty();
    if (!presetFromFolder && !isReadableFile(presetPath))
        return fail(kExitFileNotFound, "cannot read preset file '" + presetPath + "'");

    // The unit, before the engine: its parameter tree checks the --param addresses.
    const platform::AudioComponentDescription description =
        options.variant == UnitVariant::Instrument ? corvanInstrumentDescription()
        : options.variant == UnitVariant::Effect   ? corvanEffectDescription()
                                                   : corvanAudioBridgeInsertDescription();
    platform::AudioSession::shared().setSampleRate(options.sampleRate);
    platform::AudioSession::shared().setIOBufferDuration(options.bufferFrames / options.sampleRate);
    platform::AUError unitError;
    std::shared_ptr<ZVCorvanAudioUnit> unit = ZVCorvanAudioUnit::create(description, 0, &unitError);
    if (!unit) return fail(kExitEngineFailed, "cannot create the audio unit (error " + std::to_string(unitError.code) + ")");
    std::shared_ptr<platform::AUParameterTree> tree = unit->parameterTree();
    for (const ParamSetting& setting : options.params) {
        platform::AUParameter* p = tree ? tree->parameterWithAddress(setting.address) : nullptr;
        if (!p) return fail(kExitBadArguments, "--param: no parameter at address " + std::to_string(setting.address));
        if (setting.value < p->minValue() || setting.value > p->maxValue()) {
            char range[96];
            std::snprintf(range, sizeof range, " takes %g to %g", p->minValue(), p->maxValue());
            return fail(kExitBadArguments, "--param: " + p->identifier() + " (address " +
                                               std::to_string(setting.address) + ")" + range);
        }
    }

    // The output, before anything slow happens.
    std::error_code folderError;
    if (options.outputFile.back() == '/' || std::filesystem::is_directory(options.outputFile, folderError))
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': it is a folder");
    OutputFile output(options.outputFile);
    errno = 0;
    std::unique_ptr<platform::AudioFile> wav =
        platform::AudioFile::createWav(output.tempPath(), options.sampleRate, 2, platform::SampleFormat::Float32);
    if (!wav) {
        const int cause = errno;
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "'" +
                                                (cause ? std::string(": ") + std::strerror(cause) : std::string()));
    }

    // The plug-in refuses to start before the standalone program has set the storage up.
    if (!ensureStandaloneStorage(roots))
        return fail(kExitEngineFailed, "cannot set up the storage in '" + roots.sharedDocuments + "'");
    if (presetFromFolder && !isReadableFile(presetPath))
        return fail(kExitFileNotFound, "cannot read preset '" + bank + "/" + name + "' ('" + presetPath + "')");

    // The engine as the extension starts it; it reads a preset of the presets folder itself.
    CorvanExtension extension({roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches});
    if (!extension.start(presetFromFolder ? bank : std::string(), presetFromFolder ? name : std::string()))
        return fail(kExitEngineFailed, "the engine did not start (storage in '" + roots.sharedDocuments + "')");
    extension.setAudioUnit(unit);
    Vizer* vizer = extension.vizer();
    if (!presetFromFolder) {
        std::string presetDescription, presetBank, presetName;
        if (!vizer->readPreset(presetPath, presetDescription, presetBank, presetName))
            return fail(kExitFileNotFound, "cannot read preset file '" + presetPath + "'");
    }
    // Host parameters after the preset, which would otherwise replace them.
    for (const ParamSetting& setting : options.params) tree->parameterWithAddress(setting.address)->setValue(setting.value);

    // The host.
    platform::ScriptedHost host(*unit);
    if (!host.setFormat(options.sampleRate)) return fail(kExitEngineFailed, "the audio unit refused the stream format");
    host.tempo = options.tempo;
    host.transportMoving = true;
    std::vector<float> stereoIn;
    std::string inputError;
    if (input) {
        host.input = [&](int64_t, uint32_t frames, float* left, float* right) {
            stereoIn.resize(2 * static_cast<size_t>(frames));
            if (!input->read(stereoIn.data(), static_cast<int>(frames))) {
                if (inputError.empty())
                    inputError = "cannot read input file '" + options.inputFile + "': " + input->error();
                return;
            }
            for (uint32_t i = 0; i < frames; ++i) {
                left[i] = stereoIn[2 * i];
                right[i] = stereoIn[2 * i + 1];
            }
        };
    } else {
        host.inputChannels = 0;
    }
    if (!host.allocate(&unitError))
        return fail(kExitEngineFailed, "the audio unit cannot render (error " + std::to_string(unitError.code) + ")");
    for (const FramedMidiEvent& e : heldNotes(options.notes))
        host.midi(e.frame, std::vector<uint8_t>(e.bytes, e.bytes + e.length));
    for (const FramedMidiEvent& e : frameEvents(song.events, options.sampleRate))
        if (e.frame < totalFrames) host.midi(e.frame, std::vector<uint8_t>(e.bytes, e.bytes + e.length));

    // Render, streaming into the file.
    const int bufferFrames = options.bufferFrames;
    std::vector<float> left(bufferFrames), right(bufferFrames), interleaved(2 * static_cast<size_t>(bufferFrames));
    LevelMeter meter;
    ProgressLine progress(err, errIsTerminal, static_cast<double>(totalFrames) / options.sampleRate);
    const auto started = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < totalFrames;) {
        const int n = static_cast<int>(std::min<int64_t>(bufferFrames, totalFrames - done));
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        const int32_t status = host.renderBuffer(static_cast<uint32_t>(n), left.data(), right.data());
        // The unit's MIDI output (it echoes the notes it plays) is of no use here.
        host.clearMidiOutput();
        if (!inputError.empty()) {
            progress.finish();
            return fail(kExitFileNotFound, inputError);
        }
        if (status != 0) {
            progress.finish();
            return fail(kExitEngineFailed, "the audio unit failed to render (status " + std::to_string(status) + ")");
        }
        for (int i = 0; i < n; ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        meter.add(interleaved.data(), 2 * static_cast<int64_t>(n));
        if (wav->writeFrames(interleaved.data(), n) != n) {
            progress.finish();
            return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': " + wav->lastError());
        }
        done += n;
        progress.update(static_cast<double>(done) / options.sampleRate);
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.finish();
    if (!wav->close())
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': " + wav->lastError());
    if (!output.commit())
        return fail(kExitOutputNotWritable,
                    "cannot write output '" + options.outputFile + "': " + std::strerror(errno));

    host.deallocate();
    extension.deactivate();

    const double renderedSeconds = static_cast<double>(totalFrames) / options.sampleRate;
    const double factor = wallSeconds > 0.0 ? renderedSeconds / wallSeconds : 0.0;
    std::fprintf(out, "%s\n", summaryLine(options.outputFile, renderedSeconds, options.sampleRate, meter, factor).c_str());
    std::fflush(out);
    return kExitOk;
}

}  // namespace render
