// The board's road to the host application: answers the modem sends for the host, and
// device answers the board relays when the modem's acknowledgement tells it to.
#include <string>

#include "sim/mboard/sim_motherboard.h"
#include "utils/gen_utils.h"

namespace qxsim {

namespace {

constexpr uint16_t kRs485ReplyCode = 57;
constexpr uint8_t kAckRelayUsb = 0;
constexpr uint8_t kAckRelayRs485 = 3;
constexpr uint8_t kAckResultComplete = 1;

}  // namespace

void SimMotherboard::addDelivery(uint8_t road, bool relayed, uint8_t id, uint8_t mode, Bytes answer) {
  SimHostDelivery d;
  d.seq = hostOutSeq_++;
  d.time = now();
  d.road = road;
  d.relayed = relayed;
  d.requestId = id;
  d.requestMode = mode;
  d.answer = std::move(answer);
  note(std::string(relayed ? "device answer relayed to " : "host answer over ") +
       (road == SIM_ROAD_RS485 ? "RS485" : "USB") + ": " + toHex(d.answer));
  // Kept within the capture limit like every capture (the oldest half goes).
  if (hostOut_.size() >= captureLimit_) hostOut_.erase(hostOut_.begin(), hostOut_.begin() + hostOut_.size() / 2);
  hostOut_.push_back(std::move(d));
}

// Command 20: [length][id][mode][answer]; command 30: [size][code, 16 bits][data] where
// code 57 carries [id][mode][0][0][answer]. The caller checked the size byte.
void SimMotherboard::deliverToHost(uint8_t cmd, const Bytes& p) {
  if (cmd == 20) {
    addDelivery(SIM_ROAD_USB, false, p[1], p[2], Bytes(p.begin() + 3, p.end()));
    return;
  }
  const uint16_t code = static_cast<uint16_t>(p[1] | p[2] << 8);
  if (code != kRs485ReplyCode || p.size() < 7) return;
  addDelivery(SIM_ROAD_RS485, false, p[3], p[4], Bytes(p.begin() + 7, p.end()));
}

// The acknowledged device answer [address][RSSI][packet] goes to the host with the
// packet's last two bytes turned into the host frame's CRC.
void SimMotherboard::relayDeviceAnswer(const Bytes& ack) {
  if (deviceAnswers_.empty() || ack[1] != kAckResultComplete) return;
  if (ack[0] != kAckRelayUsb && ack[0] != kAckRelayRs485) return;
  const Bytes& item = deviceAnswers_.front();
  if (item.size() < 4 || item.size() - 2 > 0xFF) return;
  Bytes packet(item.begin() + 2, item.end());
  set_crc16(packet.data(), static_cast<uint8_t>(packet.size() - 2));
  addDelivery(ack[0] == kAckRelayRs485 ? SIM_ROAD_RS485 : SIM_ROAD_USB, true, 0, 0, std::move(packet));
}

}  // namespace qxsim
