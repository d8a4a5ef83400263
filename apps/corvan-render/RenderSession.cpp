// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "ChunkedWavWriter.h"
#include "CorvanExtension.h"
#include "CorvanGraph.h"
#include "CorvanPatchTables.h"
#include "InputAudio.h"
#include "Jack.h"
#include "Locks.h"
#include "MidiFileEvents.h"
#include "PanelTable.h"
#include "Param.h"
#include "PartialOutput.h"
#include "RenderReport.h"
#include "StopSignals.h"
#include "Vizer.h"
#include "ZVCorvanAppExtensionAudioUnit.h"
#include "ZVCorvanAudioUnit.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVDevice.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ExtensionHost.h"
#include "audiounit/ScriptedHost.h"
#include "foundation/HomeFolder.h"
#include "foundation/MainQueue.h"
#include "foundation/RandomSource.h"
#include "foundation/ResourceBundle.h"
#include "foundation/StaleTempFiles.h"
#include "foundation/Verbosity.h"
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

// The signal that asked the render to stop, 0 while none did.
int interruptSignal() { return corvan::stop::requested(); }

// A new name or a regular file is written under a temporary name in its folder and renamed over
// the target only when complete: a failed render leaves neither a partial WAV nor a lost earlier
// file, and an output that names one of the run's own input files does not destroy it while it
// is read. A character device or a pipe cannot be renamed over (that would replace the device
// or pipe itself) and cannot take a WAV written with seeks: the WAV is made in the temporary
// folder and copied into it at the end.
class OutputFile {
public:
    explicit OutputFile(const OutputTarget& target) : path_(target.path), inPlace_(target.inPlace) {
        if (inPlace_) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/corvan-render-XXXXXX";
            const int fd = ::mkstemp(pattern.data());
            if (fd >= 0) {
                ::close(fd);
                temp_ = pattern;
            }
            return;
        }
        temp_ = partialOutputPath(path_, static_cast<long>(getpid()));
    }
    ~OutputFile() {
        if ((!committed_ || inPlace_) && !temp_.empty()) std::remove(temp_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& tempPath() const { return temp_; }
    // False with errno set when the file could not be put in place.
    bool commit() {
        committed_ = inPlace_ ? copyInto() : std::rename(temp_.c_str(), path_.c_str()) == 0;
        return committed_;
    }

private:
    bool copyInto() {
        const int in = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        const int out = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (out < 0) {
            const int cause = errno;
            ::close(in);
            errno = cause;
            return false;
        }
        bool ok = true;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR && !interruptSignal()) continue;
                ok = false;
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR && !interruptSignal()) continue;
                if (w <= 0) ok = false;
                else done += w;
            }
            if (!ok) break;
        }
        const int cause = errno;
        ::close(in);
        if (::close(out) != 0) ok = false;
        errno = cause;
        return ok;
    }

    std::string path_;
    std::string temp_;
    bool inPlace_ = false;
    bool committed_ = false;
};

// The unit as a host shows the value: the unit's own name, else the values the host prints at
// the two ends of the range (the parameters are positions of the panel's dials and switches,
// most without a physical unit), e.g. "SINE ... INV. RECT" or "-6.00 ... 6.00".
std::string unitText(const platform::AUParameter& p) {
    if (!p.unitName().empty()) return p.unitName();
    const platform::AUValue low = p.minValue(), high = p.maxValue();
    std::string shown = p.stringFromValue(&low) + " ... " + p.stringFromValue(&high);
    switch (p.unit()) {
        case platform::AudioUnitParameterUnit::Percent: return "% (" + shown + ")";
        case platform::AudioUnitParameterUnit::Boolean: return shown == "0.00 ... 1.00" ? "on/off" : shown;
        default: return shown;
    }
}

platform::AudioComponentDescription descriptionOf(UnitVariant variant) {
    switch (variant) {
        case UnitVariant::PlainEffect: return corvanEffectDescription();
        case UnitVariant::BridgeOutput: return corvanAudioBridgeInsertDescription();
        default: return corvanInstrumentDescription();
    }
}

// The parameter a setting names: by address, else by identifier, else by display name (which
// must then be unique). Null with *error when there is none.
platform::AUParameter* findParameter(const platform::AUParameterTree* tree, const ParamSetting& setting,
                                     std::string* error) {
    if (!tree) {
        *error = "--param: the unit has no parameters";
        return nullptr;
    }
    if (setting.name.empty()) {
        platform::AUParameter* p = tree->parameterWithAddress(setting.address);
        if (!p) *error = "--param: no parameter at address " + std::to_string(setting.address);
        return p;
    }
    for (const auto& p : tree->children())
        if (p && p->identifier() == setting.name) return p.get();
    platform::AUParameter* found = nullptr;
    for (const auto& p : tree->children()) {
        if (!p || p->displayName() != setting.name) continue;
        if (found) {
            *error = "--param: more than one parameter is named '" + setting.name + "'; give its identifier or address";
            return nullptr;
        }
        found = p.get();
    }
    if (!found) *error = "--param: no parameter named '" + setting.name + "' (see --list-params)";
    return found;
}

// CPU time of the calling thread: what the render cost, whatever else the machine runs.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int interruptedExit(ProgressLine& progress, FILE* err) {
    corvan::stop::acknowledge();
    progress.finish();
    std::fprintf(err, "corvan-render: stopped by signal %d; no output was written\n", interruptSignal());
    return kExitInterrupted + interruptSignal();
}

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
    return CorvanExtension::setUpStorage({roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches});
}

void installInterruptHandlers() {
    // A render in progress stops at its next buffer; anything slower (the engine's start, a long
    // preset or state) is ended by the watchdog, which removes the unfinished output.
    corvan::stop::install("corvan-render");
    corvan::stop::setUnsavedNote("no output was written");
}

bool resolveOutputTarget(const std::string& path, OutputTarget& target, std::string* error) {
    if (path.empty() || path.back() == '/') {
        *error = "it is a folder";
        return false;
    }
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                *error = std::strerror(errno);
                return false;
            }
            target = {at, false};  // a new name
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (links >= 40) {
                *error = "too many levels of links";
                return false;
            }
            std::error_code ec;
            const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
            if (ec) {
                *error = ec.message();
                return false;
            }
            at = next.is_absolute() ? next.string() : (std::filesystem::path(at).parent_path() / next).string();
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            target = {at, false};
            return true;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            target = {at, true};
            return true;
        }
        *error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file, character device or pipe";
        return false;
    }
}

EffectRouting effectRoutingOf(Graph& graph) {
    EffectRouting routing;
    auto starts = [](const Jack* jack, const char* prefix) { return jack && jack->name.rfind(prefix, 0) == 0; };
    ReadLock guard(graph.wiresLock);
    for (const Wire* wire : graph.wires) {
        if (!wire) continue;
        for (const Jack* jack : {wire->first, wire->second}) {
            if (starts(jack, "audiobridge_from_port")) routing.readsInput = true;
            if (starts(jack, "audiobridge_to_port")) routing.feedsBridge = true;
            if (starts(jack, "trunk_left") || starts(jack, "trunk_right")) routing.feedsMain = true;
        }
    }
    return routing;
}

int routeBridgeOutputToMain(Graph& graph) {
    struct Move {
        Wire* cable;
        Jack* source;
        Jack* main;
        std::string colour;
    };
    std::vector<Move> moves;
    {
        ReadLock guard(graph.wiresLock);
        for (Wire* wire : graph.wires) {
            if (!wire || !wire->first || !wire->second) continue;
            const bool secondIsBridge = wire->second->name.rfind("audiobridge_to_port", 0) == 0;
            const bool firstIsBridge = wire->first->name.rfind("audiobridge_to_port", 0) == 0;
            if (secondIsBridge == firstIsBridge) continue;
            Jack* bridge = secondIsBridge ? wire->second : wire->first;
            const char side = bridge->name.back();
            if (side != '0' && side != '1') continue;
            moves.push_back({wire, secondIsBridge ? wire->first : wire->second, nullptr, wire->colour});
            moves.back().main = graph.getJack(side == '0' ? "trunk_left" : "trunk_right");
        }
    }
    int moved = 0;
    for (const Move& move : moves) {
        if (!move.main || graph.getWire(move.main)) continue;
        graph.unwire(move.cable);
        graph.wire(move.source, move.main, move.colour);
        ++moved;
    }
    return moved;
}

std::vector<std::string> effectRoutingWarnings(UnitVariant variant, bool hasInput, const EffectRouting& routing) {
    std::vector<std::string> out;
    if (variant == UnitVariant::Instrument) return out;
    if (hasInput && !routing.readsInput)
        out.push_back("the patch never reads the input: no cable leaves the audio bridge's FROM jacks, so the input "
                      "file is not heard (the template " + std::string(kEffectTemplateBank) + "/" + kEffectTemplatePreset +
                      " takes it through a filter)");
    if (variant == UnitVariant::BridgeOutput && !routing.feedsBridge)
        out.push_back("no cable reaches the audio bridge's TO jacks, the output of --effect and --bridge-output: "
                      "the render is silent");
    if (variant == UnitVariant::PlainEffect && !routing.feedsMain)
        out.push_back("no cable reaches the main output, the output of --plain-effect: the render is silent" +
                      std::string(routing.feedsBridge ? " (the patch sends its sound to the audio bridge's TO jacks, "
                                                        "which --effect renders)"
                                                      : ""));
    return out;
}

int listParameters(const RenderOptions& options, FILE* out, FILE* err) {
    platform::AudioSession::shared().setSampleRate(options.sampleRate);
    platform::AUError unitError;
    std::shared_ptr<ZVCorvanAudioUnit> unit = ZVCorvanAudioUnit::create(descriptionOf(options.variant), 0, &unitError);
    if (!unit) {
        std::fprintf(err, "corvan-render: cannot create the audio unit (error %d)\n", static_cast<int>(unitError.code));
        return kExitEngineFailed;
    }
    std::shared_ptr<platform::AUParameterTree> tree = unit->parameterTree();
    // The names the panel prints: a module's title in its header, a control's label under it.
    std::map<std::string, std::pair<std::string, std::string>> onPanel;
    std::vector<std::string> problems;
    for (const art::Module& module : art::buildPanel(problems).modules)
        for (const art::Control& control : module.controls) onPanel[control.name] = {module.title, control.label};
    // A few host identifiers differ from the patch's names (the reversible attenuators' levels);
    // the patch's table numbers its parameters as the host addresses them.
    std::map<uint64_t, std::string> patchName;
    for (const CorvanParamRow& row : kCorvanParams)
        if (row.node >= 0) patchName.emplace(static_cast<uint64_t>(row.node), row.name);
    std::fprintf(out, "%-8s %-30s %-16s %-14s %-16s %s\n", "address", "identifier", "module", "control", "range", "unit");
    if (tree) {
        for (const auto& p : tree->children()) {
            if (!p) continue;
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", static_cast<double>(p->minValue()),
                          static_cast<double>(p->maxValue()));
            auto placed = onPanel.find(p->identifier());
            if (placed == onPanel.end())
                if (const auto named = patchName.find(p->address()); named != patchName.end())
                    placed = onPanel.find(named->second);
            const std::string module = placed == onPanel.end() ? "-" : placed->second.first;
            const std::string control = placed == onPanel.end() ? "-" : placed->second.second;
            std::fprintf(out, "%-8llu %-30s %-16s %-14s %-16s %s\n", static_cast<unsigned long long>(p->address()),
                         p->identifier().c_str(), module.c_str(), control.c_str(), range, unitText(*p).c_str());
        }
    }
    std::fflush(out);
    return kExitOk;
}

int listPresets(const RenderOptions& options, FILE* out, FILE* err) {
    // The list comes from the framework's resources when the unit is made; no engine needed.
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(storageRootsFor(options).resources));
    platform::AUError unitError;
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit =
        ZVCorvanAppExtensionAudioUnit::create(descriptionOf(options.variant), 0, &unitError);
    if (!unit) {
        std::fprintf(err, "corvan-render: cannot create the audio unit (error %d)\n", static_cast<int>(unitError.code));
        return kExitEngineFailed;
    }
    for (const std::shared_ptr<platform::AUAudioUnitPreset>& preset : unit->factoryPresets())
        std::fprintf(out, "%lld\t%s\n", static_cast<long long>(preset->number), preset->name.c_str());
    std::fflush(out);
    return kExitOk;
}

int runRender(const RenderOptions& options, FILE* out, FILE* err, bool errIsTerminal, RenderTiming* timing) {
    auto fail = [&](int code, const std::string& message) {
        std::fprintf(err, "corvan-render: %s\n", message.c_str());
        return code;
    };
    std::string error;
    // The engine built below draws from the process's source, seeded here: equal inputs give
    // equal files.
    static_assert(kDefaultSeed == platform::kDefaultEngineSeed, "the plug-in's and the program's seed by default");
    platform::seedRandom(options.seed);

    // What to play.
    MidiFileContent song;
    if (!options.midiFile.empty() && !readMidiFile(options.midiFile, song, &error)) return fail(kExitFileNotFound, error);
    std::unique_ptr<InputAudio> input;
    if (!options.inputFile.empty()) {
        input = InputAudio::open(options.inputFile, options.sampleRate, &error);
        if (!input) return fail(kExitFileNotFound, error);
    }
    // Without a length, a song is followed by its tail: the render stops once the output has
    // stayed quiet long enough.
    const bool untilQuiet = !options.seconds && !options.midiFile.empty();
    const int64_t songFrames = frameOfSeconds(song.lengthSeconds, options.sampleRate);
    const int64_t totalFrames =
        untilQuiet ? songFrames + frameOfSeconds(kMaxTailSeconds, options.sampleRate)
                   : std::max<int64_t>(1, frameOfSeconds(options.seconds.value_or(kDefaultSeconds), options.sampleRate));
    // Held notes are let go before the end (at the song's end when a song sets the length).
    const int64_t releaseFrame =
        untilQuiet ? songFrames
                   : std::max(totalFrames / 2, totalFrames - frameOfSeconds(kHeldReleaseSeconds, options.sampleRate));

    // Storage and preset.
    const platform::StorageRoots roots = storageRootsFor(options);
    for (const std::string& root : {roots.appDocuments, roots.sharedDocuments, roots.caches})
        if (root.empty()) return fail(kExitEngineFailed, platform::kNoHomeFolder);
    for (const std::string& root : {roots.appDocuments, roots.sharedDocuments, roots.caches})
        if (!makeFolders(root)) return fail(kExitBadArguments, "cannot create the data folder '" + root + "'");
    // What a killed run left of its saves in them (StaleTempFiles.h).
    platform::removeStaleTempFilesOfStorage(roots, std::string());
    const Bundle bundle(roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches);
    const std::string bank = options.presetGiven ? options.presetBank : kDefaultBank;
    const std::string name = options.presetGiven ? options.presetName : kDefaultPreset;
    const std::string reference = bank.empty() ? name : bank + "/" + name;
    const std::string presetPath = options.presetFile.empty()
                                       ? bundle.presetsPath(reference + kPatchSuffix)
                                       : options.presetFile;
    // A preset of the presets folder is looked for after the first-run set-up below, which may
    // install it.
    const bool presetFromFolder = options.presetFile.empty();
    if (!presetFromFolder && !isReadableFile(presetPath))
        return fail(kExitFileNotFound, "cannot read preset file '" + presetPath + "'");
    if (std::string why; !presetFromFolder && !CorvanGraph::isPresetFile(presetPath, &why))
        return fail(kExitFileNotFound, "preset file '" + presetPath + "' " + why);

    // The unit, before the engine: its parameter tree checks the --param settings.
    platform::AudioSession::shared().setSampleRate(options.sampleRate);
    platform::AudioSession::shared().setIOBufferDuration(options.bufferFrames / options.sampleRate);
    platform::AUError unitError;
    // With a factory preset or a full state the run goes through the extension's view controller,
    // as a host loads the plug-in: it asks for the unit first, and the view's start-up hands the
    // engine over. The engine's storage then follows the roots of the process.
    const bool asHost = options.factoryPreset || !options.stateIn.empty() || !options.stateOut.empty();
    std::unique_ptr<platform::ExtensionHost> extensionHost;
    std::shared_ptr<ZVCorvanAudioUnit> unit;
    if (asHost) {
        if (!options.dataDir.empty()) {
            ::setenv("CORVAN_DATA_DIR", roots.appDocuments.c_str(), 1);
            ::setenv("CORVAN_SHARED_DIR", roots.sharedDocuments.c_str(), 1);
            ::setenv("CORVAN_CACHE_DIR", roots.caches.c_str(), 1);
        }
        platform::MainQueue::shared().setMainThread();
        // The unit builds its factory list from the framework's resources when it is made, which
        // here is before the view's start-up names them.
        ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(roots.resources));
        extensionHost = std::make_unique<platform::ExtensionHost>(
            [] { return ZVCorvanAudioUnitViewController::initWithCoder(); },
            // The host's notes (a preset number it does not know, a state it refused) come before the
            // run's own error, which says what the user gave; they are traces.
            [err](const std::string& line) {
                if (platform::verboseLogging()) std::fprintf(err, "corvan-render: %s\n", line.c_str());
            });
        unit = std::dynamic_pointer_cast<ZVCorvanAudioUnit>(
            extensionHost->requestAudioUnit(descriptionOf(options.variant), &unitError));
    } else {
        unit = ZVCorvanAudioUnit::create(descriptionOf(options.variant), 0, &unitError);
    }
    if (!unit) return fail(kExitEngineFailed, "cannot create the audio unit (error " + std::to_string(unitError.code) + ")");
    std::shared_ptr<platform::AUParameterTree> tree = unit->parameterTree();
    std::vector<platform::AUParameter*> targets;
    for (const ParamSetting& setting : options.params) {
        platform::AUParameter* p = findParameter(tree.get(), setting, &error);
        if (!p) return fail(kExitBadArguments, error);
        if (setting.value < p->minValue() || setting.value > p->maxValue()) {
            // Named as the user typed it: a name, an identifier or an address.
            const std::string typed = setting.name.empty() ? std::to_string(setting.address) : setting.name;
            char range[128];
            std::snprintf(range, sizeof range, "' takes %g to %g, not %g", p->minValue(), p->maxValue(),
                          static_cast<double>(setting.value));
            return fail(kExitBadArguments, "--param: '" + typed + range);
        }
        targets.push_back(p);
    }

    // The output, before anything slow happens.
    OutputTarget target;
    if (!resolveOutputTarget(options.outputFile, target, &error))
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': " + error);
    // Beside a file, what a killed render to the same output left.
    if (!target.inPlace) removeStalePartialOutputs(target.path);
    OutputFile output(target);
    corvan::stop::setDiscardOnStop(output.tempPath());
    errno = 0;
    std::unique_ptr<platform::AudioFile> wav =
        platform::AudioFile::createWav(output.tempPath(), options.sampleRate, 2, platform::SampleFormat::Float32);
    if (!wav) {
        const int cause = errno;
        // The file is made under a temporary name beside the output: when that fails, the folder
        // is what refused (a file that exists in a folder that takes no new files, such as /proc).
        std::string why = cause ? std::strerror(cause) : std::string("the WAV could not be made");
        if (!target.inPlace) {
            const std::filesystem::path folder = std::filesystem::path(output.tempPath()).parent_path();
            why = "cannot create the temporary file '" + std::filesystem::path(output.tempPath()).filename().string() +
                  "' in " + (folder.empty() ? std::string("the current folder") : "'" + folder.string() + "'") +
                  ", where it is written before it replaces the output (" + why + ")";
        }
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': " + why);
    }

    // The plug-in refuses to start before the standalone program has set the storage up.
    if (!ensureStandaloneStorage(roots))
        return fail(kExitEngineFailed, "cannot set up the storage in '" + roots.sharedDocuments + "'");
    if (presetFromFolder && !isReadableFile(presetPath))
        return fail(kExitFileNotFound, "cannot read preset '" + reference + "' ('" + presetPath + "')");
    if (std::string why; presetFromFolder && !CorvanGraph::isPresetFile(presetPath, &why))
        return fail(kExitFileNotFound, "preset '" + reference + "' ('" + presetPath + "') " + why);

    // The engine as the extension starts it; it reads a preset of a bank folder itself.
    const bool presetAtStart = !asHost && presetFromFolder && !bank.empty();
    CorvanExtension extension({roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches});
    Vizer* vizer = nullptr;
    if (asHost) {
        // The view's start-up starts the engine; the host never shows it here.
        auto* controller = static_cast<ZVCorvanAudioUnitViewController*>(extensionHost->viewController());
        controller->loadViewIfNeeded();
        vizer = controller->vizer();
        if (!vizer)
            return fail(kExitEngineFailed, "the engine did not start (storage in '" + roots.sharedDocuments + "')");
    } else {
        if (!extension.start(presetAtStart ? bank : std::string(), presetAtStart ? name : std::string()))
            return fail(kExitEngineFailed, "the engine did not start (storage in '" + roots.sharedDocuments + "')");
        extension.setAudioUnit(unit);
        vizer = extension.vizer();
    }
    // Nothing plays until the render begins, so everything the run loads before it lands as a
    // preset read at the engine's start does: a patch switch while the engine is on fades out a
    // sound that is not there and empties the echo at the next block, which then cut the first
    // block of the render (and only on the paths that load after the start).
    vizer->setPowered(false);
    if (!presetAtStart) {
        std::string presetDescription, presetBank, presetName;
        if (!vizer->readPreset(presetPath, presetDescription, presetBank, presetName))
            return fail(kExitFileNotFound, "cannot read preset file '" + presetPath + "'");
    }
    // The template returns its sound through the bridge, which only --effect renders.
    if (options.effectTemplate && options.variant == UnitVariant::PlainEffect)
        if (Graph* graph = vizer->graph()) routeBridgeOutputToMain(*graph);
    // What a host restores over the preset: its choice of factory preset, then its saved state.
    if (options.factoryPreset && !extensionHost->selectFactoryPreset(*options.factoryPreset))
        return fail(kExitBadArguments, "no factory preset " + std::to_string(*options.factoryPreset) + " (see --list-presets)");
    if (!options.stateIn.empty()) {
        // Only a regular file of a state's size is read: a device or pipe could feed it without end.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(options.stateIn, ec))
            return fail(kExitFileNotFound, "state file '" + options.stateIn + "' is not a regular file");
        if (std::filesystem::file_size(options.stateIn, ec) > platform::ExtensionHost::kMaxStateBytes || ec)
            return fail(kExitFileNotFound, "state file '" + options.stateIn + "' is too large for a state");
        std::optional<std::vector<uint8_t>> state = platform::readFileBytes(options.stateIn);
        if (!state) return fail(kExitFileNotFound, "cannot read state file '" + options.stateIn + "'");
        std::string why;
        if (!extensionHost->restoreState(*state, &why))
            return fail(kExitFileNotFound, "state file '" + options.stateIn + "' is not a state of this unit" +
                                               (why.empty() ? "" : ": it " + why));
    }
    if (asHost) platform::MainQueue::shared().runUntilIdle();

    // Host parameters after the preset, which would otherwise replace them.
    for (size_t i = 0; i < targets.size(); ++i) targets[i]->setValue(options.params[i].value);
    // A value set before the render is where the render starts: the engine would otherwise glide
    // to it from the preset's value over the first blocks, a sound the saved state (which holds
    // only the value) cannot give back.
    if (Graph* graph = vizer->graph())
        for (Param* p : graph->params) p->smoother.value = p->smoother.target;
    vizer->setPowered(true);
    Graph* restingGraph = vizer->graph();
    if (restingGraph) restingGraph->restingEnabled.store(options.rest, std::memory_order_relaxed);
    const int64_t restedBefore = restingGraph ? restingGraph->restedFrames() : 0;
    const int64_t partlyBefore = restingGraph ? restingGraph->partlyRestedFrames() : 0;
    if (Graph* graph = vizer->graph())
        for (const std::string& warning : effectRoutingWarnings(options.variant, input != nullptr, effectRoutingOf(*graph)))
            std::fprintf(err, "corvan-render: warning: %s\n", warning.c_str());

    // The host.
    std::unique_ptr<platform::ScriptedHost> ownHost;
    if (!asHost) ownHost = std::make_unique<platform::ScriptedHost>(*unit);
    platform::ScriptedHost& host = asHost ? *extensionHost->scripted() : *ownHost;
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
    auto send = [&](const FramedMidiEvent& e) { host.midi(e.frame, std::vector<uint8_t>(e.bytes, e.bytes + e.length)); };
    for (const FramedMidiEvent& e : heldNotes(options.notes)) send(e);
    for (const FramedMidiEvent& e : releasedNotes(options.notes, releaseFrame)) send(e);
    for (const FramedMidiEvent& e : frameEvents(song.events, options.sampleRate))
        if (e.frame < totalFrames) send(e);

    // Render, streaming into the file.
    const int bufferFrames = options.bufferFrames;
    std::vector<float> left(bufferFrames), right(bufferFrames);
    ChunkedWavWriter writer(*wav, bufferFrames);
    LevelMeter meter;
    ProgressLine progress(err, errIsTerminal, static_cast<double>(totalFrames) / options.sampleRate);
    auto writeFailed = [&] {
        if (interruptSignal()) return interruptedExit(progress, err);
        progress.finish();
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': " + wav->lastError());
    };
    const double quietLevel = std::pow(10.0, kTailLevelDecibels / 20.0);
    const int64_t quietFrames = frameOfSeconds(kTailQuietSeconds, options.sampleRate);
    int64_t loudUntil = 0;  // the frame after the last one at or above the quiet level
    int64_t rendered = 0;
    const auto started = std::chrono::steady_clock::now();
    const double startedCpu = threadCpuSeconds();
    for (bool more = true; more && rendered < totalFrames;) {
        if (interruptSignal()) return interruptedExit(progress, err);
        int n = static_cast<int>(std::min<int64_t>(bufferFrames, totalFrames - rendered));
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
        if (untilQuiet) {
            for (int i = 0; i < n; ++i)
                if (std::fabs(left[i]) >= quietLevel || std::fabs(right[i]) >= quietLevel) loudUntil = rendered + i + 1;
            // Cut at the frame where the quiet time is complete, wherever the buffer ends.
            const int64_t end = std::max(loudUntil, songFrames) + quietFrames;
            if (end <= rendered + n) {
                n = static_cast<int>(std::max<int64_t>(0, end - rendered));
                more = false;
            }
        }
        const float* interleaved = writer.add(left.data(), right.data(), n);
        if (!interleaved) return writeFailed();
        meter.add(interleaved, 2 * static_cast<int64_t>(n));
        rendered += n;
        progress.update(static_cast<double>(rendered) / options.sampleRate);
    }
    if (interruptSignal()) return interruptedExit(progress, err);
    if (!writer.flush()) return writeFailed();
    if (options.verbose && restingGraph)
        std::fprintf(err,
                     "corvan-render: the patch rested %lld of %lld frames, and %lld more in part (only what still "
                     "sounded ran)\n",
                     static_cast<long long>(restingGraph->restedFrames() - restedBefore), static_cast<long long>(rendered),
                     static_cast<long long>(restingGraph->partlyRestedFrames() - partlyBefore));
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpuSeconds = threadCpuSeconds() - startedCpu;
    progress.finish();
    // The state after the render, written before the output is committed: a run that cannot
    // write it leaves no output behind.
    if (!options.stateOut.empty()) {
        std::optional<std::vector<uint8_t>> state = extensionHost->saveState();
        // A file is written beside itself and renamed into place once complete, so a full disk
        // keeps the earlier state whole; a device or pipe is written directly.
        OutputTarget stateTarget;
        bool written = state && resolveOutputTarget(options.stateOut, stateTarget, &error);
        if (written && stateTarget.inPlace) {
            std::ofstream file(stateTarget.path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(state->data()), static_cast<std::streamsize>(state->size()));
            file.close();
            written = static_cast<bool>(file);
        } else if (written) {
            platform::removeStaleTempFilesOf(stateTarget.path);
            AtomicFile file(stateTarget.path);
            written = file.file() && std::fwrite(state->data(), 1, state->size(), file.file()) == state->size() &&
                      file.commit();
        }
        if (!written) return fail(kExitOutputNotWritable, "cannot write state file '" + options.stateOut + "'");
    }

    if (!wav->close())
        return fail(kExitOutputNotWritable, "cannot write output '" + options.outputFile + "': " + wav->lastError());
    if (!output.commit()) {
        if (interruptSignal()) return interruptedExit(progress, err);
        return fail(kExitOutputNotWritable,
                    "cannot write output '" + options.outputFile + "': " + std::strerror(errno));
    }

    host.deallocate();
    extension.deactivate();
    if (extensionHost) extensionHost->close();

    const double renderedSeconds = static_cast<double>(rendered) / options.sampleRate;
    const double factor = wallSeconds > 0.0 ? renderedSeconds / wallSeconds : 0.0;
    if (timing) *timing = {renderedSeconds, wallSeconds, cpuSeconds};
    std::fprintf(out, "%s\n", summaryLine(options.outputFile, renderedSeconds, options.sampleRate, meter, factor).c_str());
    for (const std::string& warning : levelWarnings(meter)) std::fprintf(out, "%s\n", warning.c_str());
    std::fflush(out);
    return kExitOk;
}

}  // namespace render
