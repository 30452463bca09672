// Test support: input scripts that take the game to its rooms, its prompt and its ending.
#pragma once

#include <string>

#include "run.h"

namespace robust {

// Space at the greeting; Enter in the start menu and the sound menu (sound on).
inline const std::string kThroughMenus = "500 space\n15000 enter\n16000 enter\n";

// Through the menus into room 1, where the hero stands in both patrols until he
// is beaten; the answer tapped every half second from before the prompt on
// (the room takes the early taps and does nothing with them); no answer when empty.
std::string beatenScript(const std::string& answer = "n");
// Through the menus, then Right taps a frame apart that walk the hero through
// the ring of rooms, room 1 to 7 and on.
std::string walkScript();
// A walk that beats all fourteen enemies and reaches the ending under the given
// settings (only the time of day moves the planned key times). Worked out by
// probe runs of the game in the asset set; kept in a file in the temporary
// folder, named by a hash of the game binary, the asset set and the settings.
std::string winningScript(const Env& env = {});

}  // namespace robust
