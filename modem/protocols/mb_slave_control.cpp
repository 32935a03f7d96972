// The control page (0x1201): the modem's mode settings, or a device's control
// parameters through the modem's buffered copy.
#include <cstddef>
#include <cstring>

#include "Device/device.h"
#include "protocols/mb_frame.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/pi2mboard.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "soft_functions/cflash.h"

namespace {

constexpr uint8_t DEV_RQ_CONTROL = 9;
constexpr uint8_t DEV_RQ_CONTROL_WRITE = 10;
constexpr uint8_t SHORT_PAGE = 8;
constexpr uint8_t LONG_PAGE = 16;
constexpr uint8_t RECORD_MARK = 60;
constexpr uint8_t USER_PACKETS_MASK = 0x1F;
constexpr uint32_t UNFREEZE_MS = 500;

bool longForm(const MbRequest& rq) { return rq.option == 1; }

// A byte of the control page and the mode-block field it carries.
struct ModeByte {
  uint8_t pageOffset;
  uint8_t tmodeOffset;
  uint8_t mask;
  bool longOnly;
};

#define MODE_OFS(field) static_cast<uint8_t>(offsetof(tmode_saveable, field))
const ModeByte kModeBytes[] = {
    {1, MODE_OFS(uart_speed_index), 0xFF, false},
    {2, MODE_OFS(interfacesControlFlags), 0xFF, false},
    {4, MODE_OFS(protocol_flags), 0xFF, false},
    {5, MODE_OFS(nmeaFramesMask), 0xFF, false},
    {6, MODE_OFS(userPayloadPacketsNum), USER_PACKETS_MASK, false},
    {7, MODE_OFS(userPayloadPacketsToDeviceNum), USER_PACKETS_MASK, false},
    {8, MODE_OFS(telemetryInterval), 0xFF, true},
    {9, MODE_OFS(mode_b9), 0xFF, true},
    {11, MODE_OFS(nmeaNimbet), 0xFF, true},
    {12, MODE_OFS(mode_b12), 0xFF, true},
    {14, MODE_OFS(mode_b14), 0xFF, true},
};
#undef MODE_OFS

uint8_t* modeBlockByte(uint8_t ofs) { return reinterpret_cast<uint8_t*>(&saveable_data_cflash.mode_saveable) + ofs; }

}  // namespace

void mb_answer_read_control_parameters_modem(const MbRequest& rq) {
  const uint8_t n = longForm(rq) ? LONG_PAGE : SHORT_PAGE;
  mb_slave_zero_out_data(n);
  uint8_t* d = mb_slave_buffer() + MB_OFS_READ_DATA;
  d[0] = RECORD_MARK;
  for (const ModeByte& m : kModeBytes)
    if (m.pageOffset < n) d[m.pageOffset] = *modeBlockByte(m.tmodeOffset);
  if (n == LONG_PAGE) d[10] = saveable_data_cflash.systemProfile;
  mb_slave_answer_read_generic(n, MB_MODE_BUFFERED);
}

void mb_answer_read_control_parameters_device(const MbRequest& rq) {
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_CONTROL, MB_MODE_FROM_REQUEST);
  tgeneral_devices_buffered_rw_data& buf = general_devices_buffered_rw_data;
  buf.ctrl_arr_address = rq.device->address;
  buf.rw_ctrl_dsize_f = longForm(rq) ? BUF_DSIZE_REREAD_FLAG : 0;
  const uint8_t n = longForm(rq) || !rq.device->isDSP() ? LONG_PAGE : SHORT_PAGE;
  unfreezeIfNeeded(mode);
  mb_slave_zero_out_data(n);
  mb_slave_answer_read_generic(n, mode);
}

void mb_write_control_parameters_modem(const MbRequest& rq) {
  const tmode_saveable before = saveable_data_cflash.mode_saveable;
  for (const ModeByte& m : kModeBytes) {
    if (m.longOnly && rq.n != LONG_PAGE) continue;
    *modeBlockByte(m.tmodeOffset) = static_cast<uint8_t>(rq.data[m.pageOffset] & m.mask);
  }
  const uint8_t result = mb_write_save_if_changed(saveable_data_cflash.mode_saveable, before);
  if (before.uart_speed_index != saveable_data_cflash.mode_saveable.uart_speed_index) pi2m_uart_readjust();
  router.unfreezeAfterDeviceRequest(UNFREEZE_MS);
  mb_write_answer_modem(result);
}

void mb_write_control_parameters_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward(DEV_RQ_CONTROL_WRITE);
  // A busy request changes nothing: the buffered page may still wait for its radio write.
  if (mode != MB_MODE_BUSY) {
    tgeneral_devices_buffered_rw_data& buf = general_devices_buffered_rw_data;
    buf.ctrl_arr_address = rq.device->address;
    buf.rw_ctrl_dsize_f = static_cast<uint8_t>(rq.n | (longForm(rq) ? BUF_DSIZE_REREAD_FLAG : 0));
    std::memcpy(buf.rw_ctrl_arr2, rq.data, rq.n < BUF_CTRL_PARAMS ? rq.n : BUF_CTRL_PARAMS);
  }
  unfreezeIfNeeded(mode);
  modbus_answer_write(0, mode);
}
