// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bank archive: one zip file holding a preset bank's folder. Every file under the folder (hidden
// ones included, such as the bank's order file) is an entry named by its path relative to the folder,
// deflated at zlib's default level; every empty folder is an entry of its path and "/". Entries keep
// the item's modification time (MS-DOS, local time) and POSIX permissions. Symbolic links are not
// followed: a bank holds files, and a link could reach anything on the machine. The archive is
// written beside its final name and renamed into place, so a failure leaves no half archive.

#include <string>

// False (with the reason) when the archive cannot be written; a folder that is empty or missing
// gives a valid archive without entries.
bool zvWriteBankArchive(const std::string& archivePath, const std::string& sourceFolder, std::string* error = nullptr);
