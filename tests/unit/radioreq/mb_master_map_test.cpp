// The map, position, firmware and cycle senders as the board receives them, over one
// small scene: beacons 5 and 6, the mobile beacon 9 and submap 0.
#include <functional>
#include <string>

#include "dev_functions/oscill.h"
#include "map/map.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master_cycle.h"
#include "router/devices_buffered_data.h"
#include "router/router_output.h"
#include "router/router_schedule_ia.h"
#include "router/us_cycle.h"
#include "soft_functions/cflash.h"
#include "unit/radioreq/mb_master_fixture.h"

namespace {

constexpr uint8_t kBeacon = 22, kNimbet = 23, kRobot = 10;

// Sets every value of the scene that the expected frames spell out, so a change to a number here
// changes the bytes in mapSenderCases(). The settings and the control word are global, so they are
// saved before the change and put back in TearDown.
class MbMasterMapTest : public MbMasterTest {
 protected:
  void SetUp() override {
    MbMasterTest::SetUp();
    savedRouter_ = saveable_data_cflash.router_saveable;
    // The quality limit for streaming a position: the mobile's 90 percent passes it, and 49 is the
    // first value below it.
    saveable_data_cflash.router_saveable.minUsSignalQuality = 50;
    // Goes out in the submap settings frame as the signed byte FD.
    saveable_data_cflash.router_saveable.temperature_air_minus23 = -3;
    savedWord_ = router.getControlWord();
    router_output_init();
    clear_router_num_ranges_was_read_nia();
    // The order of adding fixes the list indexes after the modem: beacon 5 at 1, the mobile at 2
    // and beacon 6 at 3. The mobile sits between the beacons so that the pack round has something
    // to pass over, and beacon 6 is the last index.
    beacon5 = place(add(5, kBeacon), 1000, -2000, 300);
    mobile9 = place(add(9, kNimbet), 1500, 2500, 100);
    beacon6 = place(add(6, kBeacon), 0, 0, 0);
    // These four fields follow the position in the frame that carries beacon 5 to a mobile, as 79
    // 03 04 01; of 0x7918 only the high byte shows there.
    beacon5->ultrasoundTxFreq = 0x7918;
    beacon5->ultrasoundTxJitterAndPattern = 3;
    beacon5->ultrasoundTxPeriods = 4;
    beacon5->ultrasoundTDMAMode = 1;
    mobile9->map_data.posGlobal.trustPercents = 90;
    // Differs from the mobile's measured height of 100 mm, so a frame shows which of the two it
    // carries: 1200 is B0 04, 100 is 64 00.
    mobile9->defaultHeightMm = 1200;
    mobile9->geofencingZoneIndex = 2;
    mobile9->setDeviceFlag(DEV_FLAG_ZONE_ALARM, true);
    mobile9->addRange(5, 70000);
    mobile9->addRange(6, 1234);
    router.setDeviceMobileUseful(5, true);
    router.setDeviceMobileUseful(6, true);
  }
  void TearDown() override {
    router.setAllDevicesMobileUseful(false);
    router.setControlWord(savedWord_);
    router_output_init();
    saveable_data_cflash.router_saveable = savedRouter_;
    MbMasterTest::TearDown();
  }

  // Gives the device a position in millimetres marked as found by ultrasound, and returns it so
  // that the call can wrap add().
  static Device* place(Device* dev, int32_t x, int32_t y, int32_t z) {
    dev->map_data.posGlobal.posMm = PointInt(x, y, z);
    dev->map_data.posGlobal.mapPosState = ultrasound;
    return dev;
  }


 public:
  // Public because the senders in mapSenderCases() are lambdas of a free function and reach the
  // scene through a reference to the fixture.
  Device* beacon5 = nullptr;
  Device* mobile9 = nullptr;
  Device* beacon6 = nullptr;

 private:
  decltype(saveable_data_cflash.router_saveable) savedRouter_{};
  uint32_t savedWord_ = 0;
};

std::string zeros(int n) {
  std::string z;
  for (int i = 0; i < n; ++i) z += " 00";
  return z;
}

// One sender call with the frame it must hand over. The call gets the running fixture, so a case
// can prepare the scene just before it sends.
struct MapSenderCase {
  const char* name;
  std::function<bool(MbMasterMapTest&)> send;
  uint8_t address;
  std::string bytes;  // from the function code on
  uint8_t addressing;
  uint16_t processing;  // awaited register after the send
};

// The ranges of mobile 9 in the scene: beacon 5 beyond 65535 mm (saturated), beacon 6.
const char* kRanges = " 05 FF FF 06 D2 04 00 00 00 00 00 00";

// The lambdas run later, one after another on a single scene, so what a case changes in the map
// stays for the cases after it. Numbers in the frames go low byte first: x = 1500 mm is 150 cm, 96
// 00 in the centimetre frame and DC 05 00 00 in the millimetre one.
std::vector<MapSenderCase> mapSenderCases() {
  return {
      {"coordinates in cm",
       [](MbMasterMapTest& t) { return mb_master_send_new_coordinates(t.mobile9); }, 0,
       std::string("57 01 09 96 00 FA 00 0A 00") + kRanges + " 08 00 00 5A 02 02 00 00", 1,
       MB_PROCESSING_NOT_REGISTER},
      {"coordinates in mm",
       [](MbMasterMapTest&) {
         // Set here because the loop clears the flag before each case. It switches the frame from
         // 57 with 16-bit centimetres to 5E with 32-bit millimetres.
         router.setControlWordFlag(RCW_HIGH_RESOLUTION, true);
         return mb_master_send_new_coordinates(router.findDevice(9));
       },
       0, std::string("5E 01 09 DC 05 00 00 C4 09 00 00 64 00 00 00") + kRanges + " 88 00 00 5A 02 02 00 00", 1,
       MB_PROCESSING_NOT_REGISTER},
      {"beacons pack from index 1",
       [](MbMasterMapTest&) { return mb_master_send_beacons_coordinates_pack_nia(1); }, 0,
       "5F 01 05 E8 03 00 00 30 F8 FF FF 2C 01 00 00 00 00", 1, MB_PROCESSING_NOT_REGISTER},
      {"beacons pack at the last index",
       [](MbMasterMapTest&) { return mb_master_send_beacons_coordinates_pack_nia(3); }, 0,
       "5F 81 06" + zeros(12) + " 00 00", 1, MB_PROCESSING_NOT_REGISTER},
      {"beacon position to a mobile beacon",
       [](MbMasterMapTest& t) { return mb_master_send_owl_pos_command(9, t.beacon5); }, 9,
       "5F A1 05 E8 03 00 00 30 F8 FF FF 2C 01 00 00 79 03 04 01 FF FF FF FF FF FF FF FF 00", 0,
       MB_PROCESSING_NOT_REGISTER},
      {"a mobile beacon's own position at its default height",
       [](MbMasterMapTest& t) { return mb_master_send_owl_pos_command(9, t.mobile9); }, 9,
       "5F E1 09 DC 05 00 00 C4 09 00 00 B0 04 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 00", 0,
       MB_PROCESSING_NOT_REGISTER},
      {"submap settings broadcast",
       [](MbMasterMapTest&) {
         // The frame holds the top height 250 (FA 00), the angle, the two polygon points after
         // their count of 02, then temperature, helper address 5, deviation 40 (28) and the bottom
         // height -20 (EC FF).
         Submap* sm = router.getMap()->getSubmap(0);
         sm->serviceAreaPolygon.allocatePoints(2);
         sm->serviceAreaPolygon.setPoint(0, 100, -200);
         sm->serviceAreaPolygon.setPoint(1, -300, 400);
         sm->serviceAreaPolygon.setTopHeight(250);
         sm->serviceAreaPolygon.setBottomHeight(-20);
         // -90 degrees goes out as 270.00, that is 27000 or 0x6978, sent as 78 69.
         sm->setAngleXYWithoutMove(-90.0f);
         sm->helperBeaconAddress = 5;
         sm->maxHelperDistanceDeviation_cm = 40;
         return mb_master_send_submap_settings(0, sm);
       },
       0,
       "60 00 00 FA 00 78 69 10 27 00 00 00 00 00 00 02 64 00 38 FF D4 FE 90 01 FD 05 28 EC FF 00", 1,
       MB_PROCESSING_NONE},
      {"firmware status request", [](MbMasterMapTest&) { return mb_master_send_multi_fw_update_status(9); }, 9,
       "77 00 00", 0, MB_PROCESSING_NONE},
      {"firmware packet",
       [](MbMasterMapTest&) {
         // The packet follows function code 76 unchanged; unlike most frames here it gets no
         // trailing zero byte.
         const uint8_t packet[3] = {7, 8, 9};
         return mb_master_send_multi_fw_update_packet(packet, 3);
       },
       0, "76 07 08 09", 1, MB_PROCESSING_NONE},
      {"versions and CPU id", [](MbMasterMapTest&) { return mb_master_send_read_versions_cpu_id(6); }, 6,
       "03 01 FE 00 00 00", 0, MBR_VERSIONS_CPU_ID},
      {"self-oscillogram part",
       [](MbMasterMapTest&) {
         // The host's request has to be taken first, because the sender builds its read from it:
         // the 4 becomes the low register byte and is added to the awaited register, and the 9
         // returns in the frame.
         const uint8_t hostRequest[6] = {6, 3, 4, 0, 0, 9};
         oscill_process_usb_request_selfrcv(6, hostRequest);
         return mb_master_send_read_self_oscill(6);
       },
       6, "03 04 23 00 09 00", 0, static_cast<uint16_t>(MBR_SELF_OSCILL + 4)},
      {"file line write",
       [](MbMasterMapTest&) {
         // The line must be buffered before the send. File 2 gives register 0xF002, then come the
         // offset 0x0105 as 05 01, the length 3, the text and the trailing byte.
         const uint8_t line[3] = {'a', 'b', 'c'};
         buffered_set_file_line(6, 2, 0x0105, line, 3);
         return mb_master_send_write_file(6);
       },
       6, "10 02 F0 05 01 03 61 62 63 00", 0, static_cast<uint16_t>(MBR_FILE + 2)},
  };
}

TEST_F(MbMasterMapTest, EveryMapSenderHandsOverItsFrame) {
  for (const MapSenderCase& c : mapSenderCases()) {
    SCOPED_TRACE(c.name);
    // Forgets the register awaited from the case before; otherwise the cases that expect
    // MB_PROCESSING_NONE would see the earlier value.
    mb_master_init();
    router.setControlWordFlag(RCW_HIGH_RESOLUTION, false);
    ASSERT_TRUE(c.send(*this));
    const qxsim::SimRadioTx tx = onlyTx();
    EXPECT_EQ(tx.cmd, 11);
    EXPECT_EQ(tx.address, c.address);
    EXPECT_EQ(tx.data, hexBytes(c.bytes.c_str()));
    EXPECT_EQ(tx.addressing, c.addressing);
    EXPECT_EQ(mb_master_processing_request_get(), c.processing);
    EXPECT_EQ(mb_master_modbus_cmd(), tx.data.at(0));
    // Drops the host request that the self-oscillogram case leaves behind.
    oscill_init();
  }
}

TEST_F(MbMasterMapTest, APositionNotGoodEnoughToStreamIsNotSent) {
  // One below the limit of 50 set in SetUp.
  mobile9->map_data.posGlobal.trustPercents = 49;
  EXPECT_TRUE(mb_master_send_new_coordinates(mobile9)) << "handled: nothing to send";
  EXPECT_TRUE(sim.radioTx().empty());
  mobile9->version.device_type = 42;  // a DSP device streams whatever its quality
  mobile9->version.usecase = 0;
  ASSERT_TRUE(mobile9->isDSP());
  EXPECT_TRUE(mb_master_send_new_coordinates(mobile9));
  // Byte 26 of the centimetre frame. The mobile's good position already had 0x02 there, so 0x01 is
  // what the low quality adds.
  EXPECT_EQ(onlyTx().data.at(2 + 24), 0x01 | 0x02) << "flagged as not good enough to stream";
}

// The pack round walks the list: each pack stores the next index, the last one ends it.
TEST_F(MbMasterMapTest, TheBeaconsPackRoundEndsAtTheLastIndex) {
  // Starts the round at index 1, past the modem; index 0 means that no round is running.
  router_output_beacons_coord_send_prepare_nia();
  ASSERT_EQ(router_output_beacon_coord_send_index(), 1);
  std::vector<uint8_t> carried;
  // The bound of 5 keeps the test from hanging if the index never returns to 0.
  for (int i = 0; i < 5 && router_output_beacon_coord_send_index() != 0; ++i) {
    router_output_send_radio_coord_nia(mobile9);
    const qxsim::SimRadioTx tx = onlyTx();
    ASSERT_EQ(tx.data.at(0), MBF_POSITION);
    // The top bit of this byte marks the last pack. With the low seven bits at zero the pack
    // carries no beacon, so its next byte is not taken as an address.
    if (tx.data.at(1) & 0x7F) carried.push_back(tx.data.at(2));
  }
  EXPECT_EQ(carried, (std::vector<uint8_t>{5, 6})) << "the mobile beacon is passed over";
  EXPECT_EQ(router_output_beacon_coord_send_index(), 0);
  router_output_send_radio_coord_nia(mobile9);
  EXPECT_EQ(onlyTx().data.at(0), MBF_COORDINATES_CM) << "the mobile's position again";
}

TEST_F(MbMasterMapTest, OwlPositionsCarryAtMostFourSubmapPairs) {
  Map* map = router.getMap();
  // With submap 0 this puts beacon 5 in six submaps, two more than the frame has room for.
  for (uint8_t id = 1; id <= 5; ++id) map->addSubmap(id);
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) map->getSubmap(i)->addDevice(5, true);
  map->getSubmap(1)->controlWord |= SM_CW_BEACONS_DOWN;
  map->getSubmap(2)->mirrored = false;
  map->getSubmap(3)->prevMapCase.first_trilat.adr_base = 5;
  ASSERT_TRUE(mb_master_send_owl_pos_command(9, beacon5));
  const qxsim::SimRadioTx tx = onlyTx();
  ASSERT_EQ(tx.data.size(), 28u);
  // In a pair's second byte 0x10 stands for a mirrored submap, 0x08 for beacons down and 0x20 for
  // the beacon being the base of the first trilateration. Submap 0 keeps whatever mirroring it
  // has, so its flag is computed; submap 2 has mirroring turned off and shows 0.
  const uint8_t flags0 = map->getSubmap(0)->mirrored ? 0x10 : 0;
  // The pairs start at byte 19, after function, flags and address (3), the position (12) and the
  // ultrasound settings (4). Four pairs of two bytes end at 27. Unused pairs are filled with FF,
  // as in the table's frames.
  const std::vector<uint8_t> pairs(tx.data.begin() + 19, tx.data.begin() + 27);
  EXPECT_EQ(pairs, (std::vector<uint8_t>{map->getSubmap(0)->id, flags0, 1, 0x08 | 0x10, 2, 0, 3, 0x10 | 0x20}));
  EXPECT_EQ(tx.data.at(27), 0) << "the trailing byte";
  for (uint8_t id = 1; id <= 5; ++id) map->deleteSubmap(id);
}

// A refused call must leave no trace: neither a frame nor an awaited register, since a register
// left behind would look like a read still in progress.
TEST_F(MbMasterMapTest, OnlyBeaconsHavePositionsToSend) {
  Device* robot = add(7, kRobot);
  EXPECT_FALSE(mb_master_send_owl_pos_command(9, robot));
  EXPECT_FALSE(mb_master_send_owl_pos_command(9, nullptr));
  EXPECT_FALSE(mb_master_send_submap_settings(0, nullptr));
  EXPECT_TRUE(sim.radioTx().empty());
  EXPECT_EQ(mb_master_processing_request_get(), MB_PROCESSING_NONE);
}

// A single mobile beacon that got a position has its upload mark cleared while no
// individual upload runs; a broadcast leaves the marks alone.
TEST_F(MbMasterMapTest, APositionToOneMobileClearsItsUploadMark) {
  // 0 means no individual upload; 6 stands for one that is running, and then the mark must
  // survive.
  for (uint8_t uploading : {0, 6}) {
    SCOPED_TRACE(int(uploading));
    router.nimbetMapUploading = uploading;
    mobile9->setDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED, true);
    ASSERT_TRUE(mb_master_send_owl_pos_command(9, beacon5));
    EXPECT_EQ(mobile9->getDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED), uploading != 0);
    // Set again because the send above clears it when no upload runs, and the broadcast check
    // needs a mark to keep.
    mobile9->setDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED, true);
    ASSERT_TRUE(mb_master_send_owl_pos_command(0, beacon5));
    EXPECT_TRUE(mobile9->getDeviceFlag(DEV_FLAG_MAP_UPLOAD_ENDED));
    sim.clearCaptures();
  }
  router.nimbetMapUploading = 0;
}

// The confirmation of a position to one mobile ends the request of what it carried.
TEST_F(MbMasterMapTest, APositionToOneMobileRecordsWhatItCarried) {
  // Mobile, beacon, mobile: the record has to change in both directions, so a value that sticks
  // after the first send fails.
  for (Device* carried : {static_cast<Device*>(mobile9), beacon5, static_cast<Device*>(mobile9)}) {
    ASSERT_TRUE(mb_master_send_owl_pos_command(9, carried));
    EXPECT_EQ(owlPosCommandCarriedMobilePosition(9), carried == mobile9) << int(carried->address);
    sim.clearCaptures();
  }
}

TEST_F(MbMasterMapTest, TheSubmapAngleStaysWithinAFullTurn) {
  struct Row { float degrees; uint16_t x100; };
  // The angle is sent in hundredths of a degree, from 0 to 35999. 359.995 is cut to 35999, since
  // rounding would give 36000, a full turn; -0.5 wraps to 359.50 and 725 to 5.00.
  const Row rows[] = {{0.0f, 0}, {359.995f, 35999}, {360.0f, 0}, {-0.5f, 35950}, {725.0f, 500}};
  Submap* sm = router.getMap()->getSubmap(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.degrees);
    // Written straight to the field, so the sender itself has to bring the angle into range.
    sm->angleXY = r.degrees;
    ASSERT_TRUE(mb_master_send_submap_settings(0, sm));
    const qxsim::SimRadioTx tx = onlyTx();
    EXPECT_EQ(tx.data.at(5) | tx.data.at(6) << 8, r.x100);
  }
}

// An ulto-map buffer of 100 bytes goes as 46, 46 and a flagged 8; the offset moves only
// on the device's confirmation, so each send here repeats until the test moves it.
TEST_F(MbMasterMapTest, TheUltoMapGoesInChunksOfAtMost46Bytes) {
  std::vector<uint8_t> image(100);
  // Bytes 1 to 100 are all different, so a chunk that is lost, repeated or out of order shows in
  // the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 1);
  // The global buffer will point into a local vector, so the old pointer and size must be back in
  // place before the test returns.
  uint8_t* savedBuffer = ultoMap.ultoMapBuffer;
  const uint32_t savedSize = ultoMap.ultoMapBufferSize;
  ultoMap.ultoMapBuffer = image.data();
  ultoMap.ultoMapBufferSize = static_cast<uint32_t>(image.size());
  std::vector<uint8_t> sizes;
  std::vector<uint8_t> received;
  for (int i = 0; i < 4 && mb_master_send_ultomap(9); ++i) {
    const qxsim::SimRadioTx tx = onlyTx();
    ASSERT_GE(tx.data.size(), 7u);
    // The low seven bits are the chunk's length and the top bit marks the last chunk: the final 8
    // bytes arrive as 0x88.
    const uint8_t n = tx.data[2] & 0x7F;
    EXPECT_EQ(tx.data.size(), 7u + n + 1) << "its fields and the trailing byte";
    // The offsets sent are 0, 46 and 92; at 100 the sender returns false and the loop ends.
    EXPECT_EQ(tx.data[3] | tx.data[4] << 8, static_cast<int>(mobile9->ultoMapTxOffset));
    sizes.push_back(tx.data[2]);
    received.insert(received.end(), tx.data.begin() + 7, tx.data.begin() + 7 + n);
    mobile9->ultoMapTxOffset += n;
  }
  EXPECT_EQ(sizes, (std::vector<uint8_t>{46, 46, 0x80 | 8}));
  EXPECT_EQ(received, image);
  EXPECT_FALSE(mb_master_send_ultomap(9)) << "nothing left";
  ultoMap.ultoMapBuffer = nullptr;
  EXPECT_FALSE(mb_master_send_ultomap(9)) << "no buffer";
  ultoMap.ultoMapBuffer = savedBuffer;
  ultoMap.ultoMapBufferSize = savedSize;
}

TEST_F(MbMasterMapTest, TheOscilloscopeRequestGoesToItsReceiverWithoutTheRequestStep) {
  const uint16_t before = beacon6->radio_requests_num;
  ASSERT_TRUE(mb_master_send_read_ultrasound_rcv_data(6));
  const qxsim::SimRadioTx tx = onlyTx();
  EXPECT_EQ(tx.address, 6);
  ASSERT_EQ(tx.data.size(), size_t{OSCILL_REQUEST_SIZE});
  EXPECT_EQ(tx.data.at(0), OSCILL_REQUEST_CODE);
  EXPECT_EQ(tx.data.back(), 0) << "the trailing byte";
  // The request is counted for the device although no register is awaited afterwards.
  EXPECT_EQ(beacon6->radio_requests_num, before + 1);
  EXPECT_EQ(mb_master_processing_request_get(), MB_PROCESSING_NONE);
  // No device has address 77, so nothing is sent.
  EXPECT_FALSE(mb_master_send_read_ultrasound_rcv_data(77));
  EXPECT_TRUE(sim.radioTx().empty());
}

// Until the measurement cycles build their time resets, nothing is built and nothing
// goes out; a device not in the list is refused before that.
// No time reset is built for a device the router does not list; a listed transmitter's
// goes to every device and names it.
TEST_F(MbMasterMapTest, ATimeResetIsBuiltOnlyForAListedDevice) {
  // Has the address of a listed beacon but is not the router's own record, so a check by address
  // alone would let it through.
  Device stranger;
  stranger.address = 5;
  EXPECT_FALSE(mb_master_send_time_reset(nullptr));
  EXPECT_FALSE(mb_master_send_time_reset(&stranger));
  EXPECT_TRUE(sim.radioTx().empty());
  EXPECT_EQ(mb_master_processing_request_get(), MB_PROCESSING_NONE);
  ASSERT_TRUE(mb_master_send_time_reset(beacon5));
  const qxsim::SimRadioTx tx = onlyTx();
  EXPECT_EQ(tx.address, 0);
  EXPECT_EQ(tx.addressing, 1);
  ASSERT_GT(tx.data.size(), 2u);
  EXPECT_EQ(tx.data[0], TIME_RESET_NIA_FUNCTION);
  EXPECT_EQ(tx.data[1], 5) << "the transmitter";
}

TEST_F(MbMasterMapTest, AFileLineForAnotherDeviceOrBeyondTheFileRangeIsNotSent) {
  const uint8_t line[2] = {1, 2};
  buffered_set_file_line(5, 2, 0, line, 2);
  // The buffer remembers which device its line is for, so 6 must not pick up the line meant for 5.
  EXPECT_FALSE(mb_master_buffered_for(6, MB_RQ_WRITE_FILE));
  EXPECT_TRUE(mb_master_buffered_for(5, MB_RQ_WRITE_FILE));
  // The device matches this time, so only the file index can cause the refusal; the limit itself
  // is already out of range.
  buffered_set_file_line(6, MB_FILE_INDEX_LIMIT, 0, line, 2);
  EXPECT_FALSE(mb_master_send_write_file(6));
  EXPECT_TRUE(sim.radioTx().empty());
}

}  // namespace
