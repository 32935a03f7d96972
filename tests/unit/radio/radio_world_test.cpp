// The simulated radio world behind the motherboard: reads and writes answered after
// their air time and delay, faults, waking, anybody-home and the exchange's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/temp_dir.h"
#include "unit/radio/radio_world_fixture.h"

namespace {

TEST_F(RadioWorldTest, ReadAnswersHaveTheSizesTheModemAccepts) {
  ASSERT_EQ(ctl("dev add 5 type 3"), "ok\n");
  struct Case {
    uint16_t code;
    uint8_t p2;
    size_t total;
  } cases[] = {{0x0001, 0, 41}, {0x0002, 0, 37}, {0x0102, 0, 53}, {0x0301, 0, 37}, {0x0301, 1, 51},
               {0x0801, 0, 53}, {0x0806, 0, 13}, {0x1201, 0, 13}, {0x1201, 1, 21}, {0x1202, 0, 21},
               {0x1203, 0, 39}, {0x1320, 0, 45}, {0x5002, 0, 33}, {0xFE00, 0, 13}, {0xFE01, 0, 37}};
  // A read answer is sender, function, count, data and a two-byte CRC, so the count is the total
  // less 5: 13 bytes for 0xFE00 carry 8 of data. The second parameter can change the size of the
  // same register, as 0x0301 shows with 37 and 51.
  for (const Case& c : cases) {
    read(5, c.code, c.p2);
    const std::vector<Bytes> got = runFor(0.1);
    ASSERT_EQ(got.size(), 1u) << std::hex << c.code;
    const Bytes packet = packetOf(got[0]);
    EXPECT_EQ(got[0][0], 5);
    EXPECT_EQ(packet.size(), c.total) << std::hex << c.code;
    EXPECT_EQ(packet[0], 5);
    EXPECT_EQ(packet[1], 3);
    EXPECT_EQ(packet[2], c.total - 5);
    EXPECT_EQ(calc_crc16(packet.data(), static_cast<uint16_t>(packet.size())), 0) << "CRC-16/MODBUS";
  }
  // The loop leaves no exchange open: an answer from the addressed device closes it before its
  // deadline.
  EXPECT_TRUE(timeouts().empty());
}

TEST_F(RadioWorldTest, VersionsAndCpuIdCarryTheIdentity) {
  ASSERT_EQ(ctl("dev add 5 type 30 version 6.4.1 options 2 usecase 7 cpu 0102030405060708090a0b0c"), "ok\n");
  read(5, 0xFE01);
  const std::vector<Bytes> got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  // The two bytes the board puts in front and the three of the answer's header make the offset 5,
  // and the CRC is cut from the end. What remains is the 32 data bytes that the indexes below
  // count in.
  const Bytes d(got[0].begin() + 5, got[0].end() - 2);  // after [addr][rssi][sender][3][count]
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(d[0], 4);   // minor
  EXPECT_EQ(d[1], 6);   // major
  EXPECT_EQ(d[2], 1);   // minor2
  EXPECT_EQ(d[3], 2);   // options
  EXPECT_EQ(d[5], 30);  // hardware type
  EXPECT_EQ(d[6], 7);   // usecase
  EXPECT_EQ(qxsim::toHex(Bytes(d.begin() + 8, d.begin() + 20)), "01 02 03 04 05 06 07 08 09 0a 0b 0c");
}

TEST_F(RadioWorldTest, HearsAfterTheAirTimeAndAnswersAfterTheDelay) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  ASSERT_EQ(ctl("dev 5 delay 5"), "ok\n");
  const double sent = clock.now();
  read(5, 0x0806);
  // The request is 6 bytes from the function code on: 3, the register low byte first, and three
  // zeros, as the heard line at the end prints them. The device hears it when this air time has
  // passed, not when it is handed over.
  const double air = board.radioAirTimeUs(6 + 5) / 1e6;
  // This stops 4 ms into the 5 ms delay: the device has already heard the request, but no answer
  // may be waiting yet. The 2 ms step further down goes past the delay.
  clock.advance(air + 0.004);
  EXPECT_EQ(status() & 0x0008, 0u) << "answered before its delay";
  ASSERT_EQ(world.find(5)->heard.size(), 1u);
  EXPECT_NEAR(world.find(5)->heard[0].time, sent + air, 1e-9);
  EXPECT_EQ(world.find(5)->heard[0].rq.code, 0x0806);
  clock.advance(0.002);
  EXPECT_EQ(answers().size(), 1u);
  char line[64];
  std::snprintf(line, sizeof line, "%.6f 3 0x0806 06 08 00 00 00\nok\n", sent + air);
  EXPECT_EQ(ctl("dev 5 heard"), line);
}

// The sizes are measured against the plain 13-byte answer: +1 gives 14 and -2 gives 11. An error
// answer is 5 bytes: sender, function with its top bit set (3 becomes 0x83), a code and the CRC.
// The late row has to stay last, because its answer is collected after the loop.
TEST_F(RadioWorldTest, AnswerFaults) {
  struct Case {
    const char* fault;
    size_t answersBeforeDeadline;
    size_t size;           // of the packet, 0 none
    uint8_t sender;
    uint8_t function;
    bool timesOut;         // the board reports the exchange's time-out
  } cases[] = {
      {"dev 5 fault none", 1, 13, 5, 3, false},
      {"dev 5 fault silent", 0, 0, 0, 0, true},
      {"dev 5 fault size 1", 1, 14, 5, 3, false},
      {"dev 5 fault size -2", 1, 11, 5, 3, false},
      {"dev 5 fault error", 1, 5, 5, 0x83, false},
      {"dev 5 fault sender 9", 1, 13, 9, 3, true},  // not the addressee: the exchange stays open
      {"dev 5 fault late 200", 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    // Starting again from an empty world keeps one row's fault from carrying over into the next.
    ASSERT_EQ(ctl("dev clear"), "ok\n");
    ASSERT_EQ(ctl("dev add 5"), "ok\n");
    ASSERT_EQ(ctl(c.fault), "ok\n") << c.fault;
    read(5, 0xFE00);
    const std::vector<Bytes> got = runFor(0.1);  // past the 63 ms time-out
    ASSERT_EQ(got.size(), c.answersBeforeDeadline) << c.fault;
    if (!got.empty()) {
      const Bytes packet = packetOf(got[0]);
      EXPECT_EQ(packet.size(), c.size) << c.fault;
      EXPECT_EQ(packet[0], c.sender) << c.fault;
      EXPECT_EQ(got[0][0], c.sender) << c.fault;
      EXPECT_EQ(packet[1], c.function) << c.fault;
      // Faulty answers still carry a valid CRC, computed over the changed bytes, so the fault
      // shows in the size, sender or function and not as a damaged frame.
      EXPECT_EQ(calc_crc16(packet.data(), static_cast<uint16_t>(packet.size())), 0) << c.fault;
    }
    clock.advance(0.01);
    // Time-outs already reported are not reported again: the sender row and the late row both end
    // in one, and each sees a single 5.
    EXPECT_EQ(timeouts(), c.timesOut ? std::vector<uint8_t>{5} : std::vector<uint8_t>{}) << c.fault;
  }
  // About 110 ms of the 200 ms have passed by the end of the loop, so another 200 ms reaches the
  // answer.
  EXPECT_EQ(runFor(0.2).size(), 1u) << "the late answer still arrives, after the time-out";
}

TEST_F(RadioWorldTest, OnlyTheAddresseesAnswerEndsTheExchange) {
  // Both answers are delivered to the modem, but the one from 9 leaves the exchange with 5 open
  // until it times out, while the one from 5 closes it.
  for (uint8_t from : {9, 5}) {
    read(5, 0xFE00);  // nobody at 5: only the injected answer comes
    ASSERT_TRUE(board.injectDeviceAnswer(from, 0x40, qxsim::simReadAnswer(from, Bytes(8, 0))));
    EXPECT_EQ(answers().size(), 1u);
    runFor(0.1);
    EXPECT_EQ(timeouts(), from == 9 ? std::vector<uint8_t>{5} : std::vector<uint8_t>{}) << int(from);
  }
}

TEST_F(RadioWorldTest, SharedAddressAnswersTwice) {
  ASSERT_EQ(ctl("dev add 5 cpu 010101010101010101010101"), "ok\n");
  ASSERT_EQ(ctl("dev add 5"), "error address in use (add shared)\n");
  ASSERT_EQ(ctl("dev add 5 cpu 020202020202020202020202 shared"), "ok\n");
  // The number after # counts the devices sharing an address from 0, so #1 is the second one
  // added, the one with CPU id 02. Its longer delay puts its answer behind the other's, which the
  // order checked below relies on.
  ASSERT_EQ(ctl("dev 5#1 delay 10"), "ok\n");
  read(5, 0xFE01);
  const std::vector<Bytes> got = runFor(0.1);
  ASSERT_EQ(got.size(), 2u);
  // The CPU id starts at data byte 8, and the data starts at index 5 of the item.
  EXPECT_EQ(got[0][5 + 8], 0x01);
  EXPECT_EQ(got[1][5 + 8], 0x02);
  EXPECT_TRUE(timeouts().empty());
}

TEST_F(RadioWorldTest, ForcedSleepIsAcknowledgedThenTheDeviceSleeps) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  MbMasterFrame f;
  mb_master_build_force_sleep(&f, 5, 0);
  transmit(f);
  std::vector<Bytes> got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 2, got[0].end() - 2)), "05 10 06 b0 00 00 08");
  // The acknowledgement has gone out in full although the device now sleeps: it sleeps after
  // answering, or the modem would see a time-out for a write that worked.
  EXPECT_TRUE(world.find(5)->asleep);
  read(5, 0xFE00);
  EXPECT_TRUE(runFor(0.1).empty());
  // The single frame heard is the sleep write itself; the read after it is not counted.
  EXPECT_EQ(world.find(5)->heard.size(), 1u) << "a sleeping device hears no ordinary frame";
}

TEST_F(RadioWorldTest, GuardedWritesWithAWrongGuardAreRefused) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer, so the rows can share one
    // signature while each fixes its own address and arguments.
    bool (*build)(MbMasterFrame*);
  } cases[] = {
      {"reset", [](MbMasterFrame* f) { return mb_master_build_force_reset(f, 5); }},
      {"sleep", [](MbMasterFrame* f) { return mb_master_build_force_sleep(f, 5, 1); }},
      {"misc", [](MbMasterFrame* f) { return mb_master_build_misc(f, 5, 1, nullptr, 0); }},
      {"flash start", [](MbMasterFrame* f) { return mb_master_build_flash_start(f, 5); }},
  };
  for (const Case& c : cases) {
    MbMasterFrame f;
    c.build(&f);
    f.bytes[8] ^= 0x01;  // spoil the guard's second byte
    transmit(f);
    const std::vector<Bytes> got = runFor(0.1);
    ASSERT_EQ(got.size(), 1u) << c.name;
    // This is a Modbus exception: the write function 0x10 with its top bit set gives 0x90, and
    // code 3 stands for an illegal value. A refused write must also change nothing, which is why
    // sleep and resets are checked as well.
    EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 2, got[0].end() - 2)), "05 90 03") << c.name;
    EXPECT_FALSE(world.find(5)->asleep) << c.name;
    EXPECT_EQ(world.find(5)->resets, 0) << c.name;
  }
  MbMasterFrame f;
  mb_master_build_force_reset(&f, 5);
  transmit(f);
  EXPECT_EQ(runFor(0.1).size(), 1u);
  // Exactly 1 also shows that none of the refused frames before it counted as a reset.
  EXPECT_EQ(world.find(5)->resets, 1) << "the right guard resets it";
}

TEST_F(RadioWorldTest, WakingBySleepingListAndTinyWake) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  ASSERT_EQ(ctl("dev add 6"), "ok\n");
  ASSERT_EQ(ctl("dev 5 sleep"), "ok\n");
  ASSERT_EQ(ctl("dev 6 sleep"), "ok\n");
  MbMasterFrame f;
  mb_master_build_read(&f, 6, MBR_VERSIONS, 0, 0);
  f.waking = true;  // even as a waking packet, a read does not wake it
  transmit(f);
  EXPECT_TRUE(runFor(0.1).empty());
  // A frame sent as a waking packet reaches a sleeping device and is recorded, whereas an ordinary
  // one is not heard at all. Being heard does not wake it, though; that depends on what the frame
  // says.
  EXPECT_EQ(world.find(6)->heard.size(), 1u);
  uint8_t mask[32];
  std::memset(mask, 0xFF, sizeof mask);
  // The mask has one bit per address, lowest first, and a set bit means stay asleep. Address 5 is
  // bit 5 of byte 0, so that byte becomes 0xDF and the other addresses, 6 among them, keep their
  // bits.
  mask[0] &= static_cast<uint8_t>(~(1u << 5));
  mb_master_build_sleeping_list(&f, mask);
  transmit(f);
  EXPECT_TRUE(runFor(0.1).empty()) << "a broadcast is not answered";
  EXPECT_FALSE(world.find(5)->asleep) << "its bit is clear";
  EXPECT_TRUE(world.find(6)->asleep) << "its bit is set";
  mb_master_build_tiny_wake(&f, 6);
  transmit(f);
  runFor(0.1);
  EXPECT_FALSE(world.find(6)->asleep);
  // Nothing wakes between the two rounds, so the flag going from 1 to 0 shows that announcing uses
  // it up, for the device woken by the list as well as for the one woken by the tiny wake.
  for (uint8_t woken : {1, 0}) {  // the first announcement after a wake says so, once
    // A payload of zeros disables no address, so both devices may answer.
    spi(12, Bytes(33, 0));
    runFor(0.05);
    const std::vector<Bytes> got = anybodyHome();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][7], woken);
    EXPECT_EQ(got[1][7], woken);
  }
}

TEST_F(RadioWorldTest, AddressAndChannelChangesFollowTheAcknowledgement) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  // The options are pairs of a number and its value: option 0 sets the address, here to 7, and
  // option 9 further down sets the channel, here to 4.
  const uint8_t newAddress[2] = {0x00, 0x07};
  MbMasterFrame f;
  // The device answers first and changes over afterwards. Were it the other way round, the
  // acknowledgement would come from an address, or on a channel, that the modem is not waiting
  // for.
  ASSERT_TRUE(mb_master_build_radio_params(&f, 5, 0, newAddress, 2));
  transmit(f);
  std::vector<Bytes> got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], 5) << "acknowledged under the old address";
  read(7, 0xFE00);
  EXPECT_EQ(runFor(0.1).size(), 1u);

  const uint8_t channel[2] = {0x09, 0x04};
  ASSERT_TRUE(mb_master_build_radio_params(&f, 7, 0, channel, 2));
  transmit(f);
  EXPECT_EQ(runFor(0.1).size(), 1u) << "acknowledged on the old channel";
  read(7, 0xFE00);
  EXPECT_TRUE(runFor(0.1).empty()) << "now on channel 4";
  // The modem has to follow to the new channel before the device can be reached; the same read
  // that got no answer above is then answered.
  setChannel(4);
  read(7, 0xFE00);
  EXPECT_EQ(runFor(0.1).size(), 1u);
}

TEST_F(RadioWorldTest, NoDeviceTakesAddressZeroOr255) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  // 0 is the broadcast address, so a device that took it could not be addressed alone. Both rounds
  // use the device at 5, so the second also depends on the first having left its address as it
  // was.
  for (uint8_t address : {0, 255}) {
    const uint8_t option[2] = {0x00, address};
    MbMasterFrame f;
    ASSERT_FALSE(mb_master_build_radio_params(&f, 5, 0, option, 2)) << "the modem's builder refuses it";
    // The general write builder takes the option bytes as given, which gets the frame past the
    // check in the radio parameters builder and leaves the refusal to the device.
    mb_master_build_write(&f, 5, MBR_RADIO_PARAMS, option, 2);  // a stray frame that does carry it
    transmit(f);
    const std::vector<Bytes> got = runFor(0.1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 2, got[0].end() - 2)), "05 90 03") << int(address);
    EXPECT_NE(world.find(5), nullptr) << int(address);
  }
}

TEST_F(RadioWorldTest, AnybodyHomeFromAwakeDevicesTheMaskAllows) {
  ASSERT_EQ(ctl("dev add 5 type 3 version 6.4.0 cpu 0a0b0c0d0e0f101112131415"), "ok\n");
  ASSERT_EQ(ctl("dev add 6"), "ok\n");
  ASSERT_EQ(ctl("dev add 7"), "ok\n");
  ASSERT_EQ(ctl("dev 7 sleep"), "ok\n");
  Bytes p(33, 0);
  // The same one bit per address as in the sleeping list, but here a set bit means the device must
  // not answer. With 6 masked and 7 asleep, 5 is the one left.
  p[0] = 1u << 6;  // 6 disabled
  spi(12, p);
  clock.advance(0.05);
  const std::vector<Bytes> got = anybodyHome();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 22u);
  // From index 3 on the item holds the address, major and minor version, hardware type, woken flag
  // and the 12-byte CPU id.
  EXPECT_EQ(got[0][3], 5);
  EXPECT_EQ(got[0][4], 6);
  EXPECT_EQ(got[0][5], 4);
  EXPECT_EQ(got[0][6], 3);
  EXPECT_EQ(got[0][7], 0) << "not woken from sleep";
  EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 8, got[0].begin() + 20)), "0a 0b 0c 0d 0e 0f 10 11 12 13 14 15");
}

// A device the modem's devices list takes in stops announcing itself; one it leaves out,
// or one that reset since, announces again.
TEST_F(RadioWorldTest, ListedDevicesDoNotAnswerAnybodyHome) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  ASSERT_EQ(ctl("dev add 6"), "ok\n");
  // Sends an anybody-home that disables no address and returns who answered, in the order of the
  // answers. A device missing from the result was therefore silent because of its own state and
  // not because of the mask.
  const auto announcers = [&] {
    spi(12, Bytes(33, 0));
    runFor(0.05);
    std::vector<int> out;
    for (const Bytes& a : anybodyHome()) out.push_back(a[3]);
    return out;
  };
  const auto broadcastList = [&](std::initializer_list<uint8_t> addresses) {
    std::vector<MbListedDevice> devices(1, MbListedDevice{0, 0});  // index 0: the modem
    for (uint8_t a : addresses) devices.push_back(MbListedDevice{a, 0, 0x200});
    uint8_t mask[32];
    mb_master_devices_list_mask(mask, devices.data(), devices.size());
    MbMasterFrame f;
    // An ASSERT inside a lambda returns from the lambda alone, so after a failure here the test
    // would go on with the checks below.
    ASSERT_TRUE(mb_master_build_devices_list(&f, mask, false));
    transmit(f);
    EXPECT_TRUE(runFor(0.1).empty()) << "a broadcast is not answered";
  };
  EXPECT_EQ(announcers(), (std::vector<int>{5, 6}));
  broadcastList({5});
  EXPECT_TRUE(world.find(5)->listed);
  EXPECT_FALSE(world.find(6)->listed);
  EXPECT_EQ(announcers(), (std::vector<int>{6}));
  // Two anybody-home rounds have gone out by now, yet heard is 1: it counts the devices list
  // broadcast and not those rounds.
  EXPECT_EQ(ctl("dev list"),
            "5 type 0 awake channel -1 resets 0 heard 1 listed\n6 type 0 awake channel -1 resets 0 heard 1\nok\n");
  // A list replaces the one before and does not add to it: 5 was in the first and is missing from
  // this one, so it loses its listed state.
  broadcastList({6});
  EXPECT_EQ(announcers(), (std::vector<int>{5})) << "a list without it lets it announce again";
  broadcastList({5, 6});
  EXPECT_TRUE(announcers().empty());
  MbMasterFrame reset;
  ASSERT_TRUE(mb_master_build_force_reset(&reset, 6));
  transmit(reset);
  runFor(0.1);
  // The reset clears the listed state of 6 alone; 5 stays listed from the last broadcast and
  // remains silent.
  EXPECT_EQ(announcers(), (std::vector<int>{6})) << "a reset device starts over";
}

// The rows run in order on one world: the first adds device 5, which the later rows use. The
// refused adds must leave nothing behind, and the first "dev list" checks that by showing 5 alone,
// still with no frame heard.
TEST_F(RadioWorldTest, ControlLines) {
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"dev add 5 type 3 version 6.4.1 options 2 usecase 1 channel 2", "ok\n"},
      {"dev add 0", "error bad device\n"},
      {"dev add 255", "error bad device\n"},
      {"dev add 256", "error bad device\n"},
      {"dev add 8 version 1.2", "error bad device\n"},
      {"dev add 8 cpu 0102", "error bad device\n"},
      {"dev add 8 type", "error bad device\n"},
      {"dev 9 delay 3", "error no such device\n"},
      {"dev 5#1 delay 3", "error no such device\n"},
      {"dev 5 fault late x", "error bad fault\n"},
      {"dev 5 fault size 0", "error bad fault\n"},
      {"dev 5 fault sender 300", "error bad fault\n"},
      {"dev 5 rssi 300", "error bad rssi\n"},
      {"dev 5 page 0x0001 zz", "error bad page\n"},
      {"dev 5 delay soon", "error bad delay\n"},
      {"dev 5 page 0x0806 01020304", "ok\n"},
      {"dev 5 jump", "error bad dev command\n"},
      {"dev list", "5 type 3 awake channel 2 resets 0 heard 0\nok\n"},
      {"dev 5 remove", "ok\n"},
      {"dev list", "ok\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ctl(c.line), c.answer) << c.line;
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  // Two hex digits make a byte, so this is a page of 240 bytes, the longest accepted here; the
  // next line tries one byte more.
  EXPECT_EQ(ctl("dev 5 page 0xF001 " + std::string(2 * 240, '4')), "ok\n");
  EXPECT_EQ(ctl("dev 5 page 0xF001 " + std::string(2 * 241, '4')), "error bad page\n")
      << "a read answer's count byte could not hold it";
  // Detaching the world comes last, since no dev line can reach a device after it.
  board.setWorld(nullptr);
  EXPECT_EQ(ctl("dev list"), "error no radio world\n");
}

TEST_F(RadioWorldTest, PagesWrittenAreReadBack) {
  ASSERT_EQ(ctl("dev add 5"), "ok\n");
  ASSERT_EQ(ctl("dev 5 page 0x0806 0a0b0c"), "ok\n");
  read(5, 0x0806);
  std::vector<Bytes> got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  // The page was set with 3 bytes, but the answer keeps this register's fixed 8 and fills the rest
  // with zeros. The modem checks answers by size, so a short page must not shorten them.
  EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 5, got[0].end() - 2)), "0a 0b 0c 00 00 00 00 00");
  const uint8_t control[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  MbMasterFrame f;
  mb_master_build_params_write(&f, 5, MBR_CONTROL_PARAMS, control, 0x80 | 16);
  transmit(f);
  ASSERT_EQ(runFor(0.1).size(), 1u);
  // All 16 bytes were written, but this form of the read asks for the short answer, which returns
  // the first 8.
  mb_master_build_params_read(&f, 5, MBR_CONTROL_PARAMS, false);
  transmit(f);
  got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 5, got[0].end() - 2)), "01 02 03 04 05 06 07 08");
  read(5, 0x4444);
  got = runFor(0.1);
  ASSERT_EQ(got.size(), 1u);
  // Exception code 2, an illegal address in Modbus, is the answer to a register the device does
  // not have; code 3 is for a value it refuses.
  EXPECT_EQ(qxsim::toHex(Bytes(got[0].begin() + 2, got[0].end() - 2)), "05 83 02") << "no such register";
}

TEST_F(RadioWorldTest, WorldFile) {
  TempDir dir;
  const std::string path = dir.file("test.world");
  {
    // The inner scope closes the stream, and so writes the file out, before loadFile opens it. The
    // comment, the blank line and the indented line in it are all to be accepted by the loader.
    std::ofstream out(path);
    out << "# two beacons\n\ndev add 5 type 3\n  dev add 6 type 3\ndev 6 sleep\n";
  }
  std::string why;
  ASSERT_TRUE(world.loadFile(board, path, &why)) << why;
  EXPECT_EQ(world.deviceCount(), 2u);
  EXPECT_TRUE(world.find(6)->asleep);
  {
    std::ofstream out(path);
    out << "dev add 9\ndev add 9\n";
  }
  EXPECT_FALSE(world.loadFile(board, path, &why));
  // The reason gives the line number counted from 1, the line itself and the control answer to it,
  // so a mistake in a world file can be found from the message.
  EXPECT_NE(why.find(":2: dev add 9: error address in use"), std::string::npos) << why;
  EXPECT_FALSE(world.loadFile(board, path + ".missing", &why));
  EXPECT_EQ(why, "cannot read " + path + ".missing");
}

}  // namespace

namespace {

// Upload steps built by the modem's builders, each answered by the device it went to
// with its confirmation and the status set for it; a broadcast is confirmed by nobody.
TEST_F(RadioWorldTest, UploadStepsAreConfirmedWithTheDevicesStatus) {
  ASSERT_EQ(ctl("dev add 23 type 23"), "ok\n");
  const uint8_t chunkBytes[60] = {};
  // Builds one frame of each upload kind for a destination, so the same five can go to device 23
  // and then to address 0 as broadcasts. EXPECT is used inside because ASSERT needs a function
  // returning void, and this one returns the frames.
  auto steps = [&](uint8_t destination) {
    std::vector<MbMasterFrame> frames(5);
    MbOwlPosition owl;
    owl.destination = destination;
    owl.address = 9;
    EXPECT_TRUE(mb_master_build_owl_position(&frames[0], owl));
    MbSubmapSettings settings;
    settings.destination = destination;
    EXPECT_TRUE(mb_master_build_submap_settings(&frames[1], settings));
    const uint8_t zone[8] = {1, 2, 1, 1, 0x10, 0, 0x20, 0};  // zone 1's second point
    EXPECT_TRUE(mb_master_build_zones(&frames[2], destination, zone, sizeof zone));
    const uint8_t schedule[14] = {};
    EXPECT_TRUE(mb_master_build_schedule(&frames[3], destination, true, schedule, sizeof schedule));
    // The chunk starts at offset 46 of 60 bytes, so 14 remain for it; its confirmation has to
    // repeat that length.
    EXPECT_TRUE(mb_master_build_ultomap_chunk(&frames[4], destination, chunkBytes, sizeof chunkBytes, 46));
    return frames;
  };
  // The status comes from the scenario and not from the content of the frame, so one round with 0
  // and one with 6 show that it is passed on in every kind of confirmation.
  for (uint8_t status : {0, 6}) {
    ASSERT_EQ(ctl("dev 23 confirm " + std::to_string(status)), "ok\n");
    for (const MbMasterFrame& f : steps(23)) {
      transmit(f);
      const std::vector<Bytes> got = runFor(0.1);
      ASSERT_EQ(got.size(), 1u) << int(f.bytes[1]);
      const Bytes a = packetOf(got[0]);
      EXPECT_EQ(a[0], 23);
      EXPECT_EQ(a[1], f.bytes[1]);
      const bool chunk = f.bytes[1] == 117;
      // A plain confirmation is sender, function, status and CRC, 5 bytes. The one for a chunk
      // puts a sub-code and a length before the status, which makes 7 and moves the status from
      // index 2 to index 4.
      ASSERT_EQ(a.size(), chunk ? 7u : 5u) << int(f.bytes[1]);
      if (chunk) {
        EXPECT_EQ(a[2], 7) << "the chunk confirmation's sub-code";
        EXPECT_EQ(a[3], 14) << "the bytes of the last chunk, from offset 46 on";
      }
      EXPECT_EQ(a[chunk ? 4 : 2], status) << int(f.bytes[1]);
      EXPECT_EQ(calc_crc16(a.data(), static_cast<uint16_t>(a.size())), 0);
    }
  }
  for (const MbMasterFrame& f : steps(0)) transmit(f);
  EXPECT_TRUE(runFor(0.1).empty());
  // A status is one byte in the confirmation, so 300 does not fit.
  EXPECT_EQ(ctl("dev 23 confirm 300"), "error bad status\n");
}

}  // namespace
