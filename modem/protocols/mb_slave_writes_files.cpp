// Host writes of raw settings bytes (0xFA10), of one line of a remote text file (0xF0xx)
// and the multi-device firmware update command (0xFA20). A line record is checked
// before anything is stored or forwarded, so a text can never run past what was received.
#include "fw_update/fw_update_multi.h"
#include "main/files_ext_rw.h"
#include "protocols/mb_slave_handlers.h"
#include "protocols/mb_slave_writes.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"

namespace {

constexpr uint8_t DUMP_OFS_DATA = 4;
constexpr uint8_t DEV_RQ_WRITE_FILE = 47;
constexpr uint32_t FILE_LINE_UNFREEZE_MS = 500;

uint16_t requestWord(const MbRequest& rq) { return static_cast<uint16_t>(rq.mode | (rq.option << 8)); }
uint8_t fileIndex(const MbRequest& rq) { return static_cast<uint8_t>(rq.code & 0xFF); }

bool lineRecordFits(const MbRequest& rq) {
  FilesLineRecord record;
  return files_line_record_parse(rq.data, rq.n, record);
}

}  // namespace

// Data 0 says how many bytes follow the 4-byte head; the store bounds the write itself.
void mb_writeflashdump(const MbRequest& rq) {
  const bool sized = rq.n > DUMP_OFS_DATA && rq.n == rq.data[0] + DUMP_OFS_DATA;
  const bool written =
      sized && cflash_write_data_dump(requestWord(rq), rq.n - DUMP_OFS_DATA, rq.data + DUMP_OFS_DATA);
  mb_write_answer_modem(written ? 0 : MBE_REFUSED);
}

// A command the update refuses (an image of more blocks than it tracks, a packet outside
// the image) is answered as refused, so the host does not take it for done.
void mb_write_multi_fw_update_cmd(const MbRequest& rq) {
  const FwUpdateCmdResult r = fw_update_multi_cmd(rq.data[0], rq.data + 1, static_cast<size_t>(rq.n - 1));
  mb_write_answer_modem(r == fwc_Ok ? 0 : MBE_REFUSED);
}

void mb_write_filet_modem(const MbRequest& rq) {
  const bool written = files_rw_write_line(fileIndex(rq), requestWord(rq), rq.data, rq.n);
  mb_write_answer_modem(written ? 0 : MBE_REFUSED);
}

// The device answers later: the host gets the preliminary answer first.
void mb_write_filet_device(const MbRequest& rq) {
  if (!lineRecordFits(rq)) return mb_write_answer_modem(MBE_REFUSED);
  const uint8_t mode = set_remote_access_required_flag(DEV_RQ_WRITE_FILE, MB_MODE_PRELIMINARY);
  if (mode != MB_MODE_BUSY) {
    buffered_set_file_line(rq.address, fileIndex(rq), requestWord(rq), rq.data, rq.n);
    router.unfreezeAfterDeviceRequest(FILE_LINE_UNFREEZE_MS);
  }
  modbus_answer_write(0, mode);
}
