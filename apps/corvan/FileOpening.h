// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `corvan FILE`: what kind of file it is, and opening it in the running program once the panel is
// up, the way the program's own screens load such a file.
//
//   a preset (.crvp)   becomes the current patch as a preset chosen in the presets panel does (an
//                      undo step "load preset"); the preset library is not touched. When the patch
//                      playing holds changes no preset of the library holds, a dialog asks first.
//   an arpeggio (.crva) goes into the current patch as the arpeggiator menu's list loads one.
//   a CC map (.crvc)   becomes the MIDI controller assignments as the settings' share page loads
//                      one, and is kept in the settings file.
//
// A name without one of these suffixes (in any case) is taken by its content. A file that is
// missing, unreadable or of none of these kinds is said on stderr and in a dialog; the program
// runs on as it started.

#include <memory>
#include <optional>
#include <string>

class Vizer;
class ZVCorvanViewController;

namespace corvan {

enum class FileKind { Preset, Arpeggio, CCMap };

// "preset", "arpeggio", "CC map".
const char* fileKindName(FileKind kind);

struct FileExamination {
    std::optional<FileKind> kind;  // none: the file cannot be opened
    std::string why;               // then why, as words that follow the file's name
};

// The kind the name's suffix gives, checked against the content; by the content alone for any
// other name. Reads the file only.
FileExamination examineFile(const std::string& path);

// Whether two texts of the preset writer hold the same patch: equal but for the lines of the
// controller strips' arrangement, which a preset may or may not carry over (a preference).
bool samePatchText(const std::string& a, const std::string& b);

// Whether the patch playing holds changes that no preset of the library holds: it names no
// preset, its preset's file is missing, or that file's patch differs from the patch as the
// writer writes it now. Writes a scratch file in the caches folder, nothing else.
bool patchHasUnsavedChanges(Vizer& engine);

// Opens `path` in the program of `screen`, whose panel is up; what it did or why not goes to
// stderr (and to a dialog when the file cannot be opened). Returns at once: a question, when one
// is asked, is answered later on the main queue.
void openFileAtStart(const std::string& path, const std::shared_ptr<ZVCorvanViewController>& screen);

}  // namespace corvan
