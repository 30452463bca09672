// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 and the wide (UTF-16) text of the Windows calls, each way (Windows only).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace support {

inline std::wstring wideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size()));
  return wide;
}

inline std::string utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  std::string utf8(size_t(WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), int(utf8.size()), nullptr, nullptr);
  return utf8;
}

}  // namespace support
