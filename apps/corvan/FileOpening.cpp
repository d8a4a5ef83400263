// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileOpening.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "Notifications.h"
#include "Vizer.h"
#include "ZVArpeggiosTableViewManager.h"
#include "ZVCCMapsTableViewManager.h"
#include "ZVCorvanViewController.h"
#include "ZVPresetTableViewManager.h"
#include "foundation/AtomicFile.h"
#include "foundation/NotificationCenter.h"
#include "ui/alert/AlertController.h"
#include "ui/controllers/AlertViewController.h"

namespace corvan {

namespace fs = std::filesystem;

namespace {

// Larger than any preset the reader takes: a text this long is no preset either way.
constexpr int64_t kMaxCompareBytes = int64_t(16) << 20;

// Only the ASCII letters change ("SYNC.CRVP" becomes "sync.crvp"), by range and not by locale; the
// bytes of any other letter in a UTF-8 name pass through as they are.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Only the part from the last dot counts: "a.crva.CRVP" is judged by ".crvp". The suffix constants
// must be in lower case to match here. A name that is nothing but ".crvp" has no extension for
// std::filesystem, so it gives none and is left to the content.
std::optional<FileKind> kindBySuffix(const std::string& path) {
    const std::string suffix = lowerCase(fs::path(path).extension().string());
    if (suffix == PATCH_SUFFIX) return FileKind::Preset;
    if (suffix == ARPEGGIO_SUFFIX) return FileKind::Arpeggio;
    if (suffix == CCMAP_SUFFIX) return FileKind::CCMap;
    return std::nullopt;
}

// Asks the reader of that one kind, which also words `why`. The switch has no default, so that a
// compiler can warn when a new FileKind is not handled; the last return serves a value outside the
// enum.
bool holdsKind(FileKind kind, const std::string& path, std::string* why) {
    switch (kind) {
    case FileKind::Preset: return CorvanGraph::isPresetFile(path, why);
    case FileKind::Arpeggio: return Graph::isArpeggioFile(path, why);
    case FileKind::CCMap: return Graph::isMappingFile(path, why);
    }
    return false;
}

// Worded to fit examineFile's sentence "is an arpeggio, not a preset".
const char* withArticle(FileKind kind) {
    switch (kind) {
    case FileKind::Preset: return "a preset";
    case FileKind::Arpeggio: return "an arpeggio";
    case FileKind::CCMap: return "a CC map";
    }
    return "a file";
}

// The file's own name, for the dialogs: "SYNC LEAD.crvp".
std::string shownName(const std::string& path) {
    // A path that ends in '/' has an empty file name; the whole path is shown then, so that the
    // dialog never names ''.
    const std::string name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

// When the screen does not take the dialog, its title goes to stderr, so that the message still
// reaches someone.
void presentAlert(ZVCorvanViewController& screen, const std::shared_ptr<platform::ui::AlertController>& alert) {
    if (!screen.presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true))
        std::fprintf(stderr, "corvan: the dialog \"%s\" could not be shown\n", alert->title().c_str());
}

// `why` is either words that follow the file ("is empty") or the system's message ("No such file or
// directory").
void sayCannotOpen(ZVCorvanViewController& screen, const std::string& path, const std::string& why) {
    // The first letter decides: "is empty" becomes "It is empty", while "No such file or
    // directory" stands as its own sentence. A reason must come without a full stop, as one is
    // added below.
    const bool follows = !why.empty() && why[0] >= 'a' && why[0] <= 'z';
    std::fprintf(stderr, "corvan: not opening '%s': %s%s\n", path.c_str(), follows ? "it " : "", why.c_str());
    auto alert = std::make_shared<platform::ui::AlertController>(
        "Couldn't open '" + shownName(path) + "'",
        (follows ? "It " + why : why) + ". Corvan opens presets (.crvp), arpeggios (.crva) and CC maps (.crvc).");
    alert->addAction({"Ok", platform::ui::AlertActionStyle::cancel, {}});
    presentAlert(screen, alert);
}

// As the cloud folder's presets load: an undo step, the patch read, the names announced so the
// preset library takes them (or, naming none of its presets, shows no current preset).
void loadPreset(ZVCorvanViewController& screen, const std::string& path) {
    Vizer* engine = screen.engine();
    if (!engine) return;
    // Recorded before the read, since the read replaces the patch: afterwards the step would hold
    // the new patch and undo would bring back nothing.
    screen.recordPatchCheckpoint("load preset");
    std::string description, bank, name;
    if (!engine->readPreset(path, description, bank, name)) {
        // The reader has said why; the patch is as it was.
        sayCannotOpen(screen, path, "could not be read as a preset");
        return;
    }
    // A preset that carries no name takes the file's: "/tmp/SYNC LEAD.crvp" gives "SYNC LEAD". The
    // engine is told as well, so that it and the notification below agree.
    if (name.empty()) {
        name = fs::path(path).stem().string();
        engine->setCurrentPresetName(name);
    }
    // Posted only now, with the patch read and the name settled, as the observers are handed these
    // values.
    if (platform::NotificationCenter* centre = screen.notificationCenter())
        centre->post(ZVSavedStateRestoredNotification, {}, {{"description", description}, {"bank", bank}, {"name", name}});
    std::fprintf(stderr, "corvan: opened the preset '%s' from '%s' (the preset library is unchanged)\n", name.c_str(),
                 path.c_str());
}

// The panel's way of confirming a step that loses work: "Cancel" and a destructive button.
void askBeforeReplacing(const std::shared_ptr<ZVCorvanViewController>& screen, const std::string& path) {
    Vizer* engine = screen->engine();
    // With no engine or no name the question speaks of "The patch playing" instead of quoting an
    // empty name.
    const std::string current = engine ? engine->getCurrentPresetName() : std::string();
    std::fprintf(stderr, "corvan: the patch playing has changes no preset holds: asking before opening '%s'\n",
                 path.c_str());
    auto alert = std::make_shared<platform::ui::AlertController>(
        "Replace the current patch?",
        (current.empty() ? std::string("The patch playing") : "The patch '" + current + "'") +
            " has changes that no preset holds. Are you sure you want to replace it with '" + shownName(path) +
            "'? Undo brings it back.");
    // The answer comes after this function has returned. A weak pointer keeps the dialog's action
    // from holding the screen alive, and if the screen is gone by then nothing is loaded. The path
    // is captured by value for the same reason.
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    alert->addAction({"Cancel", platform::ui::AlertActionStyle::cancel, [path] {
                          std::fprintf(stderr, "corvan: kept the patch playing; '%s' not opened\n", path.c_str());
                      }});
    // The file is read only when this is chosen; if it was removed or changed while the question
    // stood, loadPreset reports the failed read.
    alert->addAction({"Replace", platform::ui::AlertActionStyle::destructive, [weak, path] {
                          if (auto shown = weak.lock()) loadPreset(*shown, path);
                      }});
    presentAlert(*screen, alert);
}

}  // namespace

// The bare name, where withArticle above gives the form for a sentence.
const char* fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Preset: return "preset";
    case FileKind::Arpeggio: return "arpeggio";
    case FileKind::CCMap: return "CC map";
    }
    return "file";
}

// Judges the file twice, by content and by suffix, and then compares. Preset text in "x.txt" opens
// as a preset; an arpeggio in "x.crvp" is refused as "is an arpeggio, not a preset".
FileExamination examineFile(const std::string& path) {
    FileExamination result;
    // A file that cannot be read is said so once, whatever its name.
    FILE* readable = platform::openRegularFile(path, kMaxCompareBytes, &result.why);
    if (!readable) return result;
    std::fclose(readable);
    // The stricter formats first: an arpeggio or a CC map would also pass for a preset.
    std::optional<FileKind> byContent;
    // The first match wins, so the order of this list matters. The reasons of the kinds that do
    // not match are dropped: failing one of these tries is no error yet.
    for (FileKind kind : {FileKind::Arpeggio, FileKind::CCMap, FileKind::Preset})
        if (std::string ignored; holdsKind(kind, path, &ignored)) {
            byContent = kind;
            break;
        }
    const std::optional<FileKind> bySuffix = kindBySuffix(path);
    // The suffix need not be known, but a known one must agree with the content.
    if (byContent && (!bySuffix || byContent == bySuffix)) {
        result.kind = byContent;
        result.why.clear();
    } else if (!bySuffix) {
        // Here the content gave no kind either, since content alone would have been enough above.
        result.why = "is no preset, arpeggio or CC map";
    } else if (byContent) {
        result.why = std::string("is ") + withArticle(*byContent) + ", not " + withArticle(*bySuffix);
    } else {
        // Asked a second time, now for its words: the loop threw them away. The kind stays empty.
        holdsKind(*bySuffix, path, &result.why);  // the reason its reader gives
    }
    return result;
}

// Compares line by line, in order, after dropping the lines that name one of four keys. This
// relies on the writer putting such a key and its value on one line: "a", "controllerTop" line,
// "b" equals "a", "b". A line break at the very end makes no difference.
bool samePatchText(const std::string& a, const std::string& b) {
    auto kept = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find("\"controllerTop\"") == std::string::npos &&
                line.find("\"controllerBottom\"") == std::string::npos &&
                line.find("\"controllerHiddenTop\"") == std::string::npos &&
                line.find("\"controllerHiddenBottom\"") == std::string::npos)
                lines.push_back(line);
        return lines;
    };
    return kept(a) == kept(b);
}

// Whatever cannot be found out counts as a change, so that the caller asks rather than replaces:
// no graph, no bundle, no readable preset file, no scratch file.
bool patchHasUnsavedChanges(Vizer& engine) {
    const std::string bank = engine.getCurrentBankName(), name = engine.getCurrentPresetName();
    Graph* graph = engine.graph();
    Bundle* bundle = engine.bundle();
    if (!graph || !bundle) return true;
    // A name that is not one file of one bank folder names no preset of the library.
    auto component = [](const std::string& part) {
        // Bank and name are joined into a path below: a '/' or ".." would lead to another folder,
        // and a NUL would cut the path short.
        return part.find('/') == std::string::npos && part.find('\0') == std::string::npos && part != "." &&
               part != "..";
    };
    if (name.empty() || !component(name) || !component(bank)) return true;
    std::string saved;
    if (!platform::readRegularFile(bundle->presetsPath(bank + "/" + name + PATCH_SUFFIX), kMaxCompareBytes, saved))
        return true;
    // The live patch goes through the preset writer and back, so that two texts of the same form
    // are compared.
    const std::string scratch = bundle->cachePath(".open-compare" + std::string(PATCH_SUFFIX));
    std::string live;
    const bool written = graph->writePreset(scratch, engine.getCurrentDescription(), bank, name) &&
                         platform::readRegularFile(scratch, kMaxCompareBytes, live);
    std::error_code ignored;
    // Removed whether or not the write worked, before the result is returned. The overload with an
    // error code does not throw, and a file that was never made is no error.
    fs::remove(scratch, ignored);
    return !written || !samePatchText(live, saved);
}

// The file is examined before the engine is looked at, so a file that cannot be opened is reported
// in either case. Past that test `file.kind` is set and may be dereferenced.
void openFileAtStart(const std::string& path, const std::shared_ptr<ZVCorvanViewController>& screen) {
    if (path.empty() || !screen) return;
    const FileExamination file = examineFile(path);
    if (!file.kind) {
        sayCannotOpen(*screen, path, file.why);
        return;
    }
    Vizer* engine = screen->engine();
    if (!engine) return;
    switch (*file.kind) {
    case FileKind::Preset:
        // Only a preset replaces the whole patch, so only here is a question asked; an arpeggio
        // relies on its undo step.
        if (patchHasUnsavedChanges(*engine))
            askBeforeReplacing(screen, path);
        else
            loadPreset(*screen, path);
        break;
    case FileKind::Arpeggio:
        // The same order as in loadPreset: the undo step, the read, then the notification.
        screen->recordPatchCheckpoint(ZVArpeggiosTableViewManager::kLoadActionName);
        engine->readArpeggio(path);
        if (platform::NotificationCenter* centre = screen->notificationCenter())
            centre->post(ZVArpeggiosTableViewManager::kSyncArpeggioNotification);
        std::fprintf(stderr, "corvan: opened the arpeggio '%s' into the current patch\n", path.c_str());
        break;
    case FileKind::CCMap:
        // No undo step: this changes the settings and not the patch. The read comes before the
        // save, which would otherwise store the old assignments.
        engine->readMapping(path);
        // The assignments live in the settings file: kept for the next start.
        if (Graph* graph = engine->graph()) graph->saveSettings();
        if (platform::NotificationCenter* centre = screen->notificationCenter()) centre->post(ZVSyncSettingsNotification);
        std::fprintf(stderr, "corvan: opened the CC map '%s' as the MIDI controller assignments\n", path.c_str());
        break;
    }
}

}  // namespace corvan
