// SPDX-License-Identifier: GPL-2.0-or-later
// The rewind, save and load policy: the rewind's target and the places of saved states.
#include "hosts/common/going_back.h"

#include <cstdlib>

#include "platform/host.h"
#include "platform/machine.h"
#include "session/settings.h"

namespace hosts::goingBack {

uint64_t rewindTarget(uint64_t nowClock) {
  const uint64_t back = kRewindStepMs * platform::kTimerInputClockHz / 1000;
  return nowClock > back ? nowClock - back : 0;
}

std::string stateFile(const std::string& program) {
  std::string folder = session::settings().stateDir;
  if (folder.empty()) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    folder = dataHome && *dataHome ? std::string(dataHome) : std::string(home ? home : ".") + "/.local/share";
    folder += "/borvik2/states";
  }
  return folder + "/" + program + ".state";
}

std::string stateStorageKey(const std::string& program) { return "borvik2.state." + program; }

}  // namespace hosts::goingBack
