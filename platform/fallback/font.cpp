// Stand-in for the console fonts in a tree without them: every glyph is blank.
#include "platform/host.h"

namespace platform::font {
namespace {
const uint8_t kBlank[16] = {};
}

__attribute__((weak)) const uint8_t* glyph8x16(uint8_t) { return kBlank; }
__attribute__((weak)) const uint8_t* glyph8x8(uint8_t) { return kBlank; }

}  // namespace platform::font
