// The host's misc commands (0xB007), uploads (0xFA00, 0xFA01, 0xFB00), raw settings
// writes (0xFA10), the multi-update command (0xFA20) and file-line writes (0xF0xx), to
// the modem or a listed device, with the guards put in place when the input asks so the
// handlers behind them are reached. An upload runs on across inputs, so sequences of
// blocks and starts get explored. Input: [address pick][code pick][mode][option]
// [flags][data...]. Checked: at most one answer, within 255 bytes with a good CRC; a
// refused write leaves the settings as they were; the buffered misc data and file line
// stay within their fields; the program ends only after an acknowledgement; nothing but
// the temporary file and accepted names ever appears in "/boot/", and no temporary file
// outlives an upload.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host_board.h"
#include "fw_update/fw_update.h"
#include "main/files_ext_rw.h"
#include "main/orbinode_main.h"
#include "protocols/mb_slave.h"
#include "protocols/radio_guards.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "utils/gen_utils.h"

namespace {

using fuzzscratch::require;

qxsim::SimMotherboard* board = nullptr;
std::string bootDir;
constexpr uint8_t kAddresses[] = {255, 0x21, 0x00};
constexpr uint16_t kCodes[] = {0xB007, 0xFA00, 0xFA01, 0xFB00, 0xFA10, 0xFA20, 0xF000, 0xF001, 0xF003};
constexpr uint8_t FLAG_GUARD = 0x01;
constexpr uint8_t FLAG_START_GUARD_MODEM = 0x02;
constexpr uint8_t FLAG_UPLOAD_BIT = 0x04;

// The files of one folder, and the folder once empty.
void removeTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  ::rmdir(dir.c_str());
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  board = fuzzhost::startBoard("qx_fuzz_host_misc");
  const std::string root = fuzzscratch::folder() + "/root";
  ::mkdir(root.c_str(), 0755);
  bootDir = root + "/boot";
  ::mkdir(bootDir.c_str(), 0755);
  platform_set_root(root);
  static std::string rootKept = root;
  // The map erase and the system switch leave their files in the scratch folder too.
  std::atexit([] {
    removeTree(bootDir);
    removeTree(rootKept);
    removeTree(fuzzscratch::folder());
  });
  uint8_t id[DEVICE_ID_SIZE] = {0x21, 2, 3};
  router.addDevice(0x21, amActiveVisible, id);
}

std::vector<uint8_t> frame(const uint8_t* data, size_t size) {
  const uint8_t address = kAddresses[data[0] % sizeof kAddresses];
  const uint16_t code = kCodes[data[1] % (sizeof kCodes / sizeof kCodes[0])];
  const uint8_t flags = data[4];
  const size_t n = size - 5 > 200 ? 200 : size - 5;
  std::vector<uint8_t> body(data + 5, data + 5 + n);
  if ((flags & FLAG_GUARD) && body.size() >= 4) {
    const uint8_t* g = code == 0xB007 ? RADIO_GUARD_MISC
                       : (flags & FLAG_START_GUARD_MODEM) ? RADIO_GUARD_FLASH_START_MODEM
                                                           : RADIO_GUARD_FLASH_START;
    if (code == 0xB007 || code == 0xFB00) std::memcpy(body.data(), g, 4);
    if (code == 0xB007 && body.size() >= 6) body[5] = static_cast<uint8_t>(255 - body[4]);
  }
  if ((flags & FLAG_UPLOAD_BIT) && body.size() >= 4 && (code == 0xFA00 || code == 0xFA01)) body[3] |= 0x80;
  std::vector<uint8_t> rq = {address, 16, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8),
                             data[2], data[3], static_cast<uint8_t>(body.size())};
  rq.insert(rq.end(), body.begin(), body.end());
  rq.resize(rq.size() + 2);
  set_crc16(rq.data(), static_cast<uint8_t>(rq.size() - 2));
  return rq;
}

// Every file in "/boot/" is the upload's temporary file (only while an upload runs)
// or carries a name the upload accepts.
void checkBoot() {
  DIR* d = opendir(bootDir.c_str());
  require(d != nullptr);
  const std::string temp = std::string(FW_UPLOAD_TEMP_PATH).substr(6);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name == temp) {
      require(fw_update_self_running());
      continue;
    }
    require(fw_upload_name_acceptable(name.c_str()));
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 5) return 0;
  const std::vector<uint8_t> rq = frame(data, size);
  mb_slave_init();
  router_dev_com_init();
  files_ext_rw_reset();
  board->clearCaptures();
  const tsaveable_data_cflash before = saveable_data_cflash;
  bool ended = false;
  try {
    process_modbus_request(MBRQ_USB, rq.data(), static_cast<uint8_t>(rq.size()));
  } catch (const fuzzhost::Ended&) {
    ended = true;
  }
  soft_exit_code = 0;
  if (!router.findDevice(0x21)) {
    uint8_t id[DEVICE_ID_SIZE] = {0x21, 2, 3};
    router.addDevice(0x21, amActiveVisible, id);
  }

  const std::vector<qxsim::SimHostDelivery>& out = board->hostDeliveries();
  const bool refused = fuzzhost::checkAnswers(out, rq[0]);
  if (ended) require(out.size() == 1 && !refused);
  if (refused) require(std::memcmp(&before, &saveable_data_cflash, sizeof before) == 0);
  const tgeneral_devices_buffered_rw_data& b = general_devices_buffered_rw_data;
  require(b.w_misc_data_size <= BUF_MISC_DATA);
  require(b.deviceFileItem.line_size <= BUF_FILE_LINE);
  checkBoot();
  return 0;
}
