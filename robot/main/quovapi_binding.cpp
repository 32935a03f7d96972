#include "main/quovapi_binding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "main/quovapi.h"

namespace qxrobot {

const char* const QUOVAPI_LIBRARY = "libquovapi.so";

namespace {

using QuovapiFn_ADDR = bool (*)(uint8_t, uint8_t*);
using QuovapiFn_BUF = bool (*)(uint8_t*);
using QuovapiFn_NAME = bool (*)(const char*);
using QuovapiFn_VOID = bool (*)();

void* qxLibrary = nullptr;
#define QX_POINTER(name, kind) QuovapiFn_##kind p_##name = nullptr;
QUOVAPI_FUNCTIONS(QX_POINTER)
#undef QX_POINTER

void unbindAll() {
#define QX_UNBIND(name, kind) p_##name = nullptr;
  QUOVAPI_FUNCTIONS(QX_UNBIND)
#undef QX_UNBIND
}

// One library buffer: packed little-endian, large enough for anything the library
// writes back (the settings read writes 34 bytes).
class Packed {
 public:
  uint8_t* data() { return b_; }
  Packed& u8(uint8_t v) {
    if (at_ < sizeof b_) b_[at_++] = v;
    return *this;
  }
  Packed& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Packed& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Packed& bytes(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) u8(p[i]);
    return *this;
  }
  uint8_t get8(size_t i) const { return b_[i]; }
  uint16_t get16(size_t i) const { return static_cast<uint16_t>(b_[i] | b_[i + 1] << 8); }
  uint32_t get32(size_t i) const { return get16(i) | static_cast<uint32_t>(get16(i + 2)) << 16; }

 private:
  uint8_t b_[QUOVAPI_BUFFER_SIZE] = {};
  size_t at_ = 0;
};

bool call(QuovapiFn_ADDR fn, uint8_t address, Packed& b) { return fn && fn(address, b.data()); }
bool call(QuovapiFn_BUF fn, Packed& b) { return fn && fn(b.data()); }
bool call(QuovapiFn_VOID fn) { return fn && fn(); }

// The calls that hand over one byte, and those that take back a whole pass-through record.
bool callByte(QuovapiFn_BUF fn, uint8_t v) {
  Packed b;
  return call(fn, b.u8(v));
}
bool callAddress(QuovapiFn_ADDR fn, uint8_t address) {
  Packed b;
  return call(fn, address, b);
}
bool takeData(bool ok, const Packed& b, QuorvantixData* out) {
  if (ok && out)
    for (size_t i = 0; i < sizeof out->data; i++) out->data[i] = b.get8(i);
  return ok;
}
bool readData(QuovapiFn_BUF fn, QuorvantixData* out) {
  Packed b;
  return takeData(call(fn, b), b, out);
}

Packed& position(Packed& b, const QuorvantixRobotPosition& p) {
  b.u32(static_cast<uint32_t>(p.x_mm)).u32(static_cast<uint32_t>(p.y_mm)).u32(static_cast<uint32_t>(p.z_mm));
  return b.u16(p.angle).bytes(p.reserved, sizeof p.reserved);
}

Packed& params(Packed& b, int16_t p1, int16_t p2, int16_t p3) {
  return b.u16(static_cast<uint16_t>(p1)).u16(static_cast<uint16_t>(p2)).u16(static_cast<uint16_t>(p3));
}

}  // namespace

bool quorvantixAPILoad() { return quorvantixAPILoadFrom(QUOVAPI_LIBRARY); }

bool quorvantixAPILoadFrom(const char* file) {
  quorvantixAPIFree();
  qxLibrary = dlopen(file, RTLD_LAZY);
  if (!qxLibrary) return false;
  // A function pointer from dlsym's object pointer: the loader's own contract.
#define QX_BIND(name, kind) p_##name = reinterpret_cast<QuovapiFn_##kind>(dlsym(qxLibrary, #name));
  QUOVAPI_FUNCTIONS(QX_BIND)
#undef QX_BIND
  return true;
}

void quorvantixAPIFree() {
  unbindAll();
  if (qxLibrary) dlclose(qxLibrary);
  qxLibrary = nullptr;
}

bool quorvantixAPILoaded() { return qxLibrary != nullptr; }

bool qxAPIVersion(uint32_t* version) {
  Packed b;
  if (!call(p_qx_api_version, b)) return false;
  if (version) *version = b.get32(0);
  return true;
}

bool qxOpenPortByName(const char* path) {
  char name[256] = {};
  if (path) std::strncpy(name, path, QUOVAPI_PORT_NAME_MAX);
  return p_qx_open_port_by_name && p_qx_open_port_by_name(name);
}

void qxClosePort() { (void)call(p_qx_close_port); }

bool qxGetVersionAndId(uint8_t address, QuorvantixDeviceVersion* v) {
  Packed b;
  if (!call(p_qx_get_device_version_and_id, address, b)) return false;
  if (v) *v = QuorvantixDeviceVersion{b.get8(0), b.get8(1), b.get8(2), b.get8(3), b.get8(4), b.get32(5)};
  return true;
}

bool qxSetMotorsControl(uint8_t address, const QuorvantixMotorsSettings& s) {
  Packed b;
  return call(p_qx_set_robot_motors_control, address, b.u8(s.mode).u8(s.moveType).u8(s.levelPercents));
}

bool qxSetMotorsControl2(uint8_t address, const QuorvantixMotorsSettings2& s) {
  Packed b;
  b.u8(s.mode).u8(s.moveType).u8(s.levelPercents);
  params(b, s.param1, s.param2, s.param3).bytes(s.reserved, sizeof s.reserved);
  return call(p_qx_set_robot_motors_control2, address, b);
}

bool qxSetRobotProgramItem2(uint8_t address, const QuorvantixRobotProgramItem2& i) {
  Packed b;
  params(b.u8(i.itemIndex).u8(i.totalItemsNum).u8(i.opCode), i.param1, i.param2, i.param3);
  b.u8(i.b10).u8(i.b11).u8(i.b12).u8(i.b13).u8(i.b14).u8(i.b15);
  return call(p_qx_set_robot_program_item2, address, b);
}

bool qxSetRobotCommand(uint8_t address, const QuorvantixRobotCommand& c) {
  Packed b;
  return call(p_qx_set_robot_command, address, params(b.u8(c.commandId), c.param1, c.param2, c.param3));
}

bool qxSetRobotPosition(uint8_t address, const QuorvantixRobotPosition& p) {
  Packed b;
  return call(p_qx_set_robot_position, address, position(b, p));
}

bool qxGetRobotTelemetry(uint8_t address, QuorvantixRobotTelemetry* t) {
  Packed b;
  if (!call(p_qx_get_robot_telemetry, address, b)) return false;
  if (t) std::memcpy(t->data, b.data(), sizeof t->data);
  return true;
}

bool qxGetRobotSettings(uint8_t address, QuorvantixRobotSettings* s) {
  if (!s) return false;
  Packed b;
  if (!call(p_qx_get_robot_settings, address, b.u8(s->page))) return false;
  std::memcpy(s->data, b.data() + 2, sizeof s->data);
  return true;
}

bool qxSetRobotSettings(uint8_t address, const QuorvantixRobotSettings& s) {
  Packed b;
  b.u8(s.page).u8(sizeof s.data).bytes(s.data, sizeof s.data);
  return call(p_qx_set_robot_settings, address, b);
}

bool qxWriteFwAddress(uint32_t address) {
  Packed b;
  return call(p_qx_write_fw_address, b.u32(address));
}

bool qxWriteFwBuffer(const QuorvantixFwItem& item) {
  Packed b;
  return call(p_qx_write_fw_buffer, b.bytes(item.buf, sizeof item.buf).u32(item.offset));
}

bool qxStartFwUpdate() { return call(p_qx_write_fw_start_update); }

bool qxRobotQ7GetLidars(QuorvantixRobotQ7Lidars* lidars) {
  Packed b;
  if (!call(p_qx_robotq7_get_lidars, b)) return false;
  if (!lidars) return true;
  for (size_t i = 0; i < 12; i++) {
    uint16_t word = b.get16(2 * i);
    lidars->lidars[i] = RobotQ7LidarState{static_cast<uint16_t>(word & 0x0FFF), static_cast<uint8_t>(word >> 12)};
  }
  lidars->timestamp_ms = b.get32(28);
  std::memcpy(lidars->reserved, b.data() + 32, sizeof lidars->reserved);
  return true;
}

bool qxOpenPort() { return call(p_qx_open_port); }
bool qxGetDevicesList(QuorvantixData* list) { return readData(p_qx_get_devices_list, list); }
bool qxWakeDevice(uint8_t address) { return callAddress(p_qx_wake_device, address); }
bool qxSendToSleepDevice(uint8_t address) { return callAddress(p_qx_send_to_sleep_device, address); }

bool qxGetBeaconTelemetry(uint8_t address, QuorvantixData* telemetry) {
  Packed b;
  return takeData(call(p_qx_get_beacon_telemetry, address, b), b, telemetry);
}

bool qxGetLastLocations(QuorvantixData* pack) { return readData(p_qx_get_last_locations, pack); }
bool qxGetLastLocations2(QuorvantixData* pack) { return readData(p_qx_get_last_locations2, pack); }
bool qxGetLastDistances(QuorvantixData* pack) { return readData(p_qx_get_last_distances, pack); }

bool qxGetUpdateRateSetting(uint8_t* rateHz) {
  Packed b;
  if (!call(p_qx_get_update_rate_setting, b)) return false;
  if (rateHz) *rateHz = b.get8(0);
  return true;
}

bool qxSetUpdateRateSetting(uint8_t rateHz) { return callByte(p_qx_set_update_rate_setting, rateHz); }
bool qxAddSubmap(uint8_t id) { return callByte(p_qx_add_submap, id); }
bool qxDeleteSubmap(uint8_t id) { return callByte(p_qx_delete_submap, id); }
bool qxFreezeSubmap(uint8_t id) { return callByte(p_qx_freeze_submap, id); }
bool qxUnfreezeSubmap(uint8_t id) { return callByte(p_qx_unfreeze_submap, id); }

bool qxGetSubmapSettings(uint8_t id, QuorvantixData* settings) {
  Packed b;
  return takeData(call(p_qx_get_submap_settings, b.u8(id)), b, settings);
}

// The id goes first; the record's first 63 bytes follow it.
bool qxSetSubmapSettings(uint8_t id, const QuorvantixData& settings) {
  Packed b;
  return call(p_qx_set_submap_settings, b.u8(id).bytes(settings.data, sizeof settings.data - 1));
}

bool qxGetUltrasoundSettings(uint8_t address, QuorvantixData* settings) {
  Packed b;
  return takeData(call(p_qx_get_ultrasound_settings, address, b), b, settings);
}

bool qxSetUltrasoundSettings(uint8_t address, const QuorvantixData& settings) {
  Packed b;
  return call(p_qx_set_ultrasound_settings, address, b.bytes(settings.data, sizeof settings.data));
}

bool qxEraseMap() { return call(p_qx_erase_map); }
bool qxSetDefaultSettings(uint8_t address) { return callAddress(p_qx_set_default_settings, address); }
bool qxFreezeMap() { return call(p_qx_freeze_map); }
bool qxUnfreezeMap() { return call(p_qx_unfreeze_map); }

bool qxBeaconsToAxes(uint8_t address0, uint8_t addressX, uint8_t addressY) {
  Packed b;
  return call(p_qx_beacons_to_axes, b.u8(address0).u8(addressX).u8(addressY));
}

namespace {
constexpr uint8_t FLASH_DUMP_MAX = QUOVAPI_BUFFER_SIZE - 5;
}

bool qxReadFlashDump(uint32_t offset, uint8_t size, uint8_t* data) {
  if (size > FLASH_DUMP_MAX || !data) return false;
  Packed b;
  if (!call(p_qx_read_flash_dump, b.u32(offset).u8(size))) return false;
  std::memcpy(data, b.data(), size);
  return true;
}

bool qxWriteFlashDump(uint32_t offset, uint8_t size, const uint8_t* data) {
  if (size > FLASH_DUMP_MAX || (!data && size)) return false;
  Packed b;
  return call(p_qx_write_flash_dump, b.u32(offset).u8(size).bytes(data, size));
}

bool qxResetDevice(uint8_t address) { return callAddress(p_qx_reset_device, address); }

bool qxGetAirTemperature(int16_t* temperature) {
  Packed b;
  if (!call(p_qx_get_air_temperature, b)) return false;
  if (temperature) *temperature = static_cast<int16_t>(b.get16(0));
  return true;
}

bool qxSetAirTemperature(int16_t temperature) {
  Packed b;
  return call(p_qx_set_air_temperature, b.u16(static_cast<uint16_t>(temperature)));
}

bool qxSetBeaconLocation(uint8_t address, int32_t x, int32_t y, int32_t z) {
  Packed b;
  b.u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(y)).u32(static_cast<uint32_t>(z));
  return call(p_qx_set_beacon_location, address, b);
}

bool qxSetBeaconsDistance(uint8_t address1, uint8_t address2, uint32_t distance) {
  Packed b;
  return call(p_qx_set_beacons_distance, b.u8(address1).u8(address2).u32(distance));
}

bool qxSetRobotProgramItem(uint8_t address, const QuorvantixRobotProgramItem& i) {
  Packed b;
  params(b.u8(i.itemIndex).u8(i.totalItemsNum).u8(i.opCode), i.param1, i.param2, i.param3);
  return call(p_qx_set_robot_program_item, address, b);
}

bool qxRobotQ7GetPower(QuorvantixData* power) { return readData(p_qx_robotq7_get_power, power); }
bool qxRobotQ7GetEncoders(QuorvantixData* encoders) { return readData(p_qx_robotq7_get_encoders, encoders); }
bool qxRobotQ7GetLocation(QuorvantixData* location) { return readData(p_qx_robotq7_get_location, location); }
bool qxRobotQ7GetRawIMU(QuorvantixData* imu) { return readData(p_qx_robotq7_get_raw_imu, imu); }

bool qxRobotQ7SetMotors(const QuorvantixData& motors) {
  Packed b;
  return call(p_qx_robotq7_set_motors, b.bytes(motors.data, sizeof motors.data));
}

bool qxDeviceIsModem(uint8_t type) { return callByte(p_qx_device_is_modem, type); }
bool qxDeviceIsBeacon(uint8_t type) { return callByte(p_qx_device_is_beacon, type); }
bool qxDeviceIsNimbet(uint8_t type) { return callByte(p_qx_device_is_nimbet, type); }
bool qxDeviceIsRobot(uint8_t type) { return callByte(p_qx_device_is_robot, type); }

}  // namespace qxrobot
