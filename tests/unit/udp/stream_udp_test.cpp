// UDP streaming in-process: the options file read at network start, the stream socket
// towards a loopback listener, and the datagrams of each kind byte for byte.
#include <sys/stat.h>

#include <fstream>

#include "main/main_services.h"
#include "main/network.h"
#include "platform/seams/qx_platform.h"
#include "protocols/api_udp.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_udp.h"
#include "protocols/user_payload.h"
#include "support/hex_bytes.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"
#include "unit/stream/stream_fixture.h"

namespace {

using qxtest::UdpPeer;

using qxtest::hexBytes;

class StreamUdpTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_TRUE(listener.ok());
    platform_set_root(root.path());
    mkdir(root.file("boot").c_str(), 0755);
    stream_udp_reset();
    userPayloadReset();
  }
  void TearDown() override {
    consoleOf([] { api_udp_stop(); });
    stream_udp_reset();
    userPayloadReset();
    platform_set_root("");
    StreamTest::TearDown();
  }

  void options(const std::string& text) { std::ofstream(root.file("boot/stream_options"), std::ios::binary) << text; }
  std::string destinationLines() const {
    return "udp_destination_ip=127.0.0.1\nudp_destination_port=" + std::to_string(listener.port()) + "\n";
  }
  // Streaming to the listener, as when the network comes up; returns the console.
  std::string startStreaming(const std::string& extra = "") {
    options(destinationLines() + extra);
    return consoleOf([] { stream_udp_init(); });
  }
  std::vector<Bytes> received() { return listener.drain(100); }

  TempDir root;
  UdpPeer listener;
};

TEST_F(StreamUdpTest, TheOptionsFileIsReadAndTheSocketOpensTowardsItsDestination) {
  const std::string out = startStreaming();
  EXPECT_NE(out.find("Reading UDP streaming settings from /boot/stream_options \r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("UDP opened: address= 127.0.0.1   port= " + std::to_string(listener.port()) + " \n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(stream_udp_is_open());
  EXPECT_FALSE(api_udp_thread_running()) << "no udp_api_port, no API";
  EXPECT_EQ(api_udp_local_port(), 0);
  const Bytes hello = {1, 2, 3};
  EXPECT_TRUE(stream_udp_frame(hello.data(), hello.size()));
  EXPECT_EQ(received(), std::vector<Bytes>{hello});
}

TEST_F(StreamUdpTest, AnOptionsLineWithSpacesAroundTheEqualsSignIsIgnored) {
  const struct {
    const char* text;
    int port;
  } cases[] = {
      {"udp_destination_port =5000\n", STREAM_DEFAULT_DESTINATION_PORT},
      {"udp_destination_port=5000\n", 5000},
      {"udp_destination_port=5000\r\n", 5000},
  };
  for (const auto& c : cases) {
    stream_udp_reset();
    options(c.text);
    consoleOf([] { stream_udp_init(); });
    EXPECT_EQ(stream_udp_options().destinationPort, c.port) << c.text;
  }
}

TEST_F(StreamUdpTest, WithoutAnOptionsFileTheDefaultsStayAndTheLineSaysSo) {
  const std::string out = consoleOf([] { stream_udp_init(); });
  EXPECT_NE(out.find("UDP streaming settings file not found \r"), std::string::npos) << out;
  EXPECT_EQ(stream_udp_options().destinationIp, STREAM_DEFAULT_DESTINATION_IP);
  EXPECT_EQ(stream_udp_options().destinationPort, STREAM_DEFAULT_DESTINATION_PORT);
  EXPECT_FALSE(api_udp_thread_running());
}

TEST_F(StreamUdpTest, AnApiPortOpensTheApiAndStartsItsThread) {
  const uint16_t port = qxtest::freeUdpPort();
  ASSERT_NE(port, 0);
  const std::string out = startStreaming("udp_api_port=" + std::to_string(port) + "\n");
  EXPECT_NE(out.find("UDP API opened: port= " + std::to_string(port) + " \n"), std::string::npos) << out;
  EXPECT_TRUE(api_udp_thread_running());
  EXPECT_EQ(api_udp_local_port(), port);
}

TEST_F(StreamUdpTest, NothingGoesOutBeforeTheSocketIsOpen) {
  streamedMobile();
  UDP_PositionValue v;
  v.address = 5;
  stream_udp_position(&v);
  stream_udp_positions_stationary();
  stream_udp_pending_set(SUF_BEACONS);
  stream_udp_stream_service();
  EXPECT_FALSE(stream_udp_is_open());
  EXPECT_TRUE(received().empty());
}

TEST_F(StreamUdpTest, ThePositionDatagramKeepsTwelveAngleBitsNoAgeAndTheVelocity) {
  startStreaming();
  UDP_PositionValue v;
  v.address = 5;
  v.timestamp = 1000;
  v.x = 1234;
  v.y = -567;
  v.z = 89;
  v.zoneAlarm = true;
  v.angle = 0x1234;
  v.velocityValid = true;
  v.vx = 100;
  v.vy = -2;
  v.vz = 0;
  stream_udp_position(&v);
  v.velocityValid = false;
  v.zoneAlarm = false;
  v.noPosition = true;
  stream_udp_position(&v);
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], hexBytes("05 47 11 00 1D  E8 03 00 00  D2 04 00 00  C9 FD FF FF  59 00 00 00  82 05 34 02 00 00"
                          "  01 64 00 FE FF 00 00"));
  EXPECT_EQ(got[1], hexBytes("05 47 11 00 16  E8 03 00 00  D2 04 00 00  C9 FD FF FF  59 00 00 00  03 05 34 02 00 00"));
}

// One beacon item of the UDP beacons payload.
Bytes beaconItem(uint8_t address, int32_t x, int32_t y, int32_t z) {
  Bytes b = {address};
  for (int32_t v : {x, y, z})
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  b.push_back(0);
  return b;
}

Bytes beaconsDatagram(const std::vector<Bytes>& items) {
  Bytes d = {0xFF, 0x47, 0x12, 0x00, static_cast<uint8_t>(1 + 14 * items.size()), static_cast<uint8_t>(items.size())};
  for (const Bytes& i : items) d.insert(d.end(), i.begin(), i.end());
  return d;
}

TEST_F(StreamUdpTest, BeaconsGoEightADatagramWithTheirOwnIteratorAndZeroWhenNoneQualifies) {
  startStreaming();
  stream_udp_positions_stationary();
  std::vector<Bytes> items;
  for (uint8_t a = 10; a < 20; a++) {
    beacon(a, a * 1000, -a * 10, a);
    items.push_back(beaconItem(a, a * 1000, -a * 10, a));
  }
  stream_udp_pending_set(SUF_BEACONS);
  stream_udp_stream_service();
  stream_udp_stream_service();  // the flag was taken: nothing more
  stream_udp_pending_set(SUF_BEACONS);
  stream_udp_stream_service();
  const auto got = received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], beaconsDatagram({}));
  EXPECT_EQ(got[1], beaconsDatagram(std::vector<Bytes>(items.begin(), items.begin() + 8)));
  EXPECT_EQ(got[2], beaconsDatagram({items[8], items[9], items[0], items[1], items[2], items[3], items[4], items[5]}));
}

TEST_F(StreamUdpTest, TheStreamServiceSendsTheBeaconsEveryTenSeconds) {
  startStreaming();
  beacon(10, 1000, 2000, 300);
  for (uint32_t ms = 0; ms <= 25000; ms += 500) {
    atWorkTime(ms);
    stream_serial_service();
  }
  const auto got = received();
  ASSERT_EQ(got.size(), 3u) << "at 0, 10 and 20 s";
  for (const Bytes& d : got) EXPECT_EQ(d, beaconsDatagram({beaconItem(10, 1000, 2000, 300)}));
}

TEST_F(StreamUdpTest, TelemetryCopyCarriesTheDevicesAddressInByteZero) {
  startStreaming();
  Device* b = beacon(12, 0, 0, 0);
  b->beaconShortTelemetry.vcc_mv = 3300;
  b->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, true);
  stream_telemetry_select(false);
  ASSERT_TRUE(stream_telemetry_due(STREAM_PATH_UDP));
  stream_udp_stream_service();
  const auto got = received();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 5u + STREAM_SMALL_PAYLOAD);
  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 5), hexBytes("0C 47 06 00 10"));
  EXPECT_EQ(got[0][5] | got[0][6] << 8, 3300);
  EXPECT_EQ(got[0][8], 12);
  EXPECT_FALSE(stream_telemetry_due(STREAM_PATH_UDP));
}

TEST_F(StreamUdpTest, TheUserPayloadCopyGoesOutOnceInEverySerialMode) {
  startStreaming();
  for (uint8_t mode : {0, 1, 3}) {
    saveable_data_cflash.mode_saveable.protocol_flags = mode;
    const Bytes data = {mode, 0xA1, 0xA2};
    userPayloadWriteBuffer(0x31, static_cast<uint8_t>(data.size()), data.data());
    stream_udp_stream_service();
    stream_udp_stream_service();
    const auto got = received();
    ASSERT_EQ(got.size(), 1u) << int(mode);
    ASSERT_EQ(got[0].size(), 5u + 8 + data.size()) << int(mode);
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 5), hexBytes("31 4A 80 02 0B")) << int(mode);
    EXPECT_EQ(Bytes(got[0].end() - 3, got[0].end()), data) << int(mode);
  }
}

}  // namespace

namespace {

// The in-process restart runs start-up again with the network still up, which the
// network tick does not report again: the start-up slot notes it for the first tick.
TEST(StreamUdpRestart, TheFirstTickAfterARestartWithTheNetworkUpOpensStreamingAgain) {
  network_reset();
  modemServicesReset();
  ModemServices& svc = modemServices();
  svc.api_udp_preinit();  // network down: nothing noted
  EXPECT_FALSE(svc.network_updated_1sec());
  stream_udp_note_restart(true);
  EXPECT_TRUE(svc.network_updated_1sec());
  EXPECT_FALSE(svc.network_updated_1sec()) << "once";
  stream_udp_note_restart(false);
  modemServicesReset();
}

}  // namespace
