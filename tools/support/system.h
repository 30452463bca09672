// SPDX-License-Identifier: GPL-2.0-or-later
// What differs between the systems the tools run on: the program's own file, access checks, the environment, the user's folders.
//
// One implementation a system: system.cpp (POSIX) and system_windows.cpp.
// Text is UTF-8 on both; the Windows one speaks the wide calls at its edges.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace support {

namespace fs = std::filesystem;

// The running program's own file (argv0 where the system cannot say).
fs::path ownProgram(const char* argv0);

// Whether the file can be run, read, or written (a folder: files made in it);
// false with errno set when not.
bool canRun(const fs::path& path);
bool canRead(const fs::path& path);
bool canWrite(const fs::path& path);

// Sets NAME in this program's environment; an unset NAME is gone from it.
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

// The user's folders where the system names them itself: on Windows the Known
// Folders (the roaming application data for settings, Saved Games for what a
// player keeps, the local application data for the state of the window, the
// Pictures folder); none on POSIX, whose XDG folders the launcher reads.
enum class UserFolder { kConfig, kData, kState, kPictures };
std::optional<fs::path> knownFolder(UserFolder folder);

// The folder of temporary files: $TMPDIR, else /tmp; on Windows the user's temporary folder.
fs::path tempFolder();

// Makes a new empty file in the folder whose name starts with stem and that no
// one else made (mkstemp); empty, with error set to the errno, on a failure.
fs::path newPrivateFile(const fs::path& folder, const std::string& stem, int& error);
// This process's id, and whether a process of that id has ended (it is not
// there any more), for the temporary files a killed process left behind.
long processId();
bool processEnded(long pid);
// Gives a file made by newPrivateFile the permissions of any new file (the umask's).
void giveUsualPermissions(const fs::path& path);
// The same for a folder (mkdtemp).
fs::path newPrivateFolder(const fs::path& folder, const std::string& stem, int& error);

// A program on PATH by its name (without the system's program extension); empty when there is none.
fs::path findOnPath(const std::string& name);

}  // namespace support
