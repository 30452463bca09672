// SPDX-License-Identifier: GPL-2.0-or-later
// CP866, the machine's code page: to and from UTF-8, and the Unicode code point of each byte.
//
// Its own header so that the hosts (which show the text screen) need not see
// the programs' services (pc.h); pc.h includes it for the programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::cp866 {

// Converts UTF-8 text to CP866 (characters outside CP866 become '?').
std::string fromUtf8(std::string_view utf8);
std::string toUtf8(std::string_view cp866);
// Unicode code point of a CP866 byte.
char32_t toUnicode(uint8_t byte);
// Appends a character as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace platform::cp866
