// How the simulated host application reaches the modem: through the simulated
// motherboard's control socket, or in-process through a board object; over UDP see
// host_udp.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/mboard/sim_control_client.h"

namespace qxsim {

class SimMotherboard;

// Roads of a request (the modem's source numbers).
enum : uint8_t { HOST_ROAD_USB = 1, HOST_ROAD_UDP = 2, HOST_ROAD_RS485 = 3 };

// One answer that reached the host.
struct HostAnswer {
  uint32_t seq = 0;
  uint8_t road = HOST_ROAD_USB;
  bool relayed = false;  // a device's own answer relayed by the motherboard
  uint8_t requestId = 0;
  uint8_t requestMode = 0;
  Bytes bytes;
  bool crcOk = false;
  // Over UDP: the reply's request index and sender byte, and the port it came from.
  uint32_t udpIndex = 0;
  uint8_t udpSender = 0;
  uint16_t udpSourcePort = 0;
};

class HostTransport {
 public:
  virtual ~HostTransport() = default;
  // Hands one request (CRC included) and its extra bytes to the road; false when the
  // road does not take it.
  virtual bool send(uint8_t road, const Bytes& extra, const Bytes& request) = 0;
  // Answers that arrived since the last call.
  virtual std::vector<HostAnswer> take() = 0;
  // Between two collections while waiting: a remote peer is given time.
  virtual void idle();
};

// Through a running simulator's control socket ("inject host", "hostout").
class MbControlTransport : public HostTransport {
 public:
  explicit MbControlTransport(SimControlClient& client);
  bool send(uint8_t road, const Bytes& extra, const Bytes& request) override;
  std::vector<HostAnswer> take() override;

 private:
  SimControlClient& client_;
  uint32_t next_ = 0;
  bool started_ = false;
};

// In-process: queues on the board and runs pump (for example one status poll of the
// modem) before each collection.
class MbInProcessTransport : public HostTransport {
 public:
  MbInProcessTransport(SimMotherboard& board, std::function<void()> pump);
  bool send(uint8_t road, const Bytes& extra, const Bytes& request) override;
  std::vector<HostAnswer> take() override;
  void idle() override {}

 private:
  SimMotherboard& board_;
  std::function<void()> pump_;
  uint32_t next_ = 0;
};

// Parses one "hostout" line; false when it is not one.
bool parseHostOutLine(const std::string& line, HostAnswer* out);

}  // namespace qxsim
