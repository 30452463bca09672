// SPDX-License-Identifier: GPL-2.0-or-later
// How the page's key queue hands over a press of one of the window actions the page has (settings::kWindowActions).
#pragma once

namespace hosts::page {

// The queue's events below zero besides keys: none, the focus lost, Ctrl+Break,
// and from kFirstActionEvent down, an action's key went down, repeated or up:
// kFirstActionEvent - (4 * action + press).
inline constexpr int kNoEvent = -1;
inline constexpr int kFocusLost = -2;
inline constexpr int kCtrlBreak = -3;
inline constexpr int kFirstActionEvent = -16;
enum ActionPress { kActionDown = 0, kActionRepeat = 1, kActionUp = 2 };
constexpr int actionEvent(int action, ActionPress press) { return kFirstActionEvent - (4 * action + press); }
constexpr bool isActionEvent(int event) { return event <= kFirstActionEvent; }
constexpr int actionOfEvent(int event) { return (kFirstActionEvent - event) / 4; }
constexpr ActionPress pressOfEvent(int event) { return ActionPress((kFirstActionEvent - event) % 4); }

}  // namespace hosts::page
