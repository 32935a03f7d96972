#include "main/odo_fw_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "main/motors_board.h"
#include "main/quovapi_binding.h"
#include "main/sound.h"
#include "platform/seams/qx_platform.h"

namespace qxrobot {

namespace {

struct OdoFwUpdate {
  OdoFwUpdateStage upd_stage = fwu_none;
  std::string fileName, markerName;
  std::vector<uint8_t> image;
  uint32_t offset = 0;
};
OdoFwUpdate fw;

// The whole file when it can be read and holds at most ODO_FW_MAX bytes.
bool readImage(const std::string& path, std::vector<uint8_t>& out) {
  int fd = ::open(platform_path(path.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(ODO_FW_MAX);
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out.size();
  }
  ::close(fd);
  return ok;
}

void release() {
  fw.image.clear();
  fw.image.shrink_to_fit();
  fw.upd_stage = fwu_none;
}

void failed() {
  sound_play_file("./sounds/odo_upd_fail.wav");
  release();
}

void sendChunk() {
  if (fw.offset >= fw.image.size()) {
    fw.upd_stage = fwu_finishing;
    return;
  }
  QuorvantixFwItem item{};
  odoFwChunk(fw.image.data(), fw.image.size(), fw.offset, item.buf);
  item.offset = fw.offset;
  if (!qxWriteFwBuffer(item)) {
    failed();
    return;
  }
  std::printf(".");
  fw.offset += ODO_FW_CHUNK;
}

void finish() {
  if (!qxStartFwUpdate()) {
    failed();
    return;
  }
  platform_shell_run(("sudo touch " + fw.markerName).c_str());
  platform_sync();
  sound_play_file("./sounds/odo_upd_success.wav");
  release();
}

}  // namespace

void odoFwChunk(const uint8_t* image, size_t size, uint32_t offset, uint8_t* out32) {
  std::memset(out32, 0xFF, ODO_FW_CHUNK);
  if (offset >= size) return;
  const size_t n = size - offset < ODO_FW_CHUNK ? size - offset : ODO_FW_CHUNK;
  std::memcpy(out32, image + offset, n);
}

void odoFwUpdateInit() {
  release();
  fw = OdoFwUpdate{};
}

void startOdoFWUpdate(const std::string& fileName, const std::string& markerName) {
  std::vector<uint8_t> image;
  if (!readImage(fileName, image)) return;
  fw.fileName = fileName;
  fw.markerName = markerName;
  fw.image.swap(image);
  fw.offset = 0;
  std::printf("Odo fw file opened: %d bytes\r\n", static_cast<int>(fw.image.size()));
  fw.upd_stage = fwu_starting;
}

bool odoFwUpdating() { return fw.upd_stage != fwu_none; }
OdoFwUpdateStage odoFwUpdateStage() { return fw.upd_stage; }

void odoFwUpdateContinue() {
  if (fw.upd_stage == fwu_none || !motorsPortOpened()) return;
  switch (fw.upd_stage) {
    case fwu_starting:
      if (!qxWriteFwAddress(ODO_FW_ADDRESS)) {
        failed();
        return;
      }
      sound_play_file("./sounds/odo_updating.wav");
      fw.upd_stage = fwu_progress;
      return;
    case fwu_progress:
      sendChunk();
      return;
    case fwu_finishing:
      finish();
      return;
    default:
      return;
  }
}

void continue_fw_updates() { odoFwUpdateContinue(); }

}  // namespace qxrobot
