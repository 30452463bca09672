// SPDX-License-Identifier: GPL-2.0-or-later
// Starting a program with CreateProcessW in a folder with chosen settings and output files, and waiting for it (Windows).
#include <windows.h>
// After windows.h:
#include <psapi.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>

#include "tools/support/spawn.h"
#include "tools/support/spawn_system.h"
#include "tools/support/system.h"
#include "tools/support/wide.h"

namespace support {

namespace {

// The programs started and not yet waited for: their process handles by id.
std::mutex gStartedLock;
std::map<pid_t, HANDLE> gStarted;
volatile sig_atomic_t* gEndRequested = nullptr;

// One argument as the C runtime's parser reads it back: in double quotes when
// it holds a space, a tab or a quote (or is empty), each quote escaped, and the
// backslashes before a quote or the closing quote doubled.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The environment block: ours less the names set in the launch, then those.
// Names compare without case, as Windows has them.
std::wstring environmentOf(const Launch& launch) {
  auto sameName = [](std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
  };
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& [key, value] : launch.env) set.emplace_back(wideOf(key), wideOf(value));
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* e = strings; *e != L'\0'; e += wcslen(e) + 1) {
      const std::wstring_view entry = e;
      // Entries of the drives' folders ("=C:=C:\...") start with '='.
      const std::wstring_view name = entry.substr(0, entry.find(L'=', 1));
      bool replaced = launch.dropBorvikSettings && name.size() >= 7 && sameName(name.substr(0, 7), L"BORVIK_");
      for (const auto& [key, value] : set) replaced = replaced || sameName(name, key);
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [key, value] : set)
    if (!value.empty() || !launch.emptyValuesUnset) block.append(key + L"=" + value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

HANDLE inheritable(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
    default: return EINVAL;
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  // Ctrl-C reaches the program on the same console itself: the launcher stays
  // to report how it ended. Ctrl-Break and the console's close end the run.
  if (event == CTRL_C_EVENT) return TRUE;
  if (gEndRequested) *gEndRequested = 1;
  return FALSE;
}

}  // namespace

pid_t start(const Launch& launch, int& error) {
  std::wstring line;
  appendQuoted(line, launch.argv0.empty() ? launch.program.wstring() : wideOf(launch.argv0));
  for (const std::string& arg : launch.args) {
    line += L' ';
    appendQuoted(line, wideOf(arg));
  }
  std::wstring environment = environmentOf(launch);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::vector<HANDLE> opened;
  // The program's standard handles are ours (inheritable copies, also of a
  // windowed launcher's, which a console program would not get by itself),
  // or the files of the launch.
  startup.dwFlags = STARTF_USESTDHANDLES;
  auto ours = [&](DWORD which) {
    HANDLE copy = nullptr;
    const HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      opened.push_back(copy);
      return copy;
    }
    return HANDLE(nullptr);
  };
  auto open = [&](const fs::path& path, bool write) {
    const HANDLE h = inheritable(path, write);
    if (h != INVALID_HANDLE_VALUE) opened.push_back(h);
    return h;
  };
  startup.hStdInput = launch.nullInput ? open(L"NUL", false) : ours(STD_INPUT_HANDLE);
  startup.hStdOutput = launch.stdoutPath.empty() ? ours(STD_OUTPUT_HANDLE) : open(launch.stdoutPath, true);
  if (!launch.stderrPath.empty() && launch.stderrPath == launch.stdoutPath)
    startup.hStdError = startup.hStdOutput;
  else
    startup.hStdError = launch.stderrPath.empty() ? ours(STD_ERROR_HANDLE) : open(launch.stderrPath, true);
  // A launcher without a console of its own (started from the Start menu)
  // gives its programs none either: no console window opens.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (GetConsoleWindow() ? 0 : CREATE_NO_WINDOW);
  PROCESS_INFORMATION process{};
  const std::wstring folder = launch.folder.empty() ? std::wstring() : launch.folder.wstring();
  const BOOL started = CreateProcessW(launch.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                      environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                                      &process);
  const DWORD why = GetLastError();
  for (HANDLE h : opened) CloseHandle(h);
  if (!started) {
    error = errnoOf(why);
    return -1;
  }
  CloseHandle(process.hThread);
  const pid_t pid = pid_t(process.dwProcessId);
  std::lock_guard lock(gStartedLock);
  gStarted[pid] = process.hProcess;
  error = 0;
  return pid;
}

Ended waitFor(pid_t pid) {
  Ended ended;
  HANDLE process = nullptr;
  {
    std::lock_guard lock(gStartedLock);
    const auto found = gStarted.find(pid);
    if (found != gStarted.end()) {
      process = found->second;
      gStarted.erase(found);
    }
  }
  if (!process) {
    ended.error = ECHILD;
    return ended;
  }
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  ended.exitCode = int(code);
  // A program ended by TerminateProcess or by an exception has an NTSTATUS code.
  ended.killed = code >= 0xC0000000u;
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process, &memory, sizeof memory)) ended.peakRssKb = long(memory.PeakWorkingSetSize / 1024);
  CloseHandle(process);
  return ended;
}

void passEndRequestsOn(volatile sig_atomic_t* requested) {
  gEndRequested = requested;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

namespace spawn_system {

std::FILE* openShellPipe(const std::string& command) { return _wpopen(wideOf(command).c_str(), L"rb"); }

int closeShellPipe(std::FILE* pipe) { return _pclose(pipe); }

}  // namespace spawn_system

}  // namespace support
