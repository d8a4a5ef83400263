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
#include "foundation/AtomicFile.h"
#include "foundation/DeviceInfo.h"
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
            const std::string name = platform::siblingTempName(platform::temporaryDirectory() + "out.wav");
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                temp_ = name;
            }
            return;
        }
        temp_ = partialOutputPath(path_);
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
    Graph::WiresRead hold(graph);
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
        Graph::WiresRead hold(graph);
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

namespace {

// One render, from the options to the committed file, as a sequence of named steps. A step that
// ends the run returns its exit status. The members are declared in the order the objects must
// come to life: they go in the reverse order, the engine before the output file and the unit.
class RenderRun {
public:
    RenderRun(const RenderOptions& options, FILE* out, FILE* err, bool errIsTerminal)
        : options_(options), out_(out), err_(err), errIsTerminal_(errIsTerminal) {}
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

    int run(RenderTiming* timing) {
        // The engine built below draws from the process's source, seeded here: equal inputs give
        // equal files.
        static_assert(kDefaultSeed == platform::kDefaultEngineSeed, "the plug-in's and the program's seed by default");
        platform::seedRandom(options_.seed);
        for (auto step : {&RenderRun::readScore, &RenderRun::findPreset, &RenderRun::makeUnit, &RenderRun::openOutput,
                          &RenderRun::startEngine, &RenderRun::restoreHostState, &RenderRun::prepareHost,
                          &RenderRun::renderAll, &RenderRun::writeStateOut, &RenderRun::commitOutput})
            if (const std::optional<int> status = (this->*step)()) return *status;
        report(timing);
        return kExitOk;
    }

private:
    using Step = std::optional<int>;

    int fail(int code, const std::string& message) {
        std::fprintf(err_, "corvan-render: %s\n", message.c_str());
        return code;
    }

    // What to play: the song, the input file, and the frames the render lasts.
    Step readScore() {
        std::string error;
        if (!options_.midiFile.empty() && !readMidiFile(options_.midiFile, song_, &error))
            return fail(kExitFileNotFound, error);
        if (!options_.inputFile.empty()) {
            input_ = InputAudio::open(options_.inputFile, options_.sampleRate, &error);
            if (!input_) return fail(kExitFileNotFound, error);
        }
        // Without a length, a song is followed by its tail: the render stops once the output has
        // stayed quiet long enough.
        untilQuiet_ = !options_.seconds && !options_.midiFile.empty();
        songFrames_ = frameOfSeconds(song_.lengthSeconds, options_.sampleRate);
        totalFrames_ =
            untilQuiet_
                ? songFrames_ + frameOfSeconds(kMaxTailSeconds, options_.sampleRate)
                : std::max<int64_t>(1, frameOfSeconds(options_.seconds.value_or(kDefaultSeconds), options_.sampleRate));
        // Held notes are let go before the end (at the song's end when a song sets the length).
        releaseFrame_ = untilQuiet_ ? songFrames_
                                    : std::max(totalFrames_ / 2,
                                               totalFrames_ - frameOfSeconds(kHeldReleaseSeconds, options_.sampleRate));
        return {};
    }

    // The data folders and the preset's file.
    Step findPreset() {
        roots_ = storageRootsFor(options_);
        for (const std::string& root : {roots_.appDocuments, roots_.sharedDocuments, roots_.caches})
            if (root.empty()) return fail(kExitEngineFailed, platform::kNoHomeFolder);
        for (const std::string& root : {roots_.appDocuments, roots_.sharedDocuments, roots_.caches})
            if (!makeFolders(root)) return fail(kExitBadArguments, "cannot create the data folder '" + root + "'");
        // What a killed run left of its saves in them (StaleTempFiles.h).
        platform::removeStaleTempFilesOfStorage(roots_, std::string());
        bundle_.emplace(roots_.resources, roots_.appDocuments, roots_.sharedDocuments, roots_.caches);
        bank_ = options_.presetGiven ? options_.presetBank : kDefaultBank;
        name_ = options_.presetGiven ? options_.presetName : kDefaultPreset;
        reference_ = bank_.empty() ? name_ : bank_ + "/" + name_;
        presetPath_ =
            options_.presetFile.empty() ? bundle_->presetsPath(reference_ + kPatchSuffix) : options_.presetFile;
        // A preset of the presets folder is looked for after the first-run set-up in startEngine,
        // which may install it.
        presetFromFolder_ = options_.presetFile.empty();
        if (!presetFromFolder_ && !isReadableFile(presetPath_))
            return fail(kExitFileNotFound, "cannot read preset file '" + presetPath_ + "'");
        if (std::string why; !presetFromFolder_ && !CorvanGraph::isPresetFile(presetPath_, &why))
            return fail(kExitFileNotFound, "preset file '" + presetPath_ + "' " + why);
        return {};
    }

    // The unit, before the engine: its parameter tree checks the --param settings.
    Step makeUnit() {
        platform::AudioSession::shared().setSampleRate(options_.sampleRate);
        platform::AudioSession::shared().setIOBufferDuration(options_.bufferFrames / options_.sampleRate);
        platform::AUError unitError;
        // With a factory preset or a full state the run goes through the extension's view
        // controller, as a host loads the plug-in: it asks for the unit first, and the view's
        // start-up hands the engine over. The engine's storage then follows the roots of the process.
        asHost_ = options_.factoryPreset || !options_.stateIn.empty() || !options_.stateOut.empty();
        if (asHost_) {
            if (!options_.dataDir.empty()) {
                ::setenv("CORVAN_DATA_DIR", roots_.appDocuments.c_str(), 1);
                ::setenv("CORVAN_SHARED_DIR", roots_.sharedDocuments.c_str(), 1);
                ::setenv("CORVAN_CACHE_DIR", roots_.caches.c_str(), 1);
            }
            platform::MainQueue::shared().setMainThread();
            // The unit builds its factory list from the framework's resources when it is made,
            // which here is before the view's start-up names them.
            ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(roots_.resources));
            FILE* err = err_;
            extensionHost_ = std::make_unique<platform::ExtensionHost>(
                [] { return ZVCorvanAudioUnitViewController::initWithCoder(); },
                // The host's notes (a preset number it does not know, a state it refused) come
                // before the run's own error, which says what the user gave; they are traces.
                [err](const std::string& line) {
                    if (platform::verboseLogging()) std::fprintf(err, "corvan-render: %s\n", line.c_str());
                });
            unit_ = std::dynamic_pointer_cast<ZVCorvanAudioUnit>(
                extensionHost_->requestAudioUnit(descriptionOf(options_.variant), &unitError));
        } else {
            unit_ = ZVCorvanAudioUnit::create(descriptionOf(options_.variant), 0, &unitError);
        }
        if (!unit_)
            return fail(kExitEngineFailed,
                        "cannot create the audio unit (error " + std::to_string(unitError.code) + ")");
        // An export is an offline render: Studio, unless Live is asked for.
        unit_->setPlayingQuality(options_.live ? EngineQuality::Live : EngineQuality::Studio);
        unit_->setOfflineRendering(!options_.live);
        std::shared_ptr<platform::AUParameterTree> tree = unit_->parameterTree();
        std::string error;
        for (const ParamSetting& setting : options_.params) {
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
            targets_.push_back(p);
        }
        return {};
    }

    // The output, before anything slow happens: a WAV under a temporary name beside it.
    Step openOutput() {
        OutputTarget target;
        std::string error;
        if (!resolveOutputTarget(options_.outputFile, target, &error))
            return fail(kExitOutputNotWritable, "cannot write output '" + options_.outputFile + "': " + error);
        // Beside a file, what a killed render to the same output left.
        if (!target.inPlace) removeStalePartialOutputs(target.path);
        output_.emplace(target);
        corvan::stop::setDiscardOnStop(output_->tempPath());
        errno = 0;
        wav_ = platform::AudioFile::createWav(output_->tempPath(), options_.sampleRate, 2,
                                              platform::SampleFormat::Float32);
        if (!wav_) {
            const int cause = errno;
            // The file is made under a temporary name beside the output: when that fails, the
            // folder is what refused (a file that exists in a folder that takes no new files, such
            // as /proc).
            std::string why = cause ? std::strerror(cause) : std::string("the WAV could not be made");
            if (!target.inPlace) {
                const std::filesystem::path folder = std::filesystem::path(output_->tempPath()).parent_path();
                why = "cannot create the temporary file '" +
                      std::filesystem::path(output_->tempPath()).filename().string() + "' in " +
                      (folder.empty() ? std::string("the current folder") : "'" + folder.string() + "'") +
                      ", where it is written before it replaces the output (" + why + ")";
            }
            return fail(kExitOutputNotWritable, "cannot write output '" + options_.outputFile + "': " + why);
        }
        return {};
    }

    // The engine as the extension starts it, with the preset read and the bridge routed.
    Step startEngine() {
        // The plug-in refuses to start before the standalone program has set the storage up.
        if (!ensureStandaloneStorage(roots_))
            return fail(kExitEngineFailed, "cannot set up the storage in '" + roots_.sharedDocuments + "'");
        if (presetFromFolder_ && !isReadableFile(presetPath_))
            return fail(kExitFileNotFound, "cannot read preset '" + reference_ + "' ('" + presetPath_ + "')");
        if (std::string why; presetFromFolder_ && !CorvanGraph::isPresetFile(presetPath_, &why))
            return fail(kExitFileNotFound, "preset '" + reference_ + "' ('" + presetPath_ + "') " + why);

        // It reads a preset of a bank folder itself.
        const bool presetAtStart = !asHost_ && presetFromFolder_ && !bank_.empty();
        extension_.emplace(
            CorvanExtension::Roots{roots_.resources, roots_.appDocuments, roots_.sharedDocuments, roots_.caches});
        if (asHost_) {
            // The view's start-up starts the engine; the host never shows it here.
            auto* controller = static_cast<ZVCorvanAudioUnitViewController*>(extensionHost_->viewController());
            controller->loadViewIfNeeded();
            vizer_ = controller->vizer();
            if (!vizer_)
                return fail(kExitEngineFailed,
                            "the engine did not start (storage in '" + roots_.sharedDocuments + "')");
        } else {
            if (!extension_->start(presetAtStart ? bank_ : std::string(), presetAtStart ? name_ : std::string()))
                return fail(kExitEngineFailed,
                            "the engine did not start (storage in '" + roots_.sharedDocuments + "')");
            extension_->setAudioUnit(unit_);
            vizer_ = extension_->vizer();
        }
        // Nothing plays until the render begins, so everything the run loads before it lands as a
        // preset read at the engine's start does: a patch switch while the engine is on fades out
        // a sound that is not there and empties the echo at the next block, which then cut the
        // first block of the render (and only on the paths that load after the start).
        vizer_->setPowered(false);
        if (!presetAtStart) {
            std::string presetDescription, presetBank, presetName;
            if (!vizer_->readPreset(presetPath_, presetDescription, presetBank, presetName))
                return fail(kExitFileNotFound, "cannot read preset file '" + presetPath_ + "'");
        }
        // The template returns its sound through the bridge, which only --effect renders.
        if (options_.effectTemplate && options_.variant == UnitVariant::PlainEffect)
            if (Graph* graph = vizer_->graph()) routeBridgeOutputToMain(*graph);
        return {};
    }

    // What a host restores over the preset: its choice of factory preset, then its saved state;
    // then the --param values, and the engine switched on.
    Step restoreHostState() {
        if (options_.factoryPreset && !extensionHost_->selectFactoryPreset(*options_.factoryPreset))
            return fail(kExitBadArguments,
                        "no factory preset " + std::to_string(*options_.factoryPreset) + " (see --list-presets)");
        if (!options_.stateIn.empty()) {
            // Only a regular file of a state's size is read: a device or pipe could feed it without end.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(options_.stateIn, ec))
                return fail(kExitFileNotFound, "state file '" + options_.stateIn + "' is not a regular file");
            if (std::filesystem::file_size(options_.stateIn, ec) > platform::ExtensionHost::kMaxStateBytes || ec)
                return fail(kExitFileNotFound, "state file '" + options_.stateIn + "' is too large for a state");
            std::optional<std::vector<uint8_t>> state = platform::readFileBytes(options_.stateIn);
            if (!state) return fail(kExitFileNotFound, "cannot read state file '" + options_.stateIn + "'");
            std::string why;
            if (!extensionHost_->restoreState(*state, &why))
                return fail(kExitFileNotFound, "state file '" + options_.stateIn + "' is not a state of this unit" +
                                                   (why.empty() ? "" : ": it " + why));
        }
        if (asHost_) platform::MainQueue::shared().runUntilIdle();

        // Host parameters after the preset, which would otherwise replace them.
        for (size_t i = 0; i < targets_.size(); ++i) targets_[i]->setValue(options_.params[i].value);
        // A value set before the render is where the render starts: the engine would otherwise
        // glide to it from the preset's value over the first blocks, a sound the saved state
        // (which holds only the value) cannot give back.
        if (Graph* graph = vizer_->graph())
            for (Param* p : graph->params) p->smoother.value = p->smoother.target;
        vizer_->setPowered(true);
        restingGraph_ = vizer_->graph();
        if (restingGraph_) restingGraph_->restingEnabled.store(options_.rest, std::memory_order_relaxed);
        restedBefore_ = restingGraph_ ? restingGraph_->restedFrames() : 0;
        partlyBefore_ = restingGraph_ ? restingGraph_->partlyRestedFrames() : 0;
        if (Graph* graph = vizer_->graph())
            for (const std::string& warning :
                 effectRoutingWarnings(options_.variant, input_ != nullptr, effectRoutingOf(*graph)))
                std::fprintf(err_, "corvan-render: warning: %s\n", warning.c_str());
        return {};
    }

    // The host that drives the unit: format, tempo, input, and the notes and song queued.
    Step prepareHost() {
        if (!asHost_) ownHost_ = std::make_unique<platform::ScriptedHost>(*unit_);
        host_ = asHost_ ? extensionHost_->scripted() : ownHost_.get();
        platform::ScriptedHost& host = *host_;
        if (!host.setFormat(options_.sampleRate))
            return fail(kExitEngineFailed, "the audio unit refused the stream format");
        host.tempo = options_.tempo;
        host.transportMoving = true;
        if (input_) {
            host.input = [this](int64_t, uint32_t frames, float* left, float* right) {
                readInput(frames, left, right);
            };
        } else {
            host.inputChannels = 0;
        }
        platform::AUError unitError;
        if (!host.allocate(&unitError))
            return fail(kExitEngineFailed,
                        "the audio unit cannot render (error " + std::to_string(unitError.code) + ")");
        auto send = [&](const FramedMidiEvent& e) {
            host.midi(e.frame, std::vector<uint8_t>(e.bytes, e.bytes + e.length));
        };
        for (const FramedMidiEvent& e : heldNotes(options_.notes)) send(e);
        for (const FramedMidiEvent& e : releasedNotes(options_.notes, releaseFrame_)) send(e);
        for (const FramedMidiEvent& e : frameEvents(song_.events, options_.sampleRate))
            if (e.frame < totalFrames_) send(e);
        return {};
    }

    void readInput(uint32_t frames, float* left, float* right) {
        stereoIn_.resize(2 * static_cast<size_t>(frames));
        if (!input_->read(stereoIn_.data(), static_cast<int>(frames))) {
            if (inputError_.empty())
                inputError_ = "cannot read input file '" + options_.inputFile + "': " + input_->error();
            return;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = stereoIn_[2 * i];
            right[i] = stereoIn_[2 * i + 1];
        }
    }

    // Render, streaming into the file; a song's render ends where its tail has gone quiet.
    Step renderAll() {
        const int bufferFrames = options_.bufferFrames;
        std::vector<float> left(bufferFrames), right(bufferFrames);
        ChunkedWavWriter writer(*wav_, bufferFrames, &meter_);
        progress_.emplace(err_, errIsTerminal_, static_cast<double>(totalFrames_) / options_.sampleRate);
        ProgressLine& progress = *progress_;
        auto writeFailed = [&] {
            if (interruptSignal()) return interruptedExit(progress, err_);
            progress.finish();
            return fail(kExitOutputNotWritable,
                        "cannot write output '" + options_.outputFile + "': " + wav_->lastError());
        };
        const double quietLevel = std::pow(10.0, kTailLevelDecibels / 20.0);
        const int64_t quietFrames = frameOfSeconds(kTailQuietSeconds, options_.sampleRate);
        int64_t loudUntil = 0;  // the frame after the last one at or above the quiet level
        const auto started = std::chrono::steady_clock::now();
        const double startedCpu = threadCpuSeconds();
        for (bool more = true; more && rendered_ < totalFrames_;) {
            if (interruptSignal()) return interruptedExit(progress, err_);
            int n = static_cast<int>(std::min<int64_t>(bufferFrames, totalFrames_ - rendered_));
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            const int32_t status = host_->renderBuffer(static_cast<uint32_t>(n), left.data(), right.data());
            unitFrames_ += n;
            // The unit's MIDI output (it echoes the notes it plays) is of no use here.
            host_->clearMidiOutput();
            if (!inputError_.empty()) {
                progress.finish();
                return fail(kExitFileNotFound, inputError_);
            }
            if (status != 0) {
                progress.finish();
                return fail(kExitEngineFailed,
                            "the audio unit failed to render (status " + std::to_string(status) + ")");
            }
            if (untilQuiet_) {
                for (int i = 0; i < n; ++i)
                    if (std::fabs(left[i]) >= quietLevel || std::fabs(right[i]) >= quietLevel)
                        loudUntil = rendered_ + i + 1;
                // Cut at the frame where the quiet time is complete, wherever the buffer ends.
                const int64_t end = std::max(loudUntil, songFrames_) + quietFrames;
                if (end <= rendered_ + n) {
                    n = static_cast<int>(std::max<int64_t>(0, end - rendered_));
                    more = false;
                }
            }
            if (!writer.add(left.data(), right.data(), n)) return writeFailed();
            rendered_ += n;
            progress.update(static_cast<double>(rendered_) / options_.sampleRate);
        }
        if (interruptSignal()) return interruptedExit(progress, err_);
        if (!writer.flush()) return writeFailed();
        // Of the frames the unit rendered: the end of a render cut where its tail went quiet
        // rested too.
        if (options_.verbose && restingGraph_)
            std::fprintf(err_,
                         "corvan-render: the patch rested %lld of %lld frames, and %lld more in part (only what "
                         "still sounded ran)\n",
                         static_cast<long long>(restingGraph_->restedFrames() - restedBefore_),
                         static_cast<long long>(unitFrames_),
                         static_cast<long long>(restingGraph_->partlyRestedFrames() - partlyBefore_));
        wallSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpuSeconds_ = threadCpuSeconds() - startedCpu;
        progress.finish();
        return {};
    }

    // The state after the render, written before the output is committed: a run that cannot
    // write it leaves no output behind.
    Step writeStateOut() {
        if (options_.stateOut.empty()) return {};
        std::optional<std::vector<uint8_t>> state = extensionHost_->saveState();
        // A file is written beside itself and renamed into place once complete, so a full disk
        // keeps the earlier state whole; a device or pipe is written directly.
        OutputTarget stateTarget;
        std::string error;
        bool written = state && resolveOutputTarget(options_.stateOut, stateTarget, &error);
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
        if (!written) return fail(kExitOutputNotWritable, "cannot write state file '" + options_.stateOut + "'");
        return {};
    }

    // The WAV closed and put in the output's place; then the unit, engine and host let go.
    Step commitOutput() {
        if (!wav_->close())
            return fail(kExitOutputNotWritable,
                        "cannot write output '" + options_.outputFile + "': " + wav_->lastError());
        if (!output_->commit()) {
            if (interruptSignal()) return interruptedExit(*progress_, err_);
            return fail(kExitOutputNotWritable,
                        "cannot write output '" + options_.outputFile + "': " + std::strerror(errno));
        }
        host_->deallocate();
        extension_->deactivate();
        if (extensionHost_) extensionHost_->close();
        return {};
    }

    // The summary line and the level's warnings on the standard output.
    void report(RenderTiming* timing) {
        const double renderedSeconds = static_cast<double>(rendered_) / options_.sampleRate;
        const double factor = wallSeconds_ > 0.0 ? renderedSeconds / wallSeconds_ : 0.0;
        if (timing) *timing = {renderedSeconds, wallSeconds_, cpuSeconds_};
        std::fprintf(out_, "%s\n",
                     summaryLine(options_.outputFile, renderedSeconds, options_.sampleRate, meter_, factor).c_str());
        for (const std::string& warning : levelWarnings(meter_)) std::fprintf(out_, "%s\n", warning.c_str());
        std::fflush(out_);
    }

    const RenderOptions& options_;
    FILE* out_;
    FILE* err_;
    bool errIsTerminal_;

    // The score.
    MidiFileContent song_;
    std::unique_ptr<InputAudio> input_;
    bool untilQuiet_ = false;
    int64_t songFrames_ = 0, totalFrames_ = 0, releaseFrame_ = 0;
    // Storage and preset.
    platform::StorageRoots roots_;
    std::optional<Bundle> bundle_;
    std::string bank_, name_, reference_, presetPath_;
    bool presetFromFolder_ = false;
    // The unit.
    bool asHost_ = false;
    std::unique_ptr<platform::ExtensionHost> extensionHost_;
    std::shared_ptr<ZVCorvanAudioUnit> unit_;
    std::vector<platform::AUParameter*> targets_;
    // The output.
    std::optional<OutputFile> output_;
    std::unique_ptr<platform::AudioFile> wav_;
    // The engine.
    std::optional<CorvanExtension> extension_;
    Vizer* vizer_ = nullptr;
    Graph* restingGraph_ = nullptr;
    int64_t restedBefore_ = 0, partlyBefore_ = 0;
    // The host and the render.
    std::vector<float> stereoIn_;
    std::string inputError_;
    std::unique_ptr<platform::ScriptedHost> ownHost_;
    platform::ScriptedHost* host_ = nullptr;
    LevelMeter meter_;
    std::optional<ProgressLine> progress_;
    int64_t rendered_ = 0;
    int64_t unitFrames_ = 0;  // rendered by the unit, the cut end of the last buffer included
    double wallSeconds_ = 0, cpuSeconds_ = 0;
};

}  // namespace

int runRender(const RenderOptions& options, FILE* out, FILE* err, bool errIsTerminal, RenderTiming* timing) {
    RenderRun run(options, out, err, errIsTerminal);
    return run.run(timing);
}

}  // namespace render
