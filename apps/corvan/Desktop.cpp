// SPDX-License-Identifier: GPL-3.0-or-later
#include "Desktop.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "ResourcesFolder.h"
#include "foundation/HomeFolder.h"
#include "foundation/UserDefaults.h"

#ifdef CORVAN_HAVE_JACK_CLIENT
#include <jack/jack.h>
#endif

// Settles what the program needs from the system around it: storage folders, resources, a running
// sound system, links handed to another program, and a window title in a one-byte charset. At
// start useDataDir() must come first, because it sets the environment variables from which the
// storage roots are then read; prepareStorageFolders() takes those roots and clears a stray file
// out of the way through moveAside(). openUrl() lets isOpenableUrl() decide before it starts
// anything. The only state kept between calls is the mutex-guarded list of started openers.
extern char** environ;

namespace corvan {

namespace fs = std::filesystem;

void useDataDir(const std::string& dataDir) {
    if (dataDir.empty()) return;
    // Made absolute here, so the folders stay the same ones if the working directory changes
    // later.
    const fs::path root = fs::absolute(dataDir);
    ::setenv("CORVAN_DATA_DIR", (root / "app/").c_str(), 1);
    ::setenv("CORVAN_SHARED_DIR", (root / "shared/").c_str(), 1);
    ::setenv("CORVAN_CACHE_DIR", (root / "caches/").c_str(), 1);
    platform::UserDefaults::setRootDirectory((root / "config").string());
}

std::string moveAside(const std::string& path) {
    std::string target = path + ".corrupt";
    std::error_code ec;
    // symlink_status() looks at the name itself, so a dangling link called "x.corrupt" counts as
    // taken. With "x.corrupt" and "x.corrupt-2" present, the loop ends on "x.corrupt-3".
    for (int n = 2; fs::symlink_status(target, ec).type() != fs::file_type::not_found && n < 1000; ++n)
        target = path + ".corrupt-" + std::to_string(n);
    fs::rename(path, target, ec);
    // A successful rename clears `ec`, so whatever the search above left in it does not matter
    // here.
    return ec ? std::string() : target;
}

bool prepareStorageFolders(const platform::StorageRoots& roots, const std::string& config, std::string* why) {
    const std::vector<std::string> folders = {roots.appDocuments, roots.sharedDocuments, roots.caches, config};
    // Works on a copy of each path, because the trailing slashes must go: moveAside("/d/app/")
    // would aim at "/d/app/.corrupt", a name inside the very thing to be moved. A lone "/" is
    // kept.
    for (std::string folder : folders) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty()) {
            *why = platform::kNoHomeFolder;
            return false;
        }
        std::error_code ec;
        // Follows links, so a link to a folder passes as a folder and stays where it is.
        const fs::file_status status = fs::status(folder, ec);
        if (fs::exists(status) && !fs::is_directory(status)) {
            const std::string moved = moveAside(folder);
            if (moved.empty()) {
                *why = "'" + folder + "' is no folder and cannot be moved aside";
                return false;
            }
            std::fprintf(stderr, "corvan: '%s' was no folder; moved aside to '%s', starting with defaults\n",
                         folder.c_str(), moved.c_str());
        }
        fs::create_directories(folder, ec);
        // This test decides, not the result of create_directories(). On failure the folders
        // earlier in the list stay made.
        if (!fs::is_directory(folder, ec)) {
            *why = "cannot make the folder '" + folder + "'";
            return false;
        }
    }
    return true;
}

std::string findResources(const std::string& executable) {
    // The environment's folder, else the one found from the program's own place (the runtime
    // default of the storage roots), first.
    return corvan::findResourcesFolder(platform::defaultStorageRoots().resources, corvan::runningProgram(executable),
                                       "CorvanStandalone.xml");
}

SoundDeviceStandalone::Api defaultAudioApi() {
#ifdef CORVAN_HAVE_JACK_CLIENT
    {
        // A missing server is the common case: libjack's complaint about it goes where the
        // program sends libjack's messages (the log's traces), not to stderr.
        jack_status_t status;
        // JackNoStartServer keeps the probe from launching a server: only one already running
        // counts. The probe client is closed at once, as nothing but the answer is wanted.
        jack_client_t* probe =
            jack_client_open("corvan-probe", static_cast<jack_options_t>(JackNoStartServer), &status);
        if (probe) {
            jack_client_close(probe);
            return SoundDeviceStandalone::Api::Jack;
        }
    }
#endif
    // A server named in the environment is taken at its word; no connection is tried.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return SoundDeviceStandalone::Api::Pulse;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st;
        // Only a socket counts, not a plain file left under that name.
        if (::stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return SoundDeviceStandalone::Api::Pulse;
    }
    return SoundDeviceStandalone::Api::Alsa;
}

bool isOpenableUrl(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (rest.rfind("//", 0) != 0 || rest.size() <= 2) return false;
    } else if (scheme == "mailto") {
        if (rest.empty()) return false;
    } else if (scheme == "file") {
        // Only what the program offers to other programs: a recording (an existing WAV file), a
        // page of its manuals (an existing HTML file) or the folder of a shared file.
        if (rest.rfind("///", 0) != 0) return false;
        std::string path;
        for (size_t i = 2; i < rest.size(); ++i) {
            if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
                path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                path += rest[i];
            }
        }
        const size_t dot = path.rfind('.');
        std::string extension = dot == std::string::npos ? "" : path.substr(dot);
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        struct stat st;
        // A decoded "%00" would end the C string early: for "/tmp/x%00.wav" stat() would look at
        // "/tmp/x" while the extension still read ".wav".
        if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && (extension == ".wav" || extension == ".html")))
            return false;
    } else {
        return false;
    }
    // Control characters and spaces have no place in a link (a newline could start a second one).
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

namespace {
std::mutex openersMutex;
std::vector<pid_t> openers;  // started, not yet reaped

void reapOpenersLocked() {
    // WNOHANG keeps this from waiting. Zero means still running; a process id (ended, now reaped)
    // or -1 (no such child left) takes the entry off the list. The caller must hold openersMutex.
    openers.erase(std::remove_if(openers.begin(), openers.end(),
                                 [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                  openers.end());
}
}  // namespace

bool openUrl(const std::string& url, std::string* why, const char* opener) {
    if (!isOpenableUrl(url)) {
        if (why) *why = "not an http, https or mailto link, nor a WAV or HTML file or a folder";
        return false;
    }
    std::string program = opener;
    // argv wants writable strings, hence the copy of the opener's name; the closing nullptr ends
    // the list.
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, opener, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (why) *why = std::string("cannot start ") + opener;
        return false;
    }
    std::lock_guard<std::mutex> hold(openersMutex);
    // Openers that ended are collected at the next successful start, so a finished one stays a
    // zombie until then. True means the opener was started, not that it showed the link.
    reapOpenersLocked();
    openers.push_back(pid);
    return true;
}

std::string latin1Title(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
        // character, such as a stray continuation byte.
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = length > 0 && i + length <= utf8.size();
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        // `valid` is already false when the sequence would run past the end, so this never reads
        // beyond the string. For C3 A9 the code goes from 3 to (3 << 6) | 0x29 = 0xE9, which is
        // put out as that single byte.
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms and surrogates are no characters either.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by length: C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach, so it is refused.
        if (valid && (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) valid = false;
        if (!valid) {
            out += '?';
            // Steps one byte only, so a good character right after a broken lead byte is still
            // read.
            ++i;
            continue;
        }
        i += length;
        if (code < 0x100)
            out += static_cast<char>(code);
        else if ((code >= 0x2010 && code <= 0x2015) || code == 0x2212)
            out += '-';
        else if (code >= 0x2018 && code <= 0x201B)
            out += '\'';
        else if (code >= 0x201C && code <= 0x201F)
            out += '"';
        else if (code == 0x2026)
            out += "...";
        else
            out += '?';
    }
    return out;
}

}  // namespace corvan
