/*
 * Passes prompts to a player thread through a single command slot guarded by sound_lock.
 * sound_play_file overwrites the slot and raises sound_needed; the thread looks every 20 ms, takes
 * a copy and runs it. sound_init starts the thread and sound_deinit joins it.
 */
#include "main/sound.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/seams/qx_platform.h"

namespace qxrobot {

namespace {

constexpr size_t SOUND_CMD_SIZE = 256;

char sound_cmd[SOUND_CMD_SIZE];
bool sound_needed = false;
std::atomic<bool> sound_terminate_required{false};
std::mutex sound_lock;
std::thread sound_thread;
SoundHook sound_hook;

void sound_Thread_() {
  char sound_cmd_copy[SOUND_CMD_SIZE];
  while (!sound_terminate_required.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool play = false;
    {
      std::lock_guard<std::mutex> guard(sound_lock);
      if (sound_needed) {
        // Cleared before playing, so a request that arrives during playback is kept for the next
        // pass.
        sound_needed = false;
        std::memcpy(sound_cmd_copy, sound_cmd, SOUND_CMD_SIZE);
        sound_cmd_copy[SOUND_CMD_SIZE - 1] = '\0';
        play = true;
      }
    }
    // Runs outside the lock, so callers need not wait for the shell command.
    if (play) platform_shell_run(sound_cmd_copy);
  }
}

}  // namespace

void sound_init() {
  {
    std::lock_guard<std::mutex> guard(sound_lock);
    sound_needed = false;
  }
  sound_terminate_required.store(false);
  sound_thread = std::thread(sound_Thread_);
}

void sound_play_file(const char* path) {
  std::lock_guard<std::mutex> guard(sound_lock);
  // The hook runs with sound_lock held; it must not call back into this player, as std::mutex is
  // not recursive.
  if (sound_hook) {
    sound_hook(path);
    return;
  }
  std::snprintf(sound_cmd, sizeof sound_cmd, "aplay %s", path);
  sound_needed = true;
}

void sound_set_hook(SoundHook hook) {
  std::lock_guard<std::mutex> guard(sound_lock);
  sound_hook = std::move(hook);
}

void sound_deinit() {
  sound_terminate_required.store(true);
  if (sound_thread.joinable()) sound_thread.join();
}

}  // namespace qxrobot
