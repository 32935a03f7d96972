// The oscilloscope with host trace requests, 'Z' requests, trace packets (also short,
// foreign or of any part), range results and the passing of time interleaved. The input
// is a list of steps [op][...]. Checked against a plain model of readiness: a request is
// ready exactly when the last complete trace came from its receiver and a trace
// completed after a 'Z' since the transmitter last changed; an answer and a 'Z' request
// stay within their sizes; a refused packet changes nothing the host can read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "Device/device.h"
#include "dev_functions/oscill.h"
#include "fuzz_scratch.h"
#include "platform/seams/qx_platform.h"
#include "router/devices_buffered_data.h"
#include "router/router.h"

namespace {

using fuzzscratch::require;

double nowSec = 1000.0;
constexpr uint8_t kCanary = 0xA5;
const uint8_t kListed[] = {5, 7, 9};

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  std::freopen("/dev/null", "w", stdout);
  platform_set_monotonic_clock([](timespec* ts) {
    ts->tv_sec = static_cast<time_t>(nowSec);
    ts->tv_nsec = static_cast<long>((nowSec - static_cast<double>(ts->tv_sec)) * 1e9);
    return 0;
  });
  for (uint8_t a : kListed) router.addDevice(a, amActiveVisible, nullptr);
}

struct Model {
  uint8_t tx = 0;
  bool wait = false;
  bool confirmed = false;
  uint8_t really = 0;
  bool justCompleted = false;  // part 7 taken, no trace request or other part since
};

// What the host can read of the last complete trace.
struct Visible {
  std::vector<uint8_t> trace, additional;
  uint16_t mask;
  int16_t shift;
  uint8_t stage, receiver;
  bool operator==(const Visible& o) const {
    return trace == o.trace && additional == o.additional && mask == o.mask && shift == o.shift &&
           stage == o.stage && receiver == o.receiver;
  }
};

Visible visible() {
  const tgeneral_devices_buffered_rw_data* b = get_general_devices_buffered_rw_data();
  return {std::vector<uint8_t>(oscill_trace(), oscill_trace() + OSCILL_DATA_SIZE),
          std::vector<uint8_t>(oscill_additional_trace(), oscill_additional_trace() + OSCILL_PART_SIZE),
          oscill_saved_mask(),
          b->rw_us_rx_shift,
          b->r_scan8_stage,
          get_oscill_receiver_device()};
}

class Steps {
 public:
  Steps(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool more() const { return pos_ < n_; }
  uint8_t next() { return pos_ < n_ ? d_[pos_++] : 0; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

void hostRequest(Steps& s, Model& m) {
  const uint8_t receiver = s.next(), byte2 = s.next(), byte5 = s.next();
  uint8_t frame[6] = {receiver, 3, byte2, 3, 0, byte5};
  uint8_t answer[OSCILL_ANSWER_SIZE + 1];
  std::memset(answer, kCanary, sizeof answer);
  const bool expect = m.really == receiver && m.confirmed;
  require(oscill_process_usb_request(receiver, frame, answer) == expect);
  require(answer[OSCILL_ANSWER_SIZE] == kCanary);
  if (byte2 < 240 && byte5 != m.tx) m = Model{byte5, false, false, m.really, m.justCompleted};
}

void traceRequest(Steps& s, Model& m) {
  uint8_t z[OSCILL_REQUEST_SIZE + 1];
  std::memset(z, kCanary, sizeof z);
  const uint8_t address = s.next();
  require(oscill_prepare_request(address, z) == OSCILL_REQUEST_SIZE);
  require(z[0] == address && z[1] == OSCILL_REQUEST_CODE && z[OSCILL_REQUEST_SIZE] == kCanary);
  m.wait = true;
  m.justCompleted = false;
}

void tracePacket(Steps& s, Model& m) {
  const uint8_t sender = s.next();
  const uint8_t size = s.next() % (OSCILL_PACKET_PAYLOAD + 2);
  std::vector<uint8_t> payload(size);
  for (uint8_t& b : payload) b = s.next();
  const Visible before = visible();
  const bool taken = oscill_process_data_packet(sender, payload.data(), size);
  if (!taken) {
    require(visible() == before);
    return;
  }
  require(size >= OSCILL_PACKET_PAYLOAD);
  const uint8_t part = payload[OSCILL_PART_SIZE];
  if (part == OSCILL_ADDITIONAL_PART) {
    // The additional part after part 7, from the same sender, is shown with that trace.
    if (m.justCompleted && sender == m.really) require(std::memcmp(oscill_additional_trace(), payload.data(), OSCILL_PART_SIZE) == 0);
    return;
  }
  m.justCompleted = (part & 7) == 7;
  if (m.justCompleted) {
    m.really = sender;
    if (m.wait) m.confirmed = true;
    m.wait = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  oscill_init();
  Model m;
  Steps s(data, size);
  while (s.more()) {
    switch (s.next() % 6) {
      case 0: hostRequest(s, m); break;
      case 1: traceRequest(s, m); break;
      case 2: tracePacket(s, m); break;
      case 3: oscill_us_range_received(); break;
      case 4: oscill_received_data_save(); break;
      default:
        nowSec += s.next() / 50.0;
        oscill_service();
        break;
    }
  }
  return 0;
}
