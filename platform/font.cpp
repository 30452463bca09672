// SPDX-License-Identifier: GPL-2.0-or-later
// The console fonts of the machine: 8 x 16 glyphs for the text screen, 8 x 8 for BIOS characters in mode 13h.
//
// The tables are generated at build time from Debian's console fonts
// (fontgen), indexed by CP866 code.
#include <cstdint>

#include "platform/host.h"

namespace platform::font {

extern const uint8_t kGlyphs8x16[256][16];
extern const uint8_t kGlyphs8x8[256][8];

const uint8_t* glyph8x16(uint8_t cp866) { return kGlyphs8x16[cp866]; }
const uint8_t* glyph8x8(uint8_t cp866) { return kGlyphs8x8[cp866]; }

}  // namespace platform::font
