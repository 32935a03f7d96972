// The UDP API in-process: the host request protocol against the simulated motherboard
// (host fixture), the API socket on a free loopback port and hosts as loopback sockets.
// Without a thread the test plays it: each step receives one datagram and sends the
// queued replies.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "../host/host_fixture.h"
#include "platform/seams/qx_platform.h"
#include "protocols/api_udp.h"
#include "protocols/udp_api_codec.h"
#include "sim/host/host_udp.h"
#include "support/udp_peer.h"

class UdpApiTest : public HostProtoTest {
 protected:
  static constexpr int kWaitMs = 2000;

  void SetUp() override {
    HostProtoTest::SetUp();
    platform_set_root(dir_.path());
    mkdir(dir_.file("boot").c_str(), 0755);
    api_udp_preinit();
  }
  void TearDown() override {
    quiet([] { api_udp_stop(); });
    api_udp_preinit();
    platform_set_root("");
    HostProtoTest::TearDown();
  }

  // Opens the socket alone on a free port of address; false when it failed.
  bool openApi(StreamOptions opts = StreamOptions(), const char* address = "127.0.0.1") {
    opts.apiPort = 0;
    opts.apiBindIp = qxtest::UdpPeer::address(address);
    bool opened = false;
    quiet([&] { opened = udp_api_init_main(0, opts); });
    port_ = api_udp_local_port();
    return opened && port_ != 0;
  }
  uint16_t apiPort() const { return port_; }

  // The request datagram carrying frame with index, as the simulated host builds it.
  static Bytes datagram(uint32_t index, const Bytes& frame) { return qxsim::udpRequestDatagram(index, frame); }
  // The reply datagram the host expects for answer.
  static Bytes reply(uint32_t index, uint8_t sender, const Bytes& answer) {
    Bytes d(UDP_API_REPLY_MAX);
    d.resize(udpApiBuildReply(index, sender, answer.data(), static_cast<uint8_t>(answer.size()), d.data(), d.size()));
    return d;
  }

  // The host sends; the thread's step takes it in.
  void arrive(const qxtest::UdpPeer& host, const Bytes& d, const char* to = "127.0.0.1") {
    ASSERT_TRUE(host.send(to, port_, d));
    api_udp_thread_step();
  }
  // One main-loop pass serves what is waiting and the step sends the replies; returns
  // the console output.
  std::string pass() {
    const std::string out = quiet([] { api_udp_service(); });
    api_udp_thread_step();
    return out;
  }

  // The requester record of a request from host on 127.0.0.1.
  static HostPeer peerOf(const qxtest::UdpPeer& host, uint32_t index, uint32_t serial) {
    return HostPeer{qxtest::UdpPeer::address("127.0.0.1"), host.port(), index, serial};
  }
  static void modemReply(const Bytes& answer, const HostPeer& peer) {
    api_udp_modem_reply(answer.data(), static_cast<uint8_t>(answer.size()), peer);
  }

  static const qxtest::UdpPeer& need(const qxtest::UdpPeer& p) {
    EXPECT_TRUE(p.ok());
    return p;
  }

 private:
  uint16_t port_ = 0;
};
