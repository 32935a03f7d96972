// Host uploads into "/boot/" and the start that ends them (0xFA00 blocks, 0xFA01 start
// address, 0xFB00 start): the modem's own upload, or the blocks relayed to a device.
// The unpack of a new archive is a fixed argument vector: nothing the host sent is ever
// part of a command line.
#include "Device/device.h"
#include "fw_update/fw_update.h"
#include "fw_update/fw_remote_update.h"
#include "platform/seams/qx_platform.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "protocols/radio_guards.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"
#include "utils/le_bytes.h"

#include <cstring>

namespace {

constexpr uint8_t DEV_RQ_FLASH_BLOCK = 15;
constexpr uint8_t DEV_RQ_FLASH_ADDRESS = 16;
constexpr uint8_t DEV_RQ_FLASH_START = 17;
constexpr uint32_t UPLOAD_UNFREEZE_MS = 10000;
constexpr uint32_t START_UNFREEZE_MS = 500;
constexpr uint8_t BLOCK_OFS_DATA = 4;
// The start command's end of upload: the last offset, past every held block.
constexpr uint32_t UPLOAD_END_OFFSET = 0x7FFFFFFF;
constexpr int EXIT_NEW_SOFTWARE = 4;

void answerWithReserved(uint16_t reserved, uint8_t mode) {
  mb_slave_set_reserved_field(reserved);
  modbus_answer_write_with_reserved(0, mode);
}

void unpackArchive() {
  platform_run_program({"sudo", "gunzip", "-f", FW_ARCHIVE_PATH});
}

}  // namespace

// The reserved field: the block's byte sum (low) and the XOR of everything written so
// far with this block's own (high), for the host to check what it sent.
void mb_writeflashbuf32_modem(const MbRequest& rq) {
  const uint8_t* block = rq.data + BLOCK_OFS_DATA;
  const uint8_t size = static_cast<uint8_t>(rq.n - BLOCK_OFS_DATA);
  if (!fw_writeflash32_buf(block, le_get32(rq.data), size)) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t x = fw_checksum_all_get() ^ fw_checksumAll(block, size);
  answerWithReserved(static_cast<uint16_t>(fw_checksumPart(block, size) | (x << 8)), MB_MODE_BUFFERED);
}

void mb_writeflashbuf32_device(const MbRequest& rq) {
  const uint8_t mode = mb_write_forward(DEV_RQ_FLASH_BLOCK);
  if (mode != MB_MODE_BUSY) {
    router.unfreezeForTimeMs(UPLOAD_UNFREEZE_MS);
    uint8_t part[BUF_FWUPD_FLASH_PART] = {};
    std::memcpy(part, rq.data + BLOCK_OFS_DATA, rq.n - BLOCK_OFS_DATA);
    buffered_set_fwupd_flash_part(general_devices_buffered_rw_data.w_fwupd_flash_adr, le_get32(rq.data), part,
                                  sizeof part);
    fw_remote_update_state_set();
  }
  answerWithReserved(rq.device->device_com.mb_reserved_field_dev, mode);
}

void mb_writeflashadr_modem(const MbRequest& rq) {
  const uint32_t address = le_get32(rq.data);
  mb_write_answer_modem(address != 0 && fw_writeflashadr(address) ? 0 : MBE_REFUSED);
}

void mb_writeflashadr_device(const MbRequest& rq) {
  const uint32_t address = le_get32(rq.data);
  if (address == 0 && !rq.device->isDSP()) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t mode = mb_write_forward(DEV_RQ_FLASH_ADDRESS);
  if (mode != MB_MODE_BUSY) {
    router.unfreezeForTimeMs(UPLOAD_UNFREEZE_MS);
    general_devices_buffered_rw_data.w_fwupd_flash_adr = address;
  }
  modbus_answer_write(0, mode);
}

// The end is checked before the answer: a broken archive is refused and the program
// goes on with the previous one.
void mb_writeflash_start_modem(const MbRequest& rq) {
  router.unfreezeForTimeMs(START_UNFREEZE_MS);
  if (!mb_write_guarded(rq, RADIO_GUARD_FLASH_START_MODEM))
    return mb_write_answer_modem(mb_write_guarded(rq, RADIO_GUARD_FLASH_START) ? 0 : MBE_REFUSED);
  if (!fw_writeflash32_buf(nullptr, UPLOAD_END_OFFSET, 0)) return mb_write_answer_modem(MBE_REFUSED);
  mb_write_answer_modem(0);
  platform_sync();
  if (!fw_anyfile_mode()) unpackArchive();
  mb_slave_exit_after_answer(EXIT_NEW_SOFTWARE);
}

void mb_writeflash_start_device(const MbRequest& rq) {
  if (!mb_write_guarded(rq, RADIO_GUARD_FLASH_START)) return mb_write_answer_modem(MBE_REFUSED);
  modbus_answer_write(0, mb_write_forward_unfrozen(DEV_RQ_FLASH_START));
}
