// SPDX-License-Identifier: GPL-2.0-or-later
// States for tests: a text closed as a saved state is (its key count and hash worked out here, not by the machine).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// FNV-1a 64 of the bytes.
uint64_t fnv1a64(std::string_view bytes);
// The text with a state's closing line added: "# closed <keys> <hash>", the
// keys counted as the lines that hold an event (neither empty nor a comment).
std::string closedState(std::string_view text);
// A state's text without its closing line (the text as it was before it was closed).
std::string openedState(std::string_view state);

}  // namespace testing_support
