// The simulated firmware's store of a multi-device update: which broadcasts it keeps,
// its block mask, its losses, and its answers and control lines in the radio world.
#include "fw_update/fw_update_multi.h"
#include "radio_world_fixture.h"
#include "sim/radio/sim_fw_store.h"

namespace {

using qxsim::SimFwPacket;
using qxsim::SimFwStore;

// Makes a packet directly, without the wire format. Data byte i is the index plus i, cut to 8
// bits, so any byte of the stored image can be traced back to its packet.
SimFwPacket packetOf(uint16_t index, uint16_t count, uint8_t type = 22, uint8_t number = 0) {
  SimFwPacket p;
  p.type = type;
  p.number = number;
  p.index = index;
  p.count = count;
  for (size_t i = 0; i < qxsim::kSimFwPacketData; ++i) p.data[i] = static_cast<uint8_t>(index + i);
  return p;
}

// The modem's own builder, so the store is checked against what the modem sends.
Bytes fieldsOf(uint16_t index, uint16_t count, uint8_t type, uint8_t usecase, uint8_t options, uint8_t fill) {
  uint8_t data[FW_PACKET_DATA];
  for (uint8_t i = 0; i < FW_PACKET_DATA; ++i) data[i] = static_cast<uint8_t>(fill + i);
  FwMultiPacket p;
  p.deviceType = type;
  p.updateNumber = 3;
  p.index = index;
  p.numPackets = count;
  p.data = data;
  p.usecase = usecase;
  p.options = options;
  Bytes out(FW_PACKET_SIZE);
  fw_update_multi_build_packet(p, out.data());
  return out;
}

TEST(SimFwStoreTest, TheDecoderTakesExactlyFortyBytesWithAnIndexInsideTheCount) {
  SimFwPacket p;
  // Index 300 and count 1000 do not fit in one byte, so both bytes of each field are checked.
  ASSERT_TRUE(qxsim::simDecodeFwPacket(fieldsOf(300, 1000, 22, 7, 0x40, 0x10), &p));
  EXPECT_EQ(p.type, 22);
  EXPECT_EQ(p.number, 3);
  EXPECT_EQ(p.index, 300);
  EXPECT_EQ(p.count, 1000);
  EXPECT_EQ(p.data[0], 0x10);
  EXPECT_EQ(p.data[31], 0x10 + 31);
  EXPECT_EQ(p.usecase, 7);
  EXPECT_EQ(p.options, 0x40);
  Bytes longer = fieldsOf(1, 2, 22, 255, 255, 0);
  longer.push_back(0);
  const Bytes cases[] = {Bytes(39, 0), longer, fieldsOf(2, 2, 22, 255, 255, 0), Bytes()};
  // The cases are one byte short, one byte long, an index equal to its count, and empty. Indexes
  // run from 0, so 2 of 2 is already outside.
  for (const Bytes& f : cases) {
    SimFwPacket q = p;
    EXPECT_FALSE(qxsim::simDecodeFwPacket(f, &q)) << f.size();
    EXPECT_EQ(q.index, 300) << "left as it was";
  }
}

// The value 255 in a packet's usecase or options matches any device. Otherwise the usecase must be
// equal, and the option bits must be set in the device: 0x41 contains 0x40 and takes the packet,
// 0x01 does not.
TEST(SimFwStoreTest, OnlyPacketsForTheDevicesProductAreKept) {
  struct Case {
    uint8_t packetType, usecase, options;
    uint8_t devType, devUsecase, devOptions;
    bool kept;
  } cases[] = {
      {22, 255, 255, 22, 3, 0, true},   {22, 255, 255, 23, 3, 0, true},  // a mobile takes its product's image
      {22, 255, 255, 30, 3, 0, false},  {22, 3, 255, 22, 3, 0, true},   {22, 4, 255, 22, 3, 0, false},
      {22, 255, 0x40, 22, 3, 0x41, true}, {22, 255, 0x40, 22, 3, 0x01, false},
  };
  for (const Case& c : cases) {
    SimFwStore s;
    SimFwPacket p = packetOf(0, 10, c.packetType);
    p.usecase = c.usecase;
    p.options = c.options;
    EXPECT_EQ(s.hear(p, c.devType, c.devUsecase, c.devOptions), c.kept) << int(c.devType) << " " << int(c.devUsecase);
    EXPECT_EQ(s.held(), c.kept ? 1 : 0);
  }
}

TEST(SimFwStoreTest, ABlockCountsOnceEachOfItsPacketsArrivedAndTheLastMayBePartial) {
  SimFwStore s;
  // A block is 256 packets, so 600 split into 256, 256 and 88. Packet 300 lies in block 1, and
  // leaving it out gives the mask 101 in binary, which is 5; once it arrives the mask is 7.
  const uint16_t count = 600;  // blocks 0 and 1 whole, block 2 of 88 packets
  for (uint16_t i = 0; i < count; ++i)
    if (i != 300) s.hear(packetOf(i, count), 22, 0, 0);
  EXPECT_EQ(s.blockMask(), 0x5u);
  s.hear(packetOf(300, count), 22, 0, 0);
  EXPECT_EQ(s.blockMask(), 0x7u);
  EXPECT_EQ(s.held(), count);
  const Bytes image = s.image();
  ASSERT_EQ(image.size(), count * 32u);
  // 300 + 5 is 305, which wraps to 49 in a byte.
  EXPECT_EQ(image[300 * 32 + 5], static_cast<uint8_t>(300 + 5));
  // Another update number starts over.
  s.hear(packetOf(0, count, 22, 1), 22, 0, 0);
  EXPECT_EQ(s.number(), 1);
  EXPECT_EQ(s.held(), 1);
  EXPECT_EQ(s.blockMask(), 0u);
  // Byte 32 is the first byte of packet 1, which the new update has not brought yet; the old image
  // must not show through.
  EXPECT_EQ(s.image()[32], 0xFF) << "a packet not held reads 0xFF";
}

TEST(SimFwStoreTest, ALossyDeviceMissesWholePacketsRepeatably) {
  SimFwStore a, b;
  // The same rate and seed must give both stores the same losses, packet by packet.
  a.setLoss(0.1, 77);
  b.setLoss(0.1, 77);
  for (uint16_t i = 0; i < 1000; ++i)
    for (int repeat = 0; repeat < 3; ++repeat) {
      const bool heardA = a.hear(packetOf(i, 1000), 22, 0, 0);
      EXPECT_EQ(heardA, b.hear(packetOf(i, 1000), 22, 0, 0));
    }
  // Each packet is heard three times but counted once, as held or as lost. If every repeat drew
  // its own loss, nearly all packets would get through in the end.
  EXPECT_EQ(a.held() + a.lost(), 1000u) << "the repeats of a packet share its fate";
  // A loss of 0.1 over 1000 packets gives about 100 lost; the bounds leave wide room around that.
  EXPECT_GT(a.lost(), 60u);
  EXPECT_LT(a.lost(), 140u);
}

class SimFwWorldTest : public RadioWorldTest {};

// Device 5 matches the broadcast, 6 is of another type and 7 matches but is silent. This separates
// what a device stores from whether it answers.
TEST_F(SimFwWorldTest, DevicesKeepTheBroadcastAndAnswerWithTheirMask) {
  ASSERT_EQ(ctl("dev add 5 type 22"), "ok\n");
  ASSERT_EQ(ctl("dev add 6 type 30"), "ok\n");
  ASSERT_EQ(ctl("dev add 7 type 22"), "ok\n");
  ASSERT_EQ(ctl("dev 7 fault silent"), "ok\n");
  // 300 packets are one whole block and a partial last one of 44, hence the mask 3.
  const uint16_t count = 300;
  for (uint16_t i = 0; i < count; ++i) {
    MbMasterFrame f;
    const Bytes fields = fieldsOf(i, count, 22, 255, 255, static_cast<uint8_t>(i));
    ASSERT_TRUE(mb_master_build_firmware_packet(&f, fields.data(), FW_PACKET_SIZE));
    transmit(f);
    runFor(0.005);
  }
  EXPECT_EQ(ctl("dev 5 fw"), "fw number 3 packets 300 held 300 lost 0 mask 0x00000003\nok\n");
  EXPECT_EQ(ctl("dev 6 fw"), "fw number 0 packets 0 held 0 lost 0 mask 0x00000000\nok\n");
  EXPECT_EQ(ctl("dev 7 fw"), "fw number 3 packets 300 held 300 lost 0 mask 0x00000003\nok\n") << "silent, not deaf";
  // Offset 32 is the start of packet 1, whose data was filled from 1 upwards.
  EXPECT_EQ(ctl("dev 5 fw image 32 4"), "01 02 03 04\nok\n");
  for (uint8_t address : {uint8_t(5), uint8_t(7)}) {
    MbMasterFrame f;
    ASSERT_TRUE(mb_master_build_firmware_status(&f, address));
    transmit(f);
    const std::vector<Bytes> got = runFor(0.05);
    if (address == 7) {
      EXPECT_TRUE(got.empty()) << "a silent device never answers";
      continue;
    }
    // One answer shows that devices 6 and 7 stay quiet when 5 is asked for its mask.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(packetOf(got[0]), qxsim::simFwStatusAnswer(5, 0x3));
  }
}

TEST_F(SimFwWorldTest, ControlLinesSetTheLossAndRefuseWhatTheyCannotRead) {
  ASSERT_EQ(ctl("dev add 5 type 22"), "ok\n");
  EXPECT_EQ(ctl("dev 5 fw loss 10"), "ok\n");
  // The loss is a percentage, so 101 is out of range; the others are a value that is no number, an
  // image length too large, missing arguments and an unknown word.
  for (const char* bad : {"dev 5 fw loss 101", "dev 5 fw loss x", "dev 5 fw image 0 5000", "dev 5 fw image", "dev 5 fw what"})
    EXPECT_NE(ctl(bad).find("error"), std::string::npos) << bad;
  // Before the first packet the image is empty, so the reply is a blank line and ok, not an error.
  EXPECT_EQ(ctl("dev 5 fw image 0 10"), "\nok\n") << "nothing held yet";
}

}  // namespace
