// The voice-prompt player: callers in any thread ask for a file, a thread of its own
// plays it through the shell. Requests made while a prompt plays collapse into the last.
#pragma once

#include <functional>

namespace qxrobot {

void sound_init();
void sound_play_file(const char* path);
void sound_deinit();

// Takes every request in place of the player (tests follow the prompts in order);
// an empty hook restores the player.
using SoundHook = std::function<void(const char* path)>;
void sound_set_hook(SoundHook hook);

}  // namespace qxrobot
