// The status poll and its item readers against a board that answers anything: status
// words with any bits, sizes 0 to 65,535, any contents, error answers, bad CRCs and
// failed transfers. Checked: every frame the link sends is well formed and asks for an
// answer one frame can carry; the received-answer buffer, the radio log and the host
// request's extra bytes stay within their sizes; an acknowledgement follows a size
// read of the same poll; stored records only change through good answers.
#include <wiringPi.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/pi2m_frame.h"
#include "protocols/pi2mboard.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Answers each transfer from the fuzz bytes. A request half starts with the frame
// start byte; the answer half arrives zeroed.
class FuzzBoard : public qxwpi::Peer {
 public:
  void start(const uint8_t* d, size_t n) {
    d_ = d;
    n_ = n;
    at_ = 0;
    sizeReadThisPoll_ = false;
  }
  bool exhausted() const { return at_ >= n_; }
  void newPoll() { sizeReadThisPoll_ = false; }

  void pinChanged(int) override {}

  int spiTransfer(int, uint8_t* data, int len) override {
    require(len >= 1 && len <= 0xFFFF + 1);
    if (data[0] == PI2M_FRAME_START) return request(data, len);
    answer(data, len);
    return take() == 0xEE ? -1 : len;
  }

 private:
  uint8_t take() { return at_ < n_ ? d_[at_++] : 0; }

  int request(const uint8_t* f, int len) {
    // [1][cmd][n][n bytes][CRC] and the filler byte.
    require(len >= 6 && f[2] + 6 == len);
    require(calc_crc16(f, static_cast<uint16_t>(len - 1)) == 0);
    cmd_ = f[1];
    if (cmd_ == MBC_ANSWER_SIZE) sizeReadThisPoll_ = true;
    if (cmd_ == MBC_ANSWER_ACK) require(sizeReadThisPoll_);
    return take() == 0xEF ? -1 : len;
  }

  void answer(uint8_t* a, int len) {
    const uint16_t m = static_cast<uint16_t>(len - 6);  // payload bytes asked for
    const uint8_t mode = take();
    if (mode < 0xC0) {  // a good answer
      a[0] = PI2M_FRAME_START;
      a[1] = cmd_;
      a[2] = static_cast<uint8_t>(m);
      fill(a + 3, m);
      uint16_t crc = calc_crc16(a, static_cast<uint16_t>(m + 3));
      a[3 + m] = static_cast<uint8_t>(crc);
      a[4 + m] = static_cast<uint8_t>(crc >> 8);
    } else if (mode < 0xE0) {  // an error answer
      a[0] = PI2M_FRAME_START;
      a[1] = static_cast<uint8_t>(cmd_ | PI2M_ERROR_FLAG);
      a[2] = take();
      uint16_t crc = calc_crc16(a, 3);
      a[3] = static_cast<uint8_t>(crc);
      a[4] = static_cast<uint8_t>(crc >> 8);
    } else {  // raw bytes
      fill(a, static_cast<uint16_t>(len - 1));
    }
  }

  // Contents from the input; long items repeat their last byte so that any size can be
  // announced by a short input.
  void fill(uint8_t* p, uint16_t m) {
    uint8_t last = 0;
    for (uint16_t i = 0; i < m; i++) p[i] = last = at_ < n_ ? d_[at_++] : last;
  }

  const uint8_t* d_ = nullptr;
  size_t n_ = 0;
  size_t at_ = 0;
  uint8_t cmd_ = 0;
  bool sizeReadThisPoll_ = false;
};

FuzzBoard board;
qxwpi::PinBank bank;

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  qxwpi::pinBankReset(bank);
  bank.peerDrive[3].store(0);  // the ready line is always active
  qxwpi::attachPeer(&bank, &board);
  qxwpi::setDelayHook([](unsigned) {});
  wiringPiSetup();
  gpio4motherboard_init();
  motherboard_spi_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  pi2m_init();
  board.start(data, size);
  for (int poll = 0; poll < 4 && !board.exhausted(); poll++) {
    board.newPoll();
    uint16_t vcc = orbinodeVcc_mv;
    uint32_t flags = motherBoardStatus.flags;
    bool ok = pi2m_poll_status();
    if (!ok) {
      // A failed poll keeps what the last good one stored.
      require(orbinodeVcc_mv == vcc && motherBoardStatus.flags == flags);
    }
    require(motherboard_cc1101_get_received_size() <= PI2M_RECEIVED_DATA_SIZE);
    require(numInputRadioPackets <= PI2M_RADIO_LOG_SIZE);
    require(orbinodeVcc_mv <= 0x7FFF);
  }
  return 0;
}
