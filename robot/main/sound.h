// The voice-prompt player: callers in any thread ask for a file, a thread of its own
// plays it through the shell. Requests made while a prompt plays collapse into the last.
#pragma once

namespace qxrobot {

void sound_init();
void sound_play_file(const char* path);
void sound_deinit();

}  // namespace qxrobot
