#include "main/flash_updates.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/cpu_id.h"
#include "main/odo_fw_update.h"
#include "main/sound.h"
#include "platform/seams/qx_platform.h"
#include "soft_functions/durable_file.h"

namespace qxrobot {

namespace {

const char* const DRIVE = "/media/qx_flash";
const char* const SELF_VERSION_FILE = "./self_version";
constexpr uint32_t MARKER_PAUSE_US = 4000000;

std::string marker(const char* kind) { return std::string(DRIVE) + "/" + kind + cpu_id_short; }

bool exists(const std::string& systemPath) {
  struct stat st;
  return stat(platform_path(systemPath.c_str()).c_str(), &st) == 0;
}

bool firmwareName(const char* name) { return std::strstr(name, ".bin") && std::strstr(name, "cubbot_odo"); }

// The drive is mounted when its folder lies on another device than its parent.
bool driveConnected() {
  struct stat drive, parent;
  const std::string path = platform_path(DRIVE);
  if (stat(path.c_str(), &drive) != 0 || stat((path + "/..").c_str(), &parent) != 0) return false;
  return drive.st_dev != parent.st_dev;
}

bool readSavedVersion(VersionStruc* v) {
  std::ifstream in(SELF_VERSION_FILE, std::ios::binary);
  if (!in) return false;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() != sizeof *v) return false;
  std::memcpy(v, data.data(), sizeof *v);
  return true;
}

bool sameVersion(const VersionStruc& a, const VersionStruc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void announceAndWait(const char* prompt) {
  sound_play_file(prompt);
  platform_sleep_us(MARKER_PAUSE_US);
}

}  // namespace

void copy_pi_files_back() {
  platform_shell_run("sudo cp ./qx_robot /media/qx_flash/");
  platform_shell_run("sudo cp /usr/local/lib/libquovapi.so /media/qx_flash/");
  platform_sync();
}

bool copy_odo_update() {
  const std::string drivePath = platform_path(DRIVE);
  DIR* dir = opendir(drivePath.c_str());
  if (!dir) return false;
  const std::string odoMarker = marker("odo_updated_by_");
  if (exists(odoMarker)) {
    closedir(dir);
    std::printf("Cubbot odo firmware was already updated \r");
    announceAndWait("./sounds/The_Odo_board_has_the_latest_software_already.wav");
    return true;
  }
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (!firmwareName(e->d_name)) continue;
    const std::string full = std::string(DRIVE) + "/" + e->d_name;
    if (drivePath.size() + 1 + std::strlen(e->d_name) >= PATH_MAX) continue;  // no path can name it
    std::printf("Cubbot odo firmware found: %s\r\n", full.c_str());
    startOdoFWUpdate(full, odoMarker);
    found = true;
  }
  closedir(dir);
  return found;
}

void check_pi_update(bool odoFilesFound) {
  const bool connected = driveConnected();
  std::printf("DDDDDDDDDDDDDDDDDDDDDD: %d \r\n", connected ? 1 : 0);
  VersionStruc saved{};
  const bool haveSaved = readSavedVersion(&saved);
  const std::string piMarker = marker("pi_updated_by_");
  if (exists(piMarker)) {
    std::printf("Cubbot pi firmware was already updated \r");
    if (!connected) return;
    copy_pi_files_back();
    announceAndWait("./sounds/The_main_computer_board_has_the_latest_software_already.wav");
    return;
  }
  if (haveSaved && sameVersion(saved, ROBOT_OWN_VERSION)) {
    if (odoFilesFound) copy_pi_files_back();
    return;
  }
  if (!durable_file_write(SELF_VERSION_FILE, reinterpret_cast<const uint8_t*>(&ROBOT_OWN_VERSION),
                          sizeof ROBOT_OWN_VERSION))
    std::printf("Self version save failed \r");
  platform_sync();
  if (!haveSaved) return;
  platform_shell_run(("sudo touch " + piMarker).c_str());
  copy_pi_files_back();
  sound_play_file("./sounds/Main_computer_updated.wav");
}

void copy_updates() {
  platform_shell_run("sudo cp /media/qx_flash/*.wav ./sounds");
  check_pi_update(copy_odo_update());
}

}  // namespace qxrobot
