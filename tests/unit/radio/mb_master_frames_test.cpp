// Every request frame of the device radio protocol, byte for byte, from explicit inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "protocols/mb_master_frames.h"
#include "protocols/radio_guards.h"
#include "unit/radio/radio_frames_fixture.h"

namespace {

// Calls the frame builders with fixed inputs and compares the result with literal hex text, so a
// moved field, a swapped byte order or a wrong length shows at once. One table pairs each builder
// call with its expected bytes, which run from the destination in byte 0 through byte f.length.
// Frames start filled with 0xAA, so anything a builder leaves uncleared or touches while refusing
// stands out. Further tests cover payload limits, splitting a buffer into chunks, and the helpers
// that pick a device or build an address mask before a frame is made.
const uint8_t kSeq32[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
const uint8_t kNine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// Inputs for the centimetre frame, most of them at or past a field's limit. Each range takes three
// bytes, address then a 16-bit distance low byte first, so 5 and 1500 become 05 dc 05. The two
// slots beyond rangeCount go out as six zeros.
MbCoordinates cmCoordinates() {
  MbCoordinates c;
  c.address = 12;
  const uint8_t pos[6] = {0xe8, 0x03, 0xd0, 0x07, 0x64, 0x00};
  std::memcpy(c.position, pos, 6);
  c.ranges[0] = {5, 1500};
  c.ranges[1] = {6, 70000};  // beyond 16 bits: saturates
  c.rangeCount = 2;
  // Shares one byte with the two flags set next: the capped 7 fills bits 0-2 and the flags add
  // 0x08 and 0x10, giving 1f.
  c.rangesRead = 9;  // sent as 7
  c.zoneAlarm = true;
  c.waitsReadConfirm = true;
  c.pairAngle = 450;
  c.trust = 0xFF;  // bits 0-6 only
  c.zoneIndex = 3;
  // Packed into one byte with minQualitySet, which gives the 03 that follows the zone index.
  c.notGoodForStreaming = true;
  c.minQualitySet = true;
  return c;
}

// The high-resolution flag changes the frame code from 57 to 5e and widens each position value
// from two bytes to four, so all 12 position bytes are used here.
MbCoordinates mmCoordinates() {
  MbCoordinates c;
  c.address = 12;
  c.highResolution = true;
  const uint8_t pos[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  std::memcpy(c.position, pos, 12);
  for (uint8_t k = 0; k < 4; k++) c.ranges[k] = {static_cast<uint8_t>(k + 1), static_cast<uint32_t>(k + 1)};
  c.rangeCount = 9;  // at most 4 are sent
  c.waitsOtherConfirm = true;
  // Checks the sign in a 16-bit field: -10 is 0xFFF6 and goes out as f6 ff.
  c.pairAngle = -10;
  c.trust = 50;
  return c;
}

// A stationary beacon's position. The destination keeps its default and the frame goes to 0, the
// broadcast address. Coordinates take four bytes each, so 300 becomes 2c 01 00 00, and every pair
// slot is in use.
MbOwlPosition beaconPosition() {
  MbOwlPosition p;
  p.address = 7;
  p.x = 1000;
  p.y = 2000;
  p.z = 300;
  const uint8_t us[4] = {0x9c, 1, 2, 3};
  std::memcpy(p.ultrasound, us, 4);
  p.submaps[0] = {1, 0x08};
  p.submaps[1] = {2, 0x10};
  p.submaps[2] = {3, 0x20};
  p.submaps[3] = {4, 0x00};
  p.submapCount = 5;  // at most 4 pairs are sent
  return p;
}

// Starts from the beacon on purpose, so leftovers in the structure can be seen not to reach the
// frame. The inherited ultrasound bytes 9c 01 02 03 are sent as zeros, and pairs 1 to 3, still
// filled in, go out as ff ff because submapCount is 1.
MbOwlPosition mobilePosition() {
  MbOwlPosition p = beaconPosition();
  p.destination = 9;
  p.mobile = true;
  p.allFrozen = true;
  p.x = -1;
  p.y = 0;
  p.z = 1500;
  p.submaps[0] = {3, 0x10};
  p.submapCount = 1;
  return p;
}

MbSubmapSettings submapSettings() {
  MbSubmapSettings s;
  s.id = 4;
  s.topHeightCm = 250;
  // 36100 leaves 100 after the modulo, sent as 64 00.
  s.angleX100 = 36100;  // taken modulo 36000
  s.quat[0] = 10000;
  s.quat[3] = -1;
  // Opposite signs in x and y make a swapped or wrongly extended coordinate visible: point 0 is
  // (1, -1), sent as 01 00 ff ff.
  for (int k = 0; k < 8; k++) s.points[k] = {static_cast<int16_t>(k + 1), static_cast<int16_t>(-(k + 1))};
  s.pointCount = 9;  // at most 8 are sent
  s.temperatureMinus23 = -3;
  s.helperAddress = 6;
  s.maxHelperDeviationCm = 40;
  s.bottomHeightCm = -20;
  return s;
}

// Expected text of the eight points from submapSettings. For k from 1 to 8, 256 - k is the low
// byte of -k and the high byte is ff, so k = 3 gives " 03 00 fd ff". Each piece is 12 characters
// plus the terminator and fits the 16-byte buffer.
std::string submapPoints() {
  std::string s;
  char b[16];
  for (int k = 1; k <= 8; k++) {
    std::snprintf(b, sizeof b, " %02x 00 %02x ff", k, 256 - k);
    s += b;
  }
  return s;
}

// One builder call and everything it must produce. In this table addressing is 1 exactly where the
// destination byte is 00, and waking is true for the sleeping list and the tiny wake frame.
struct FrameCase {
  const char* name;
  std::function<bool(MbMasterFrame*)> build;
  std::string hex;  // bytes 0 to length
  uint8_t addressing;
  bool waking;
};

// Builds the table but runs none of the builders: the lambdas are called after this function has
// returned. The arrays they use are therefore static, and routed is captured by value; an ordinary
// local array would be gone by then.
std::vector<FrameCase> frameCases() {
  const std::string guardReset = " 52 53 54 21", guardSleep = " 53 4c 50 21", guardMisc = " 4d 53 43 21";
  uint8_t mask[32] = {};
  // An address sits at byte address / 8, bit address % 8: this is address 5, and bit 0 of byte 25
  // is address 200.
  mask[0] = 0x20;
  mask[25] = 0x01;
  static uint8_t maskCopy[32];
  std::memcpy(maskCopy, mask, 32);
  static uint8_t allSet[32];
  std::memset(allSet, 0xFF, 32);
  static uint8_t ulto[50];
  for (int i = 0; i < 50; i++) ulto[i] = static_cast<uint8_t>(i);
  static const uint8_t two[2] = {0x01, 0x02}, abc[3] = {0xaa, 0xbb, 0xcc}, rec[2] = {0x41, 0x42},
                       fw[2] = {0x10, 0x20}, dead[2] = {0xde, 0xad}, sel4[4] = {0xaa, 0xbb, 0xcc, 0xdd},
                       us3[3] = {0x11, 0x22, 0x33}, radio[4] = {0x00, 0x07, 0x09, 0x04}, z3[3] = {1, 2, 3};
  static const MbBeaconItem beacon{7, 1000, -1, 3};
  MbRoutedParams routed;
  routed.defaultHeightMm = -100;
  routed.pair[0] = 1;
  routed.pair[1] = 7;
  routed.pair[2] = 30;
  routed.rtp[0] = 2;
  routed.rtp[1] = 3;
  // Distinct bytes reveal the order on the wire, 04 03 02 01; the longitude -2 shows the sign
  // being kept, fe ff ff ff.
  routed.latitude = 0x01020304;
  routed.longitude = -2;
  return {
      {"read versions", [](MbMasterFrame* f) { return mb_master_build_read(f, 5, MBR_VERSIONS, 0, 0); },
       "05 03 00 fe 00 00 00", 0, false},
      {"long ultrasound read", [](MbMasterFrame* f) { return mb_master_build_params_read(f, 5, MBR_US_PARAMS, true); },
       "05 03 01 03 00 01 00", 0, false},
      {"short control read",
       [](MbMasterFrame* f) { return mb_master_build_params_read(f, 5, MBR_CONTROL_PARAMS, false); },
       "05 03 01 12 00 00 00", 0, false},
      {"self-control write",
       [](MbMasterFrame* f) {
         // The two sizes differ: 9 bytes are copied and the size byte announces 16, so seven zeros
         // follow the data before the trailing byte.
         return mb_master_build_padded_write(f, 5, MBR_SELFCONTROL_PARAMS, kNine, MB_SELFCONTROL_BUFFERED,
                                             MB_SELFCONTROL_WRITTEN);
       },
       "05 10 02 12 00 00 10" + seq(1, 9) + zeros(7) + zeros(1), 0, false},
      {"self-calibration write",
       [](MbMasterFrame* f) {
         // Same padding with other sizes: 4 bytes copied, 10 announced, six zeros between.
         return mb_master_build_padded_write(f, 5, MBR_US_AMPL_SELFCAL, sel4, MB_US_AMPL_SELFCAL_BUFFERED,
                                             MB_US_AMPL_SELFCAL_WRITTEN);
       },
       "05 10 03 12 00 00 0a aa bb cc dd" + zeros(6) + zeros(1), 0, false},
      {"stop movement",
       [](MbMasterFrame* f) {
         // No source data at all: a null pointer with size 0 is accepted and the four announced
         // bytes are zeros.
         return mb_master_build_padded_write(f, 5, MBR_STOP_MOVEMENT, nullptr, 0, MB_STOP_MOVEMENT_SIZE);
       },
       "05 10 03 04 00 00 04" + zeros(4) + zeros(1), 0, false},
      {"long ultrasound write",
       [](MbMasterFrame* f) { return mb_master_build_params_write(f, 5, MBR_US_PARAMS, us3, 0x83); },
       "05 10 01 03 00 01 03 11 22 33 00", 0, false},
      {"control write", [](MbMasterFrame* f) { return mb_master_build_params_write(f, 5, MBR_CONTROL_PARAMS, us3, 2); },
       "05 10 01 12 00 00 02 11 22 00", 0, false},
      {"forced reset", [](MbMasterFrame* f) { return mb_master_build_force_reset(f, 5); },
       "05 10 00 b0 00 00 08" + guardReset + zeros(4) + zeros(1), 0, false},
      {"forced sleep of all", [](MbMasterFrame* f) { return mb_master_build_force_sleep(f, 0, 1); },
       "00 10 06 b0 00 00 08" + guardSleep + " 01" + zeros(3) + zeros(1), 1, false},
      {"flash start", [](MbMasterFrame* f) { return mb_master_build_flash_start(f, 5); },
       "05 10 00 fb 00 00 04 47 4f 21 21 00", 0, false},
      {"flash buffer", [](MbMasterFrame* f) { return mb_master_build_flash_buffer(f, 5, 0x01020304, kSeq32); },
       "05 10 00 fa 00 00 24 04 03 02 01" + seq(0, 32) + zeros(1), 0, false},
      {"flash address", [](MbMasterFrame* f) { return mb_master_build_flash_address(f, 5, 0x08004000); },
       "05 10 01 fa 00 00 04 00 40 00 08 00", 0, false},
      {"misc padded to 32", [](MbMasterFrame* f) { return mb_master_build_misc(f, 5, 7, abc, 2); },
       "05 10 07 b0 00 00 20" + guardMisc + " 07 f8 aa bb" + zeros(24) + zeros(1), 0, false},
      {"file line read", [](MbMasterFrame* f) { return mb_master_build_file_read(f, 5, 2, 0x0103); },
       "05 03 02 f0 03 01 00", 0, false},
      {"file line write", [](MbMasterFrame* f) { return mb_master_build_file_write(f, 5, 2, 0x0103, rec, 2); },
       "05 10 02 f0 03 01 02 41 42 00", 0, false},
      {"self-oscillogram part", [](MbMasterFrame* f) { return mb_master_build_self_oscill_read(f, 5, 4, 9); },
       "05 03 04 23 00 09 00", 0, false},
      {"radio parameters", [](MbMasterFrame* f) { return mb_master_build_radio_params(f, 5, 3, radio, 4); },
       "05 10 01 01 00 03 04 00 07 09 04 00", 0, false},
      {"routed parameters", [routed](MbMasterFrame* f) { return mb_master_build_routed_params(f, 5, routed); },
       "05 10 02 50 00 00 1c 9c ff" + zeros(8) + " 01 07 1e 02 03 00 04 03 02 01 fe ff ff ff" + zeros(4) + zeros(1), 0,
       false},
      {"devices list", [](MbMasterFrame* f) { return mb_master_build_devices_list(f, maskCopy, true); },
       "00 10 00 31 01 00 20 20" + zeros(24) + " 01" + zeros(6) + zeros(1), 1, false},
      {"sleeping list", [](MbMasterFrame* f) { return mb_master_build_sleeping_list(f, allSet); },
       "00 10 01 31 00 00 20" + std::string(" ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff"
                                            " ff ff ff ff ff ff ff ff") + zeros(1),
       1, true},
      {"tiny wake", [](MbMasterFrame* f) { return mb_master_build_tiny_wake(f, 9); }, "00 65 01 09 00", 1, true},
      {"coordinates cm", [](MbMasterFrame* f) { return mb_master_build_coordinates(f, cmCoordinates()); },
       "00 57 01 0c e8 03 d0 07 64 00 05 dc 05 06 ff ff" + zeros(6) + " 1f c2 01 7f 03 03 00" + zeros(1), 1, false},
      {"coordinates mm", [](MbMasterFrame* f) { return mb_master_build_coordinates(f, mmCoordinates()); },
       "00 5e 01 0c 01 00 00 00 02 00 00 00 03 00 00 00 01 01 00 02 02 00 03 03 00 04 04 00 a0 f6 ff 32 00 00 00" +
           zeros(1),
       1, false},
      {"beacons pack, last", [](MbMasterFrame* f) { return mb_master_build_beacons_pack(f, &beacon, true); },
       "00 5f 81 07 e8 03 00 00 ff ff ff ff 03 00 00 00 00 00", 1, false},
      {"beacons pack, none", [](MbMasterFrame* f) { return mb_master_build_beacons_pack(f, nullptr, false); },
       "00 5f 00 00", 1, false},
      {"owl position, beacon", [](MbMasterFrame* f) { return mb_master_build_owl_position(f, beaconPosition()); },
       "00 5f a1 07 e8 03 00 00 d0 07 00 00 2c 01 00 00 9c 01 02 03 01 08 02 10 03 20 04 00 00", 1, false},
      {"owl position, mobile", [](MbMasterFrame* f) { return mb_master_build_owl_position(f, mobilePosition()); },
       "09 5f c1 07 ff ff ff ff 00 00 00 00 dc 05 00 00 00 00 00 00 03 10 ff ff ff ff ff ff 00", 0, false},
      {"submap settings", [](MbMasterFrame* f) { return mb_master_build_submap_settings(f, submapSettings()); },
       "00 60 04 00 fa 00 64 00 10 27 00 00 00 00 ff ff 08" + submapPoints() + " fd 06 28 ec ff 00", 1, false},
      {"last ulto-map chunk", [](MbMasterFrame* f) { return mb_master_build_ultomap_chunk(f, 9, ulto, 50, 46); },
       "09 75 06 84 2e 00 00 00 2e 2f 30 31 00", 0, false},
      {"broadcast message", [](MbMasterFrame* f) { return mb_master_build_broadcast_message(f, 4, two, 2); },
       "00 67 04 01 02 00", 1, false},
      {"start message", [](MbMasterFrame* f) { return mb_master_build_broadcast_message(f, 1, nullptr, 0); },
       "00 67 01 00", 1, false},
      {"reply schedule", [](MbMasterFrame* f) { return mb_master_build_schedule(f, 9, true, abc, 3); },
       "09 73 01 aa bb cc 00", 0, false},
      {"zones", [](MbMasterFrame* f) { return mb_master_build_zones(f, 0, z3, 3); }, "00 61 01 02 03", 1, false},
      {"firmware packet", [](MbMasterFrame* f) { return mb_master_build_firmware_packet(f, fw, 2); }, "00 76 10 20", 1,
       false},
      {"firmware status", [](MbMasterFrame* f) { return mb_master_build_firmware_status(f, 9); }, "09 77 00 00", 0,
       false},
      {"user payload", [](MbMasterFrame* f) { return mb_master_build_user_payload(f, 9, dead, 2); },
       "09 74 80 02 de ad" + zeros(47), 0, false},
  };
}

TEST(MbMasterFrames, EveryFrameByteForByte) {
  for (const FrameCase& c : frameCases()) {
    MbMasterFrame f = patterned();
    // A refused build would leave the 0xAA pattern in place, so the remaining comparisons would
    // say nothing about the builder; the test stops here instead.
    ASSERT_TRUE(c.build(&f)) << c.name;
    EXPECT_EQ(frameHex(f), c.hex) << c.name;
    // Starts one past the last byte compared as text, so the two checks together cover the whole
    // frame buffer.
    EXPECT_TRUE(zeroAfter(f, f.length + 1u)) << c.name << ": bytes beyond the frame not cleared";
    EXPECT_EQ(f.addressing, c.addressing) << c.name;
    EXPECT_EQ(f.waking, c.waking) << c.name;
  }
}

// The length leaves out the destination byte. Writes add 7 to their data: function, two code
// bytes, two parameters, size and trailing byte. Zones carry only a function byte before the data
// and no trailing byte, so 20 zones give 21.
TEST(MbMasterFrames, HandedOverLengths) {
  MbMasterFrame f;
  mb_master_build_read(&f, 5, MBR_STATE, 0, 0);
  EXPECT_EQ(f.length, 6);
  const uint8_t data[32] = {};
  mb_master_build_write(&f, 5, MBR_ROBOT_CONTROL, data, 20);
  EXPECT_EQ(f.length, 27);  // size + 7
  mb_master_build_zones(&f, 5, data, 20);
  EXPECT_EQ(f.length, 21);  // exactly its fields
  mb_master_build_sleeping_list(&f, data);
  EXPECT_EQ(f.length, 39);
}

// The block holds a 4-byte guard, the number and its complement, then the data, so the size is 6
// plus the data but at least 32. 26 bytes fill the minimum exactly and 27 give 33. Data beyond 100
// bytes is cut, not refused: 120 still writes 106.
TEST(MbMasterFrames, MiscDataSizes) {
  const uint8_t data[120] = {};
  struct {
    uint8_t size, written;
  } cases[] = {{0, 32}, {10, 32}, {26, 32}, {27, 33}, {50, 56}, {100, 106}, {120, 106}};
  for (const auto& c : cases) {
    MbMasterFrame f;
    ASSERT_TRUE(mb_master_build_misc(&f, 5, 1, data, c.size));
    EXPECT_EQ(f.bytes[6], c.written) << int(c.size);
    EXPECT_EQ(f.length, c.written + 7) << int(c.size);
  }
}

TEST(MbMasterFrames, UltomapChunksAndTheLastFlag) {
  uint8_t buffer[100];
  for (int i = 0; i < 100; i++) buffer[i] = static_cast<uint8_t>(i);
  struct {
    uint32_t size;
    // Bit 7 marks the last chunk and the low seven bits hold its size. 92 is exactly two chunks of
    // 46, so the second full chunk carries the mark and no empty one follows.
    std::vector<uint8_t> sizes;  // size byte of each chunk
  } cases[] = {{92, {46, 46 | 0x80}}, {100, {46, 46, 8 | 0x80}}, {1, {1 | 0x80}}};
  for (const auto& c : cases) {
    uint32_t offset = 0;
    std::vector<uint8_t> got;
    MbMasterFrame f;
    // Ends when the builder refuses an offset equal to the buffer size. Advancing by the size read
    // from the frame is what brings the loop there.
    while (mb_master_build_ultomap_chunk(&f, 9, buffer, c.size, offset)) {
      got.push_back(f.bytes[3]);
      const uint8_t n = f.bytes[3] & 0x7F;
      EXPECT_EQ(f.length, n + 8);  // its fields and the trailing byte
      // Bytes 4 to 7 hold the offset, so the data starts at byte 8 and the trailing zero lies at 8
      // + n.
      EXPECT_EQ(f.bytes[8], buffer[offset]);
      EXPECT_EQ(f.bytes[8 + n], 0);
      offset += n;
    }
    EXPECT_EQ(got, c.sizes) << c.size;
  }
}

struct RefusedCase {
  const char* name;
  std::function<bool(MbMasterFrame*)> build;
};

// A refusal must leave the caller's frame as it was. The oversized cases need 256 bytes with the
// destination counted: the write is 7 + 248 + 1, the message and the schedule 3 + 252 + 1, the
// zones 2 + 254. In 0x91 bit 7 selects the page, which leaves a size of 17.
TEST(MbMasterFrames, RefusedInputsLeaveTheFrame) {
  static uint8_t big[255] = {};
  const RefusedCase cases[] = {
      {"write beyond the frame", [](MbMasterFrame* f) { return mb_master_build_write(f, 5, 0x1000, big, 248); }},
      {"padded write shorter than its data",
       [](MbMasterFrame* f) { return mb_master_build_padded_write(f, 5, MBR_IMU_PARAMS, big, 41, 40); }},
      {"ultrasound page of 47", [](MbMasterFrame* f) { return mb_master_build_params_write(f, 5, MBR_US_PARAMS, big, 47); }},
      {"control page of 17",
       [](MbMasterFrame* f) { return mb_master_build_params_write(f, 5, MBR_CONTROL_PARAMS, big, 0x91); }},
      {"file index 0x1000", [](MbMasterFrame* f) { return mb_master_build_file_read(f, 5, 0x1000, 0); }},
      {"file index 0x1234 write", [](MbMasterFrame* f) { return mb_master_build_file_write(f, 5, 0x1234, 0, big, 4); }},
      {"new address 255",
       [](MbMasterFrame* f) {
         // The bad address comes after a valid channel option, so the builder has to walk the
         // whole block and not just look at its first item.
         const uint8_t o[4] = {0x09, 0x02, 0x00, 0xFF};
         return mb_master_build_radio_params(f, 5, 0, o, 4);
       }},
      {"new address 0",
       [](MbMasterFrame* f) {
         const uint8_t o[2] = {0x00, 0x00};
         return mb_master_build_radio_params(f, 5, 0, o, 2);
       }},
      {"ulto-map offset at the end",
       [](MbMasterFrame* f) { return mb_master_build_ultomap_chunk(f, 9, big, 92, 92); }},
      {"no ulto-map buffer", [](MbMasterFrame* f) { return mb_master_build_ultomap_chunk(f, 9, nullptr, 92, 0); }},
      {"message beyond the frame",
       [](MbMasterFrame* f) { return mb_master_build_broadcast_message(f, 4, big, 252); }},
      {"schedule beyond the frame", [](MbMasterFrame* f) { return mb_master_build_schedule(f, 9, false, big, 252); }},
      {"user payload beyond 52", [](MbMasterFrame* f) { return mb_master_build_user_payload(f, 9, big, 50); }},
      {"zones beyond the frame", [](MbMasterFrame* f) { return mb_master_build_zones(f, 0, big, 254); }},
  };
  // Reference copy with the same pattern and the length 0x55, against which each refused frame is
  // compared.
  const MbMasterFrame before = patterned();
  for (const RefusedCase& c : cases) {
    MbMasterFrame f = patterned();
    EXPECT_FALSE(c.build(&f)) << c.name;
    EXPECT_EQ(std::memcmp(f.bytes, before.bytes, MB_FRAME_SIZE), 0) << c.name;
    EXPECT_EQ(f.length, before.length) << c.name;
  }
}

// Each item is a code byte followed by data whose length depends on the code, so an unwanted item
// must be stepped over at its right size. walked counts the bytes of complete items: 07 with three
// data bytes, then 09 02, makes 6. An option that is not found leaves its flag false and its value
// 0.
TEST(MbMasterFrames, RadioOptionWalk) {
  struct Case {
    std::vector<uint8_t> data;
    bool newAddress;
    uint8_t address;
    bool channel;
    uint8_t channelNumber;
    uint8_t walked;
  };
  const Case cases[] = {
      {{0x00, 0x07, 0x09, 0x04}, true, 7, true, 4, 4},
      {{0x01, 0xaa, 0xbb, 0x00, 0x07}, true, 7, false, 0, 5},  // 3-byte item first
      {{0x07, 0x01, 0x02, 0x03, 0x09, 0x02}, false, 0, true, 2, 6},
      {{0x10, 0x00, 0x07}, false, 0, false, 0, 0},             // code 16 ends the walk
      {{0x02, 0x01, 0x00}, false, 0, false, 0, 2},             // address item cut short: not read
      {{0x09}, false, 0, false, 0, 0},
      {{0x0f, 0x01, 0x08, 0x01, 0x02}, false, 0, false, 0, 5},
      {{0x08, 0x01}, false, 0, false, 0, 0},                   // 3-byte item cut short
      {{}, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // For the empty block the size is 0 and data() may be null, so the walk must check the size
    // before it reads.
    const MbRadioOptions o = mb_master_walk_radio_options(c.data.data(), static_cast<uint8_t>(c.data.size()));
    const std::string name = qxsim::toHex(c.data);
    EXPECT_EQ(o.newAddress, c.newAddress) << name;
    EXPECT_EQ(o.address, c.address) << name;
    EXPECT_EQ(o.channel, c.channel) << name;
    EXPECT_EQ(o.channelNumber, c.channelNumber) << name;
    EXPECT_EQ(o.walked, c.walked) << name;
  }
}

// The mask starts from all addresses and clears those that are active or being woken. 0x57 has
// bits 0, 1, 2, 4 and 6 set: 6 sleeps and stays, while 3 is cleared although disabled. Bit 0 stays
// set even though the list's first entry is active.
TEST(MbMasterFrames, SleepingMaskKeepsWokenAddressesClear) {
  uint8_t disabled[32] = {};
  disabled[0] = 0x08;  // address 3 disabled, yet being woken
  uint32_t wake[8] = {};
  // Indexed by address like the masks, but in 32-bit words, so 8 is still in word 0 here while it
  // falls into byte 1 of the mask.
  wake[0] = (1u << 3) | (1u << 5) | (1u << 7) | (1u << 8);
  const MbListedDevice devices[] = {{0, 0}, {5, 2}, {6, 2}, {7, 0}, {8, 1}, {40, 0}};
  uint8_t mask[32];
  mb_master_sleeping_mask(mask, disabled, wake, devices, 6);
  EXPECT_EQ(mask[0], 0x57) << "3, 5 and 7 being woken stay clear, 5 although it sleeps";
  EXPECT_EQ(mask[1], 0xfe) << "8 being woken";
  EXPECT_EQ(mask[5], 0xfe) << "40 is active and not being woken: cleared";
  for (int i : {2, 3, 4, 6, 31}) EXPECT_EQ(mask[i], 0xff) << i;
}

// The pick returns a list index, not an address, and 0 means nobody, since entry 0 is the modem.
// next carries the position between calls: the first looks at 1 to 7, the second at 8 to 14, and
// the third finds index 15 at once.
TEST(MbMasterFrames, TinyWakeLooksAtMostSevenAndWraps) {
  std::vector<MbListedDevice> devices;
  for (uint8_t i = 0; i < 20; i++) devices.push_back({static_cast<uint8_t>(i + 1), 0});
  devices[15].activity = 1;
  uint8_t next = 1;
  EXPECT_EQ(mb_master_tiny_wake_pick(devices.data(), 20, &next), 0u);
  EXPECT_EQ(next, 8) << "seven devices looked at";
  EXPECT_EQ(mb_master_tiny_wake_pick(devices.data(), 20, &next), 0u);
  EXPECT_EQ(next, 15);
  EXPECT_EQ(mb_master_tiny_wake_pick(devices.data(), 20, &next), 15u);
  EXPECT_EQ(next, 16);

  const MbListedDevice three[] = {{0, 0}, {4, 0}, {9, 1}};
  next = 200;  // beyond the list: start at 1
  EXPECT_EQ(mb_master_tiny_wake_pick(three, 3, &next), 2u);
  EXPECT_EQ(next, 1) << "wraps from the end back to 1";
  // The modem's own entry has the wanted activity, yet it is not picked.
  const MbListedDevice modemOnly[] = {{0, 1}};
  EXPECT_EQ(mb_master_tiny_wake_pick(modemOnly, 1, &next), 0u);
}

// Read low byte first, these numbers are the guard bytes of the frame table: 0x21545352 is 52 53
// 54 21. A code without a guard, such as 0x0301, gives a null pointer.
TEST(MbMasterFrames, GuardsAreTheSharedValues) {
  EXPECT_EQ(radioGuardValue(RADIO_GUARD_FORCE_RESET), 0x21545352u);
  EXPECT_EQ(radioGuardValue(RADIO_GUARD_FORCE_SLEEP), 0x21504C53u);
  EXPECT_EQ(radioGuardValue(RADIO_GUARD_MISC), 0x2143534Du);
  EXPECT_EQ(radioGuardFor(0x0301), nullptr);
}

}  // namespace

namespace {

// A device is listed when its activity is 0 or 1, flag 0x200 is set and 0x1000 is not. Addresses 5
// and 6 give 0x60 in byte 0, and 200 gives bit 0 of byte 25; its extra flag 0x001 makes no
// difference.
TEST(MbMasterFrames, DevicesListMask) {
  const MbListedDevice devices[] = {
      {0, 0, 0x200},           // the modem itself: never listed
      {5, 0, 0x200},           // active-visible, versions known
      {6, 1, 0x200},           // active-lost counts as active
      {7, 2, 0x200},           // sleeping
      {8, 0, 0x000},           // versions not known yet
      {9, 0, 0x200 | 0x1000},  // removed after a radio change
      {200, 0, 0x201},
  };
  uint8_t mask[32];
  // Old contents must be overwritten: no 0xAA may survive in bytes without a listed device.
  std::memset(mask, 0xAA, sizeof mask);
  mb_master_devices_list_mask(mask, devices, 7);
  EXPECT_EQ(mask[0], 0x60);
  EXPECT_EQ(mask[1], 0x00);
  EXPECT_EQ(mask[25], 0x01);
  for (int i : {2, 3, 24, 26, 31}) EXPECT_EQ(mask[i], 0) << i;
}

// Picks list indexes too: index 2 is the device with address 6. The returned next is where the
// following call starts, and 0 there ends the sequence, as a picked 0 means no beacon.
TEST(MbMasterFrames, BeaconsPackWalk) {
  std::vector<MbListedDevice> list = {{0, 0}, {5, 0}, {6, 0}, {7, 1}, {8, 0}};
  list[2].beacon = true;  // 6: an active-visible beacon
  list[3].beacon = true;  // 7: lost
  list[4].beacon = true;  // 8: the last of the list
  struct Case {
    size_t first, picked, next;
  } cases[] = {
      {1, 2, 3},  // skips the non-beacon at 1
      {3, 4, 0},  // skips the lost beacon; 8 is the last index: the sequence ends
      {4, 4, 0},  // started at the last index: carries it and ends
      {0, 2, 3},  // 0 taken as 1
      {9, 0, 0},  // beyond the list: nothing, ended
  };
  for (const Case& c : cases) {
    // 77 is not a possible result, so it shows that next is written even when nothing is picked.
    size_t next = 77;
    EXPECT_EQ(mb_master_beacons_pack_pick(list.data(), list.size(), c.first, &next), c.picked) << c.first;
    EXPECT_EQ(next, c.next) << c.first;
  }
  // With the last beacon asleep and index 3 lost, the walk from 3 runs off the end and reports
  // both the empty pick and the end.
  list[4].activity = 2;
  size_t next = 77;
  EXPECT_EQ(mb_master_beacons_pack_pick(list.data(), list.size(), 3, &next), 0u) << "no active beacon left";
  EXPECT_EQ(next, 0u);
}

// Byte 3 holds the profile in bits 0-2 and the band in bits 3-5: 0x1A is 3 * 8 + 2, which matches
// the modem's 2 and 3. A page without that byte cannot change the radio, so it counts as keeping
// it.
TEST(MbMasterFrames, ControlPageKeepsTheModemsRadio) {
  struct Case {
    std::vector<uint8_t> page;
    bool keeps;
  } cases[] = {
      {{0, 0, 0, 0x1A}, true},   // profile 2, band 3
      {{0, 0, 0, 0x1B}, false},  // profile 3
      {{0, 0, 0, 0x22}, false},  // band 4
      {{0, 0, 0, 0xDA}, true},   // bits 6-7 carry no radio field
      {{0, 0, 0}, true},         // too short to carry byte 3
  };
  for (const Case& c : cases)
    EXPECT_EQ(mb_master_control_params_keep_radio(c.page.data(), static_cast<uint8_t>(c.page.size()), 2, 3), c.keeps)
        << qxsim::toHex(c.page);
}

}  // namespace
