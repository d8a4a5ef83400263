// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVBankArchive.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Packs a folder tree into a zip file. listFolder first gathers the whole tree into a flat list of
// ArchiveItem, then zvWriteBankArchive adds one entry per item in that order, with infoFor
// supplying its date and permissions. The loop shares an `ok` flag and a reason `why`: the first
// failure sets both, ends the loop and prevents the commit, while open zip handles are still
// closed.
struct ArchiveItem {
    std::string name;  // relative, "/" separated; folders end in "/"
    fs::path path;
    bool folder = false;
};

// Depth first, each folder's items in name order: the same archive for the same folder every time.
void listFolder(const fs::path& folder, const std::string& prefix, std::vector<ArchiveItem>& items) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // The listing is collected before sorting because a directory iterator gives no promised
    // order.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
        std::error_code kind;
        // Tested first because is_directory and is_regular_file follow links and would accept a
        // link's target.
        if (entry.is_symlink(kind)) continue;
        const std::string name = prefix + entry.path().filename().string();
        if (entry.is_directory(kind)) {
            const size_t before = items.size();
            listFolder(entry.path(), name + "/", items);
            // An unchanged count means nothing below was listed, so the folder needs its own
            // entry. With only an empty "b" inside "a", the list gets "a/b/" and no "a/".
            if (items.size() == before) items.push_back({name + "/", entry.path(), true});
        } else if (entry.is_regular_file(kind)) {
            items.push_back({name, entry.path(), false});
        }
    }
}

zip_fileinfo infoFor(const struct stat& st, bool folder) {
    zip_fileinfo info{};
    std::tm local{};
    const time_t when = st.st_mtime;
    localtime_r(&when, &local);
    info.tmz_date.tm_sec = unsigned(local.tm_sec);
    info.tmz_date.tm_min = unsigned(local.tm_min);
    info.tmz_date.tm_hour = unsigned(local.tm_hour);
    info.tmz_date.tm_mday = unsigned(local.tm_mday);
    info.tmz_date.tm_mon = unsigned(local.tm_mon);
    // minizip takes months as 0 to 11, as `tm` has them, but the year is made full here: 124
    // becomes 2024.
    info.tmz_date.tm_year = unsigned(local.tm_year + 1900);
    const uLong type = folder ? S_IFDIR : S_IFREG;
    // The upper 16 bits hold the Unix mode, the low ones the MS-DOS attributes, where 0x10 marks a
    // directory. A file with mode 0644 gives 0x81A40000, a folder with 0755 gives 0x41ED0010.
    info.external_fa = ((type | (st.st_mode & 07777)) << 16) | (folder ? 0x10 : 0);
    return info;
}

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// reason.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool zvWriteBankArchive(const std::string& archivePath, const std::string& sourceFolder, std::string* error) {
    std::vector<ArchiveItem> items;
    std::error_code ec;
    if (fs::is_directory(sourceFolder, ec)) listFolder(sourceFolder, "", items);

    // Written under a name of its own beside the archive and placed (synced) only when complete.
    platform::AtomicPath target(archivePath);
    const std::string& partial = target.tempPath();
    zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return fail(error, "cannot create " + partial);
    // Unix as the system that made the entries, so readers take the permissions from the upper bits;
    // file names are UTF-8 (general purpose flag bit 11).
    constexpr uLong kMadeByUnix = (3u << 8) | 20u;
    constexpr uLong kUtf8Names = 1u << 11;
    bool ok = true;
    std::string why;
    std::vector<char> buffer(1 << 16);
    for (const ArchiveItem& item : items) {
        struct stat st {};
        if (::stat(item.path.c_str(), &st) != 0) {
            ok = false;
            why = "cannot read " + item.path.string();
            break;
        }
        const zip_fileinfo info = infoFor(st, item.folder);
        // Folders are stored with method 0, having no data. Negative window bits make zlib write
        // raw deflate data, as zip entries need, and the final 1 enables zip64 for very large
        // files.
        if (zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    item.folder ? 0 : Z_DEFLATED, item.folder ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                    kUtf8Names, 1) != ZIP_OK) {
            ok = false;
            why = "cannot add " + item.name;
            break;
        }
        if (!item.folder) {
            std::ifstream in(item.path, std::ios::binary);
            if (!in) {
                ok = false;
                why = "cannot read " + item.path.string();
            }
            // The last read usually comes up short and sets the stream's fail state, so the byte
            // count decides what is written: 100000 bytes arrive as 65536 and then 34464.
            while (ok && in) {
                in.read(buffer.data(), std::streamsize(buffer.size()));
                const std::streamsize got = in.gcount();
                if (got > 0 && zipWriteInFileInZip(zip, buffer.data(), unsigned(got)) != ZIP_OK) {
                    ok = false;
                    why = "cannot write " + partial;
                }
            }
            if (ok && in.bad()) {
                ok = false;
                why = "cannot read " + item.path.string();
            }
        }
        // The entry is closed even after a failed read or write; testing `ok` second keeps the
        // first reason.
        if (zipCloseFileInZip(zip) != ZIP_OK && ok) {
            ok = false;
            why = "cannot write " + partial;
        }
        if (!ok) break;
    }
    // Must come before the commit, since closing writes the zip's central directory. It also runs
    // after a failure, to release the handle.
    if (zipClose(zip, nullptr) != ZIP_OK && ok) {
        ok = false;
        why = "cannot finish " + partial;
    }
    if (ok && !target.commit(&why)) {
        ok = false;
        why = "cannot move the archive to " + archivePath + " (" + why + ")";
    }
    if (!ok) return fail(error, why);  // the temporary file goes with `target`
    return true;
}
