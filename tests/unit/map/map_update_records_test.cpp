#include <array>
#include <string>

#include "map/map_host_coord.h"
#include "map/submap_positioning.h"
#include "map_update_fixture.h"

namespace {

// ---- mobile-beacon submap cases ------------------------------------------------------------

using MapNimbetCases = MapUpdateTest;

TEST_F(MapNimbetCases, SlotsAreClaimedReusedAndFreed) {
  mobile(20);
  mobile(21);
  mobile(22);
  EXPECT_EQ(map().clearNimbetSubmapCases(20), 0);
  EXPECT_EQ(map().clearNimbetSubmapCases(21), 1);
  EXPECT_EQ(map().clearNimbetSubmapCases(20), 0);  // its own slot again
  EXPECT_EQ(map().clearNimbetSubmapCases(22), 0);  // no free slot: slot 0
  // Device 21 leaves the router: its slot is freed at the next claim.
  Device* gone = router.devicesList.remove(21);
  delete gone;
  EXPECT_EQ(map().clearNimbetSubmapCases(20), 1);
  EXPECT_EQ(map().nimbetSubmapCases[1].deviceAddress, 20);
  for (const NimbetSubmapCase& c : map().nimbetSubmapCases[1].cases) {
    EXPECT_FALSE(c.caseOk);
    EXPECT_EQ(c.submapId, 255);
  }
}

TEST_F(MapNimbetCases, TheSearchFreesStaleSlotsOnlyUpToTheMatch) {
  mobile(20);
  mobile(21);
  mobile(22);
  ASSERT_EQ(map().clearNimbetSubmapCases(20), 0);
  ASSERT_EQ(map().clearNimbetSubmapCases(21), 1);
  Device* gone = router.devicesList.remove(21);
  delete gone;
  EXPECT_EQ(map().clearNimbetSubmapCases(20), 0);
  EXPECT_EQ(map().nimbetSubmapCases[1].deviceAddress, 21);  // past the match: not looked at
  EXPECT_EQ(map().clearNimbetSubmapCases(22), 1);           // a search without a match reaches it
  EXPECT_EQ(map().nimbetSubmapCases[1].deviceAddress, 22);
  EXPECT_EQ(map().nimbetSubmapCases[0].deviceAddress, 20);
}

TEST_F(MapNimbetCases, TwoNearestSubmapsAreKept) {
  mobile(20);
  for (uint8_t id = 1; id <= 4; ++id) map().addSubmap(id);
  const uint8_t slot = map().clearNimbetSubmapCases(20);
  const Vector3int p(1, 2, 3);
  struct Step {
    uint8_t submap;
    float dist;
  } steps[] = {{1, 5000}, {2, 3000}, {3, 6000}, {4, 5000}};
  for (const auto& s : steps) map().addNimbetSubmapCase_nia(slot, &p, s.dist, map().findSubmapByID(s.submap));
  // 3 (farther than both) is dropped; 4 (not farther than 1) replaces it.
  const NimbetSubmapCase* cases = map().nimbetSubmapCases[slot].cases;
  EXPECT_EQ(cases[0].submapId, 4);
  EXPECT_EQ(cases[1].submapId, 2);
  EXPECT_TRUE(cases[0].caseOk && cases[1].caseOk);
}

TEST_F(MapNimbetCases, ReadsAlternateBetweenTheTwoCases) {
  mobile(20);
  const Vector3int a(100, 0, 0), b(200, 0, 0);
  map().setNimbetSubmapCase(1, 0, 20, &a, 7);
  map().setNimbetSubmapCase(1, 1, 20, &b, 8);
  const uint8_t expected[] = {8, 7, 8, 7};
  for (uint8_t id : expected) {
    const NimbetSubmapCase* c = map().getNimbetSubmapCase(20);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->submapId, id);
    EXPECT_TRUE(c->caseOk);
    EXPECT_EQ(c->submapDist, 0.0f);
  }
  EXPECT_EQ(map().getNimbetSubmapCase(33), nullptr);
}

// ---- temperature calibration --------------------------------------------------------------

class MapCalibration : public MapUpdateTest {
 protected:
  void SetUp() override {
    MapUpdateTest::SetUp();
    a = beacon(1, 0, 0, 0);
    b = beacon(2, 10000, 0, 0);
    other = beacon(3, 0, 10000, 0);
    ASSERT_EQ(map().addSubmap(1), 1);
    sm = map().findSubmapByID(1);
    ASSERT_TRUE(sm->addDevice(1, true));
    ASSERT_TRUE(sm->addDevice(2, true));
    sm->controlWord2 |= 0x10;  // temperature measurement on
    a->addRange(2, 10000);
    a->rangesContainer.find(2)->flags |= RANGE_FLAG_FROZEN;
  }

  // Runs the router's two calls until a beacon is asked to transmit (or 40 passes).
  Device* nextTransmitter() {
    for (int i = 0; i < 40; ++i) {
      map().updateSubmapTemperatureMeasureState();
      if (Device* d = map().nextSubmapTemperatureDevice()) return d;
      if (map().submapIdTemperatureMeasure == 255) return nullptr;
    }
    return nullptr;
  }

  Device* a = nullptr;
  Device* b = nullptr;
  Device* other = nullptr;
  Submap* sm = nullptr;
};

TEST_F(MapCalibration, SixDistancesOfThePairSetTheCoefficient) {
  map().updateSubmapTemperatureMeasureState();
  EXPECT_EQ(map().submapIdTemperatureMeasure, 1);
  EXPECT_DOUBLE_EQ(sm->lastSubmapTemperMeasureTimeSec, clock_.now());
  const uint32_t distances[] = {10200, 10100, 10300, 10200, 12000, 10200};
  const Device* expectedTx[] = {b, a, b, a, b, a};  // the pair transmits in turn
  for (int i = 0; i < 6; ++i) {
    Device* tx = nextTransmitter();
    ASSERT_EQ(tx, expectedTx[i]) << i;
    EXPECT_TRUE(map().measureSubmapTemperatureNeeded);
    map().setSubmapTemperatureDistance(tx, other, 7777);  // another pair: ignored
    Device* rx = tx == a ? b : a;
    map().setSubmapTemperatureDistance(tx, rx, distances[i]);
  }
  EXPECT_EQ(map().submapIdTemperatureMeasure, 255);
  EXPECT_EQ(map().submapTemperatureDistances[5], 10200u);
  // 12000 lies beyond 1.1 of the 10 m reference and is left out; median 10200.
  EXPECT_NEAR(sm->temperDistanceScaleCoef, 1.02f, 1e-5f);
  EXPECT_TRUE(sm->temperDistanceScaleCoefUpdated);
  // The next attempt waits a full interval.
  map().nextSubmapTemperatureDevice();
  map().updateSubmapTemperatureMeasureState();
  EXPECT_EQ(map().submapIdTemperatureMeasure, 255);
  clock_.advance(5 * 60 + 1);
  map().updateSubmapTemperatureMeasureState();
  EXPECT_EQ(map().submapIdTemperatureMeasure, 1);
}

TEST_F(MapCalibration, EndsAfterStage30WithoutDistances) {
  map().updateSubmapTemperatureMeasureState();
  int asked = 0;
  for (int i = 0; i < 40 && map().submapIdTemperatureMeasure != 255; ++i)
    if (map().nextSubmapTemperatureDevice()) ++asked;
  EXPECT_EQ(asked, 15);  // odd stages 1 to 29
  EXPECT_EQ(map().submapIdTemperatureMeasure, 255);
  EXPECT_EQ(sm->temperDistanceScaleCoef, 1.0f);
  EXPECT_FALSE(sm->temperDistanceScaleCoefUpdated);
}

TEST_F(MapCalibration, NothingStartsWithoutTheSetting) {
  sm->controlWord2 &= static_cast<uint8_t>(~0x10);
  map().updateSubmapTemperatureMeasureState();
  EXPECT_EQ(map().submapIdTemperatureMeasure, 255);
  EXPECT_EQ(map().nextSubmapTemperatureDevice(), nullptr);
}

TEST_F(MapCalibration, DistancesOutsideARequestAreNotRecorded) {
  map().updateSubmapTemperatureMeasureState();
  map().setSubmapTemperatureDistance(a, b, 10000);  // no beacon was asked yet
  EXPECT_EQ(map().submapTemperatureDistanceIndex, 0);
  b->activity_mode = amActiveLost;  // the asked beacon is not visible: nobody transmits
  EXPECT_EQ(map().nextSubmapTemperatureDevice(), nullptr);
  EXPECT_FALSE(map().measureSubmapTemperatureNeeded);
}

// ---- host coordinate record ----------------------------------------------------------------

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof(b), "%02x ", p[i]);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

using MapHostCoord = MapUpdateTest;

using Record = std::array<uint8_t, MAP_HOST_COORD_RECORD_SIZE>;

std::string nextRecord(uint8_t ind = 0, uint8_t nNimbets = 1) {
  Record r{};  // the host reply pre-fills every record with zeros
  CONSOLIX_map_fill_next_beacon_coord_ext_for_consolix(r.data(), ind, nNimbets);
  return hex(r.data(), r.size());
}

// The next records in readout order.
std::vector<std::string> readRound(uint8_t count, uint8_t ind = 0) {
  std::vector<std::string> out;
  for (uint8_t i = 0; i < count; ++i) out.push_back(nextRecord(ind));
  return out;
}

// The readout position lives for the whole process. With only the modem and one device
// listed every read serves that device (index 1); devices added afterwards then come
// in list order. Returns the record of the device at index 1.
std::string alignReadout() {
  EXPECT_EQ(router.getDevicesCount(), 2);
  return nextRecord();
}

void showPos(Device* d, Vector3int p, uint8_t trust, MapPosState state) {
  d->map_data.posGlobal.posMm = p;
  d->map_data.posGlobal.trustPercents = trust;
  d->map_data.posGlobal.mapPosState = state;
}

TEST_F(MapHostCoord, OnlyTheModemGivesEmptyRecords) {
  for (const std::string& r : readRound(4))
    EXPECT_EQ(r, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 00 00 00 00");
}

TEST_F(MapHostCoord, RecordsByteForByte) {
  Device* marker = beacon(1, 1000, -2000, 3000);  // index 1: stationary, mobile-useful
  marker->map_data.posGlobal.trustPercents = 90;
  router.setDeviceMobileUseful(1, true);
  EXPECT_EQ(alignReadout(), "01 e8 03 00 00 30 f8 ff ff b8 0b 00 00 04 00 5a 00 10 00 00 00 00");

  MobileDevice* quiet = mobile(20);  // nothing new to tell: the record stays as pre-filled
  quiet->map_data.usb_transmit_needed = false;
  MobileDevice* fresh = mobile(21);
  showPos(fresh, Vector3int(-1, 256, 70000), 77, IMU);
  fresh->map_data.usb_transmit_needed = true;
  fresh->setDeviceFlag(DEV_FLAG_ZONE_ALARM | DEV_FLAG_NOT_TRUSTED, true);
  fresh->submapSearchMode = ssmAnywhere;  // a hard handover search: angle bit 15
  MobileDevice* unread = mobile(22);      // versions not read yet: no position
  unread->setDeviceFlag(DEV_FLAG_VERSIONS_READ, false);
  showPos(unread, Vector3int(5, 5, 5), 50, ultrasound);
  unread->setDeviceFlag(DEV_FLAG_RADIO_FAIL, true);  // also why it is reported at all
  MobileDevice* paired = mobile(23);
  showPos(paired, Vector3int(10, 20, 30), 99, ultrasound);
  paired->map_data.usb_transmit_needed = true;
  BeaconsPair* pair = addPair(23, 24, 50, PAIR_FLAG_IMU_FUSION_ANGLE);
  pair->angleFromBeacon = static_cast<uint16_t>(-900);

  const auto recs = readRound(5);
  EXPECT_EQ(recs[0], "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(recs[1], "15 ff ff ff ff 00 01 00 00 70 11 01 00 14 80 4d 00 90 00 00 00 00");
  EXPECT_EQ(recs[2], "16 05 00 00 00 05 00 00 00 05 00 00 00 21 00 80 00 10 00 00 00 00");
  EXPECT_EQ(recs[3], "17 0a 00 00 00 14 00 00 00 1e 00 00 00 00 00 63 8c 0a 00 00 00 00");
  EXPECT_EQ(recs[4].substr(0, 2), "01");  // round again: the modem is never reported
  EXPECT_FALSE(fresh->map_data.usb_transmit_needed);
  EXPECT_FALSE(paired->map_data.usb_transmit_needed);
}

TEST_F(MapHostCoord, HardHandoverFixesGoOutOldestFirstThenThePosition) {
  beacon(1, 0, 0, 0);
  alignReadout();
  MobileDevice* m = mobile(20);
  showPos(m, Vector3int(9, 9, 9), 60, ultrasound);
  m->hard_handover_buffer[1] = {100, 111, 0, 0, 40};
  m->hard_handover_buffer[0] = {200, 222, 0, 0, 0x80};
  m->hard_handover_buf_pos = 1;
  const char* expected[] = {
      "14 6f 00 00 00 00 00 00 00 00 00 00 00 00 00 28 00 10 00 00 00 00",  // oldest
      "14 de 00 00 00 00 00 00 00 00 00 00 00 01 00 80 00 10 00 00 00 00",  // no position
      "14 09 00 00 00 09 00 00 00 09 00 00 00 00 00 3c 00 10 00 00 00 00",  // then its own
  };
  for (const char* e : expected) {
    m->map_data.usb_transmit_needed = true;
    EXPECT_EQ(readRound(2)[0], e);
  }
  EXPECT_EQ(m->hard_handover_buf_pos, 16);
}

TEST_F(MapHostCoord, SubmapCasesInOutputMode2) {
  beacon(1, 0, 0, 0);
  alignReadout();
  showPos(mobile(20), Vector3int(), 70, ultrasound);
  map().addSubmap(1);
  map().addSubmap(200);
  router.controlWord = RCW_OUTPUT_MODE_2;  // two submaps in the map: mode 2
  const Vector3int a(1000, 2000, 300), b(-1000, 0, 0);
  map().setNimbetSubmapCase(0, 0, 20, &a, 1);
  map().setNimbetSubmapCase(0, 1, 20, &b, 200);
  map().nimbetSubmapCases[0].cases[1].caseOk = false;
  // Case 1 first: no position in it, submap 200 (128 or more) shows as 0; then case 0.
  EXPECT_EQ(readRound(2)[0], "14 00 00 00 00 00 00 00 00 00 00 00 00 44 00 46 00 10 00 00 00 00");
  EXPECT_EQ(readRound(2)[0], "14 e8 03 00 00 d0 07 00 00 2c 01 00 00 44 02 46 00 10 00 00 00 00");
}

TEST_F(MapHostCoord, PositionCasesInOutputMode1) {
  beacon(1, 0, 0, 0);
  alignReadout();
  showPos(mobile(20), Vector3int(), 70, ultrasound);
  router.controlWord = RCW_OUTPUT_MODE_1;
  for (posCase& c : devPosCases) c = posCase();  // whatever the last positioning left
  devPosCases[0].x = 100.7f;
  devPosCases[0].y = -200.2f;
  devPosCases[0].h = 1500.0f;
  devPosCases[2].x = 5.0f;
  EXPECT_EQ(readRound(2, 0)[0], "14 64 00 00 00 38 ff ff ff dc 05 00 00 44 00 46 00 10 00 00 00 00");
  EXPECT_EQ(readRound(2, 3)[0], "14 05 00 00 00 00 00 00 00 00 00 00 00 44 00 46 00 10 00 00 00 00");
  EXPECT_EQ(readRound(2, 5)[0], "14 00 00 00 00 00 00 00 00 00 00 00 00 44 00 46 00 10 00 00 00 00");
  devPosCases[0] = posCase();
  devPosCases[2] = posCase();
}

}  // namespace
