#include "main/android_ctrl.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "main/android_codec.h"
#include "main/cpu_id.h"
#include "main/lidars.h"
#include "main/localtime.h"
#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "platform/seams/qx_platform.h"
#include "platform/seams/qx_usb.h"

namespace qxrobot {

std::mutex android_lock_;

namespace {

constexpr uint16_t ACCESSORY_VENDOR = 0x18D1, ACCESSORY_PRODUCT = 0x2D01;
constexpr uint16_t NORMAL_VENDOR = 0x19D2, NORMAL_PRODUCT = 0x1352;
constexpr uint8_t EP_OUT = 0x01, EP_IN = 0x81;
constexpr unsigned BULK_TIMEOUT_MS = 100;
// The switch runs in the main loop on reconnects: a phone that never answers must not
// hold it up for ever.
constexpr unsigned CONTROL_TIMEOUT_MS = 1000;
constexpr uint32_t PASS_WAIT_US = 100500;
constexpr int FAILED_PASSES_LIMIT = 31;
constexpr double RADIO_RETRY_PERIOD = 11.0;
constexpr int ACCESSORY_OPEN_TRIES = 6;
const char* const ACCESSORY_STRINGS[6] = {"Quorvantix", "Cubbot", "Cubbot", "1.0", "https://quorvantix.example/cubbot",
                                          "1234"};

// Under android_lock_.
RobotStatus4Android robotStatus;
bool android_pi_cpu_id_accepted = false;
bool android_odo_cpu_id_accepted = false;
bool android_nimbets_status_accepted = false;
// Written under android_lock_, read without it by the motors service.
std::atomic<uint32_t> androidButtonsFlags{0};

// The handle is used by the link thread only while isConnected is set; the main thread
// touches it only after the link thread has cleared isConnected.
PlatformUsbHandle* handle = nullptr;
std::atomic<bool> isConnected{false};
std::atomic<bool> reconnedct_needed{false};
std::atomic<bool> thread_termination_required{false};
bool firstInit = true;
bool deInited = true;
unsigned releases = 0;
double nextRadioRetry = 0;
int failedPasses = 0;
std::thread linkThread;

void error(int code) { std::printf("\n%s", androidErrorText(code)); }

void clearButtons() {
  std::lock_guard<std::mutex> g(android_lock_);
  androidButtonsFlags.store(0);
}

bool tryOpenAccessory() {
  PlatformUsb& usb = platform_usb();
  for (int i = 0; i < ACCESSORY_OPEN_TRIES; i++) {
    if (i) platform_sleep_us(10);
    PlatformUsbHandle* h = usb.openDevice(ACCESSORY_VENDOR, ACCESSORY_PRODUCT);
    if (!h) continue;
    handle = h;
    usb.claimInterface(handle, 0);
    std::printf("Android: interface claimed, ready to transfer data\n");
    return true;
  }
  return false;
}

int init() {
  PlatformUsb& usb = platform_usb();
  if (firstInit) {
    if (usb.init() < 0) {
      std::printf(" ---------------- Libusb init failed \n");
      return -1;
    }
    std::printf(" ---------------- Libusb init OK \n");
    firstInit = false;
  }
  deInited = false;
  if (tryOpenAccessory()) return 1;
  handle = usb.openDevice(NORMAL_VENDOR, NORMAL_PRODUCT);
  if (!handle) {
    std::printf("Android: problem acquireing handle\n");
    return -1;
  }
  usb.claimInterface(handle, 0);
  return 0;
}

bool control(uint8_t type, uint8_t request, uint16_t index, uint8_t* data, uint16_t length) {
  int rc = platform_usb().controlTransfer(handle, type, request, 0, index, data, length, CONTROL_TIMEOUT_MS);
  if (rc < 0) error(rc);
  return rc >= 0;
}

int setupAccessory(const char* const strings[6]) {
  uint8_t version[2] = {};
  if (!control(0xC0, 51, 0, version, 2)) return -1;
  std::printf("Android: verion code device: %d\n", version[0] | (version[1] << 8));
  platform_sleep_us(1000);
  for (uint16_t i = 0; i < 6; i++) {
    uint8_t* text = reinterpret_cast<uint8_t*>(const_cast<char*>(strings[i]));
    if (!control(0x40, 52, i, text, static_cast<uint16_t>(std::strlen(strings[i]) + 1))) return -1;
  }
  std::printf("Android: accessory identification sent\n");
  if (!control(0x40, 53, 0, nullptr, 0)) return -1;
  std::printf("Android: attempted to put device into accessory mode\n");
  // The phone comes back as a new device; its normal-mode handle is of no further use.
  PlatformUsb& usb = platform_usb();
  usb.releaseInterface(handle, 0);
  usb.close(handle);
  handle = nullptr;
  return tryOpenAccessory() ? 0 : -1;
}

bool sendPacket(uint16_t id, const uint8_t* data, uint8_t n) {
  uint8_t packet[ANDROID_PACKET_MAX];
  size_t size = androidBuildPacket(id, data, n, packet, sizeof packet);
  int transferred = 0;
  return platform_usb().bulkTransfer(handle, EP_OUT, packet, static_cast<int>(size), &transferred,
                                     BULK_TIMEOUT_MS) == 0;
}

bool androidTransmitState() {
  uint8_t data[ANDROID_DATA_SIZE];
  {
    std::lock_guard<std::mutex> g(android_lock_);
    androidStateData(robotStatus, data);
  }
  return sendPacket(ANDROID_ID_STATE, data, sizeof data);
}

struct ReaderRadio {
  QuorvantixNimbet* reader = nullptr;
  NimbetRadioSettings radio;
  uint8_t streamAddress = 0;
};

ReaderRadio readRadio(QuorvantixNimbet* n) {
  ReaderRadio r;
  r.reader = n;
  if (!n) return r;
  std::lock_guard<std::mutex> g(n->lock_);
  r.radio = n->radioSettings;
  r.streamAddress = n->address;
  return r;
}

bool radioDiffers(const ReaderRadio& r) {
  return r.reader && r.radio.address != 0 && r.radio.address != r.streamAddress;
}

// Held: android_lock_. Asks both readers for their beacons' radio settings again when
// what they read disagrees with their streams or with each other.
void checkNimbetsRadio(const ReaderRadio& mainR, const ReaderRadio& otherR) {
  bool same = mainR.reader && otherR.reader && mainR.radio.address != 0 &&
              mainR.radio.address == otherR.radio.address;
  if (!(radioDiffers(mainR) || radioDiffers(otherR) || same)) return;
  double now = getCurrentTimeSec();
  if (now < nextRadioRetry) return;
  for (QuorvantixNimbet* n : {mainR.reader, otherR.reader}) {
    if (!n) continue;
    std::lock_guard<std::mutex> g(n->lock_);
    n->radio_needed = 3;
  }
  nextRadioRetry = now + RADIO_RETRY_PERIOD;
  std::printf("---- Retry nimbets radio read \r");
}

void putRadio(const ReaderRadio& r, bool& have, uint8_t out[3]) {
  have = r.reader != nullptr;
  out[0] = r.radio.address;
  out[1] = r.radio.channel;
  out[2] = r.radio.band;
}

bool androidTransmitVersions() {
  uint8_t data[ANDROID_DATA_SIZE];
  {
    std::lock_guard<std::mutex> g(android_lock_);
    QuorvantixNimbet* mainReader = nimbet_main.load();
    QuorvantixNimbet* other = mainReader == nimbet_1 ? nimbet_2 : nimbet_1;
    ReaderRadio mainR = readRadio(mainReader), otherR = readRadio(other);
    char odoId[16] = {};
    AndroidVersionsInput in;
    in.piCpuId = cpu_id_short;
    {
      std::lock_guard<std::mutex> m(motorsLock);
      if (odo_cpu_id_received) std::memcpy(odoId, odo_cpu_id_short, sizeof odoId - 1);
    }
    if (odoId[0]) in.odoCpuId = odoId;
    putRadio(mainR, in.haveMainRadio, in.mainRadio);
    putRadio(otherR, in.haveOtherRadio, in.otherRadio);
    androidVersionsData(in, data);
    checkNimbetsRadio(mainR, otherR);
  }
  return sendPacket(ANDROID_ID_VERSIONS, data, sizeof data);
}

void processAndroidReplyFrame(const AndroidReplyData& d) {
  std::lock_guard<std::mutex> g(android_lock_);
  android_pi_cpu_id_accepted = d.piCpuIdAccepted;
  android_odo_cpu_id_accepted = d.odoCpuIdAccepted;
  android_nimbets_status_accepted = d.nimbetsStatusAccepted;
  androidButtonsFlags.store(d.buttons);
}

// 39 bytes from the phone; only a read of exactly that many counts.
int readReplyBytes(uint8_t buf[ANDROID_REPLY_SIZE]) {
  int transferred = 0;
  int rc = platform_usb().bulkTransfer(handle, EP_IN, buf, static_cast<int>(ANDROID_REPLY_SIZE), &transferred,
                                       BULK_TIMEOUT_MS);
  return rc < 0 ? -1 : transferred;
}

bool androidReadReply() {
  uint8_t buf[ANDROID_REPLY_SIZE];
  int got = readReplyBytes(buf);
  if (got < 0) return false;
  AndroidReply r = androidDecodeReply(buf, static_cast<size_t>(got));
  if (r.result == AndroidReplyResult::crcFailed) {
    std::printf("Android CRC failed \r");
    readReplyBytes(buf);
    return false;
  }
  if (r.result != AndroidReplyResult::good) return false;
  if (r.hasData) processAndroidReplyFrame(r.data);
  return true;
}

bool versionsTransmitNeeded() {
  std::lock_guard<std::mutex> g(android_lock_);
  if (!android_pi_cpu_id_accepted || !android_odo_cpu_id_accepted || !android_nimbets_status_accepted) return true;
  if (!nimbetRadioChanged.exchange(false)) return false;
  android_nimbets_status_accepted = false;
  return true;
}

void failedPass() {
  if (++failedPasses < FAILED_PASSES_LIMIT) return;
  failedPasses = 0;
  isConnected.store(false);
  // A drive button held as the phone went away must not keep the robot moving.
  clearButtons();
  reconnedct_needed.store(true);
}

void android_Thread_Proc_() {
  androidConnectTry();
  while (true) {
    if (thread_termination_required.load()) {
      std::printf("Close Android thread \r");
      return;
    }
    platform_sleep_us(PASS_WAIT_US);
    androidLinkPass();
  }
}

}  // namespace

bool androidConnectTry() {
  isConnected.store(false);
  int r = init();
  if (r < 0) {
    std::printf("AFailed init libusb\n");
    return false;
  }
  if (r == 1) std::printf("Android already in accessory mode\n");
  if (r == 0 && setupAccessory(ACCESSORY_STRINGS) != 0) {
    std::printf("Error setting up accessory\n");
    deInit();
    return false;
  }
  std::printf("Android connect done, no errors\n");
  isConnected.store(true);
  return true;
}

void androidLinkPass() {
  if (!isConnected.load() || !androidTransmitState()) {
    failedPass();
    return;
  }
  if (androidReadReply())
    failedPasses = 0;
  else
    failedPass();
  // Declared lost: the main thread may release the handle from now on.
  if (!isConnected.load() || !versionsTransmitNeeded()) return;
  platform_sleep_us(PASS_WAIT_US);
  if (androidTransmitVersions()) androidReadReply();
}

void deInit() {
  std::printf("D1");
  clearButtons();
  if (deInited || !handle) {
    deInited = true;
    return;
  }
  PlatformUsb& usb = platform_usb();
  if (++releases % 3 == 0) {
    usb.resetDevice(handle);
    std::printf("Reset Android device\r");
  }
  std::printf("D2");
  usb.releaseInterface(handle, 0);
  std::printf("D3");
  usb.close(handle);
  std::printf("D4");
  handle = nullptr;
  std::printf("D5");
  deInited = true;
}

void androidConnect() {
  thread_termination_required.store(false);
  {
    std::lock_guard<std::mutex> g(android_lock_);
    robotStatus = RobotStatus4Android{};
  }
  linkThread = std::thread(android_Thread_Proc_);
}

void androidPassed1Sec() {
  if (!reconnedct_needed.exchange(false)) return;
  std::printf("--- No Android conection. Reconnecting...\r");
  deInit();
  androidConnectTry();
}

void androidUpdateTelemetry() {
  TelemetryPacket1 t;
  {
    std::lock_guard<std::mutex> m(motorsLock);
    t = telemetryPacket1;
  }
  std::lock_guard<std::mutex> g(android_lock_);
  robotStatus.vbat_mv = static_cast<uint16_t>(t.vbat_x100mv * 100);
  robotStatus.ibat_ma = static_cast<uint16_t>(t.ibat_x10ma * 10);
  robotStatus.xpos_mm = static_cast<int32_t>(t.robot_pos_x_cm) * 10;
  robotStatus.ypos_mm = static_cast<int32_t>(t.robot_pos_y_cm) * 10;
  robotStatus.left_odo_speed_mms = t.left_odo_speed_mms;
  robotStatus.right_odo_speed_mms = t.right_odo_speed_mms;
}

void androidUpdateLidars() {
  std::lock_guard<std::mutex> g(android_lock_);
  for (int i = 0; i < ANDROID_LIDARS; i++) robotStatus.lidars[i] = getLidarRes(i);
}

void androidDisconnect() {
  thread_termination_required.store(true);
  if (linkThread.joinable()) linkThread.join();
  isConnected.store(false);
  deInit();
  if (!firstInit) platform_usb().exit();
  firstInit = true;
}

uint32_t getAndroidButtonsFlags() { return androidButtonsFlags.load(); }

bool androidIsConnected() { return isConnected.load(); }
bool androidReconnectNeeded() { return reconnedct_needed.load(); }

void androidInit() {
  {
    std::lock_guard<std::mutex> g(android_lock_);
    robotStatus = RobotStatus4Android{};
    android_pi_cpu_id_accepted = android_odo_cpu_id_accepted = android_nimbets_status_accepted = false;
    androidButtonsFlags.store(0);
  }
  handle = nullptr;
  isConnected.store(false);
  reconnedct_needed.store(false);
  thread_termination_required.store(false);
  firstInit = true;
  deInited = true;
  releases = 0;
  nextRadioRetry = 0;
  failedPasses = 0;
}

}  // namespace qxrobot
