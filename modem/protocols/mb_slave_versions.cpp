// Version reads: the 8-byte version record (0xFE00) and the record with identity
// (0xFE01), of the modem itself or of a device as last read.
#include <cstring>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/pi2mboard.h"

namespace {

constexpr uint8_t DEV_RQ_VERSIONS = 11;
constexpr uint8_t VERSIONS_SIZE = 8;
constexpr uint8_t VERSIONS_AND_ID_SIZE = 32;
constexpr uint8_t RECORD_MARK = 134;
constexpr uint8_t OFS_CPU_ID = 8;
constexpr uint8_t OFS_OWN_VERSION = 20;
constexpr uint8_t OFS_VERSIONS_UNREAD = 24;

// The modem program's own version and hardware type.
constexpr uint8_t OWN_MAJOR = 7;
constexpr uint8_t OWN_MINOR = 66;
constexpr uint8_t OWN_MINOR2 = 0;
constexpr uint8_t OWN_HW_TYPE = 46;
constexpr uint8_t USECASE_NORMAL = 1;
constexpr uint8_t USECASE_NEW_BEACONS = 3;

uint8_t* data() { return mb_slave_buffer() + MB_OFS_READ_DATA; }

void writeRecord(uint8_t minor, uint8_t major, uint8_t minor2, uint8_t options, uint8_t type, uint8_t usecase) {
  uint8_t* d = data();
  d[0] = minor;
  d[1] = major;
  d[2] = minor2;
  d[3] = options;
  d[4] = RECORD_MARK;
  d[5] = type;
  d[6] = usecase;
}

void writeOwnRecord() {
  writeRecord(OWN_MINOR, OWN_MAJOR, OWN_MINOR2, isInverseSystem() ? 1 : 0, OWN_HW_TYPE,
              mbSlaveState().newBeaconsAccess ? USECASE_NEW_BEACONS : USECASE_NORMAL);
}

void writeDeviceRecord(const Device& dev) {
  const DeviceVersion& v = dev.version;
  writeRecord(v.minor_version, v.major_version, v.minor2_version, v.options, v.device_type, v.usecase);
}

}  // namespace

void mb_answer_read_versions_modem(const MbRequest&) {
  mb_slave_zero_out_data(VERSIONS_SIZE);
  writeOwnRecord();
  mb_slave_answer_read_generic(VERSIONS_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_versions_device(const MbRequest& rq) {
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_VERSIONS, MB_MODE_FROM_REQUEST);
  mb_slave_zero_out_data(VERSIONS_SIZE);
  writeDeviceRecord(*rq.device);
  mb_slave_answer_read_generic(VERSIONS_SIZE, mode);
}

void mb_answer_read_versions_and_id_modem(const MbRequest&) {
  mb_slave_zero_out_data(VERSIONS_AND_ID_SIZE);
  writeOwnRecord();
  uint8_t* d = data();
  d[OFS_OWN_VERSION] = OWN_MAJOR;
  d[OFS_OWN_VERSION + 1] = OWN_MINOR;
  d[OFS_OWN_VERSION + 2] = OWN_MINOR2;
  if (mboardVersionsReady) {
    d[0] = mboardVersions.version_minor;
    d[1] = mboardVersions.version_major;
    d[2] = mboardVersions.version_minor2;
    std::memcpy(d + OFS_CPU_ID, mboardVersions.cpu_id, sizeof mboardVersions.cpu_id);
  }
  mb_slave_answer_read_generic(VERSIONS_AND_ID_SIZE, MB_MODE_BUFFERED);
}

void mb_answer_read_versions_and_id_device(const MbRequest& rq) {
  mb_slave_zero_out_data(VERSIONS_AND_ID_SIZE);
  writeDeviceRecord(*rq.device);
  uint8_t* d = data();
  rq.device->readDeviceId(d + OFS_CPU_ID);
  d[OFS_VERSIONS_UNREAD] = rq.device->getDeviceFlag(DEV_FLAG_VERSIONS_READ) ? 0 : 1;
  mb_slave_answer_read_generic(VERSIONS_AND_ID_SIZE, MB_MODE_BUFFERED);
}
