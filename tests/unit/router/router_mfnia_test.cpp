// The multi-frequency cycle's plan: which mobiles emit, and the transmitter list, the
// timings and the receivers of its time-reset frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Device/mobile_device.h"
#include "main/localtime.h"
#include "protocols/mf_range_items.h"
#include "router/router_dev_com.h"
#include "router/router_mfnia.h"
#include "router/router_nia_state.h"
#include "router_nia_fixture.h"
#include "sim/radio/sim_measure.h"

namespace {

constexpr uint8_t kTotalEmissionBit = 0x40;  // mode_b12
constexpr uint8_t kSearchAnywhereBit = 0x04;  // controlWord2

class MfNiaTest : public RouterNiaTest {
 protected:
  void SetUp() override {
    RouterNiaTest::SetUp();
    saveable_data_cflash.mode_saveable.mode_b12 &= static_cast<uint8_t>(~kTotalEmissionBit);
  }
  void TearDown() override {
    saveable_data_cflash.mode_saveable.mode_b12 &= static_cast<uint8_t>(~kTotalEmissionBit);
    saveable_data_cflash.router_saveable.controlWord2 &= ~static_cast<uint32_t>(kSearchAnywhereBit);
    mfNIASetCyclesAndFreqsNum(0, 0);
    RouterNiaTest::TearDown();
  }

  // Submap k holds beacons 5 + 4k to 8 + 4k; mobile 20 + k emits on filter ids[k] and is
  // tracked in submap k modulo the submaps. Multi-frequency mode on a frozen map.
  std::vector<MobileDevice*> mobilesOn(const std::vector<uint8_t>& ids, uint8_t submaps = 1, bool frozen = true) {
    for (uint8_t k = 0; k < submaps; ++k) submapOf(k, static_cast<uint8_t>(5 + 4 * k), static_cast<uint8_t>(8 + 4 * k));
    if (frozen) freezeAll();
    router.setControlWord(router.getControlWord() | RCW_MULTI_FREQUENCY);
    std::vector<MobileDevice*> out;
    for (uint8_t k = 0; k < ids.size(); ++k) {
      MobileDevice* m = addMobile(static_cast<uint8_t>(kMobile + k));
      m->ultrasoundTxFreqId = ids[k];
      m->currentSubmapId = static_cast<uint8_t>(k % submaps);
      out.push_back(m);
    }
    router.reassignMultiFreqNIAPlanning();
    return out;
  }
  static void searching(MobileDevice* m) {
    saveable_data_cflash.router_saveable.controlWord2 |= kSearchAnywhereBit;
    m->currentSubmapId = m->lastSubmapId = 255;
    m->map_data.noPosCounter = 10;
    m->submapSearchMode = ssmAnywhere;
    m->submapSearchFirstDevice = 99;
  }
  // The transmitter slot of the frame: the mobile's answer and 2 ms, in 10-us units.
  static uint16_t txSlot(const Device* tx) {
    return static_cast<uint16_t>((ccRadioEvaluateTimeForPackage(static_cast<uint8_t>(tx->nimbet2ModemIMUFrameSize() + 21)) +
                                  2000) / 10);
  }
  std::vector<uint8_t> bytes(size_t from, size_t to) const {
    return std::vector<uint8_t>(frame_.begin() + static_cast<long>(from), frame_.begin() + static_cast<long>(to) + 1);
  }
  qxsim::SimTimeReset decoded(uint8_t len) const {
    qxsim::SimTimeReset q;
    std::string why;
    EXPECT_TRUE(qxsim::simDecodeTimeReset(frame_.data() + 1, len, &q, &why)) << why;
    return q;
  }
};

// Three frequencies: the list is seven bytes, the mobiles by ascending filter id, the
// search mask closing the list and the mode byte right after it.
TEST_F(MfNiaTest, ThreeFrequenciesMakeASevenByteList) {
  const auto m = mobilesOn({2, 0, 1});
  const uint8_t len = plan(m[0]);
  EXPECT_EQ(frame_[2], 255);
  EXPECT_EQ(frame_[3], 18 << 1 | 1);
  EXPECT_EQ(rx(), (std::vector<uint8_t>{5, 6, 7, 8, 0, 0}));
  EXPECT_EQ(u16(14), 470);
  EXPECT_EQ(u16(16), txSlot(m[0]));
  EXPECT_EQ(frame_[18], 0x07);
  EXPECT_EQ(bytes(19, 21), (std::vector<uint8_t>{21, 22, 20}));
  EXPECT_EQ(frame_[22], 0);     // nobody searches
  EXPECT_EQ(frame_[23], 0x3C);  // the mode byte
  EXPECT_EQ(frame_[24], 30);    // the first item
  EXPECT_EQ(len, 35);
  EXPECT_EQ(mfNia_getFnum(), 3);
  // The delay of a receiver that tells three frequencies apart at 18 m.
  EXPECT_EQ(evaluateReceiverCalcDelay(18), 7226u);
  EXPECT_EQ(u16(12), 7226 + 550);
  const qxsim::SimTimeReset q = decoded(len);
  EXPECT_EQ(q.listLen, 7);
  EXPECT_EQ(q.mode, 0x3C);
}

// Four frequencies: the frame byte for byte, the search mask at byte 23.
TEST_F(MfNiaTest, FourFrequenciesFrameByteForByte) {
  const auto m = mobilesOn({3, 1, 0, 2}, 2);
  searching(m[1]);
  const uint8_t len = plan(m[0]);
  ASSERT_EQ(len, 40);
  const uint32_t a = ultrasoundRangeTime_x10us(18.0f);
  const uint16_t wait = static_cast<uint16_t>(static_cast<uint32_t>(0.43 * 4 * a * 1.03) + 300 + 550);
  const uint16_t slot = txSlot(m[0]);
  const uint16_t wake = static_cast<uint16_t>(get_router_delay_between_time_reset_us() / 100);
  const uint32_t ms = getWorkTimeStampMs();
  const uint16_t freeStart = static_cast<uint16_t>(getFreeSlotStart() / 100);
  const uint16_t freeEnd = static_cast<uint16_t>(getFreeSlotEnd() / 100);
  auto lo = [](uint32_t v) { return static_cast<uint8_t>(v & 0xFF); };
  auto hi = [](uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
  // Mobile 21 (filter id 1) searches: its bit in the mask, and six more slots.
  const std::vector<uint8_t> expected{0,         81,       255,       0x25,       lo(wake), hi(wake), 5,  6,  7,  8,
                                      9,         10,       lo(wait),  hi(wait),   lo(470),  hi(470),  lo(slot), hi(slot),
                                      0x0F,      22,       21,       23,        20,         0x02,     0x3C,     24,
                                      2,         11,       12,       30,
                                      lo(freeStart), hi(freeStart), lo(freeEnd), hi(freeEnd), 0, 31, lo(ms), hi(ms),
                                      static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 24), 0};
  EXPECT_EQ(bytes(0, len), expected);
  EXPECT_EQ(timingsNIA.ultrasound_rx_nslots, 8u + 6u);  // two submaps' beacons, six for the search
  EXPECT_EQ(m[1]->submapSearchFirstDevice, 0);
  EXPECT_EQ(mfNIASearchMask(), 0x02);
}

// Above five frequencies a receiver answers in two frames, so its slot is longer; the
// search mask stays at the list's end however long the list.
TEST_F(MfNiaTest, TheListAndTheSlotFollowTheNumberOfFrequencies) {
  struct Case {
    std::vector<uint8_t> ids;
    uint8_t mask;
    uint16_t rxSlot;
  };
  const Case cases[] = {
      {{0}, 0x01, 470},
      {{0, 1, 2, 3, 4}, 0x1F, 470},
      {{0, 1, 2, 3, 4, 6}, 0x3F, 980},
      {{8, 7, 6, 4, 3, 2, 1, 0}, 0xFF, 980},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.size());
    TearDown();
    SetUp();
    const auto m = mobilesOn(c.ids, 2);
    searching(m.back());
    const uint8_t len = plan(m[0]);
    const size_t F = c.ids.size();
    EXPECT_EQ(u16(14), c.rxSlot);
    EXPECT_EQ(frame_[18], c.mask);
    EXPECT_EQ(frame_[19 + F], 1u << packFilterId(c.ids.back()));
    EXPECT_EQ(frame_[20 + F], 0x3C);  // the mode byte after the list
    EXPECT_EQ(frame_[21 + F] == 24 || frame_[21 + F] == 30, true);
    EXPECT_EQ(decoded(len).listLen, F + 4);
    // The addresses by ascending filter id.
    std::vector<std::pair<uint8_t, uint8_t>> byId;
    for (const MobileDevice* x : m) byId.push_back({x->ultrasoundTxFreqId, x->address});
    std::sort(byId.begin(), byId.end());
    for (size_t k = 0; k < F; ++k) EXPECT_EQ(frame_[19 + k], byId[k].second) << k;
  }
}

// A stationary beacon building its submap keeps its own address and the eight-byte
// list, with the transmitter slot in bytes 16-17 and nothing else.
TEST_F(MfNiaTest, AStationaryTransmitterKeepsTheSingleList) {
  mobilesOn({0, 1, 2});
  Device* beacon = router.findDevice(6);
  const uint8_t len = plan(beacon);
  EXPECT_EQ(frame_[2], 6);
  EXPECT_EQ(u16(16), txSlot(beacon));
  EXPECT_EQ(bytes(18, 23), std::vector<uint8_t>(6, 0));
  EXPECT_EQ(frame_[24] & 0x0C, 0x0C);
  EXPECT_EQ(decoded(len).listLen, 8);
  EXPECT_EQ(mfNia_getFnum(), 0);
}

// Unfrozen, or with multi-frequency mode on but the map not frozen, the cycle is a
// single-frequency one: one transmitter, its frequency in byte 16, L = 8.
TEST_F(MfNiaTest, WithoutAFrozenCycleTheFrameIsSingleFrequency) {
  struct Case {
    const char* name;
    bool mapFrozen;
    bool frozenCycle;
  };
  const Case cases[] = {{"unfrozen cycle", true, false}, {"map not frozen", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const auto m = mobilesOn({0, 1, 2}, 1, c.mapFrozen);
    router.unfrozenTrack = c.frozenCycle;
    const uint8_t len = plan(m[1]);
    EXPECT_EQ(frame_[2], m[1]->address);
    EXPECT_EQ(frame_[16], us_freq_nominal[1] >> 8);
    EXPECT_EQ(bytes(17, 23), std::vector<uint8_t>(7, 0));
    EXPECT_EQ(decoded(len).listLen, 8);
    EXPECT_EQ(mfNIATxAddress(0), 0);
  }
}

TEST_F(MfNiaTest, FrequencyLookupsStopAtTheMask) {
  mobilesOn({0, 2, 7});  // packed ids 0, 2 and 6
  plan(router.findDevice(kMobile));
  EXPECT_EQ(mfNIATxFreqMask(), 0x45);
  EXPECT_EQ(mfNIAFreqIdByIndex(0), 0);
  EXPECT_EQ(mfNIAFreqIdByIndex(1), 2);
  EXPECT_EQ(mfNIAFreqIdByIndex(2), 6);
  EXPECT_EQ(mfNIAFreqIdByIndex(3), 255);
  EXPECT_EQ(mfNIAFreqIdByIndex(255), 255);
  EXPECT_TRUE(mfNIAFreqRequested(6));
  EXPECT_FALSE(mfNIAFreqRequested(1));
  for (uint8_t id : {8, 9, 200, 255}) EXPECT_FALSE(mfNIAFreqRequested(id)) << int(id);
  EXPECT_EQ(mfNIATxAddress(7), kMobile + 2);
  EXPECT_EQ(getLastTxAddress(2), kMobile + 1);
  EXPECT_EQ(mfNIATxAddress(9), 0);
  EXPECT_EQ(mfNIATxAddress(255), 0);
}

// Two mobiles on one frequency take turns, cycle by cycle; every listed mobile is booked
// for its answer to the time reset, whoever the router picked.
TEST_F(MfNiaTest, MobilesOnOneFrequencyTakeTurns) {
  const auto m = mobilesOn({0, 0, 1});
  EXPECT_EQ(mfNIA_time_reset_cycles_num(), 2);
  EXPECT_EQ(mfNIA_max_freq_num(), 2);
  std::vector<uint8_t> first;
  for (int cycle = 0; cycle < 4; ++cycle) {
    for (MobileDevice* x : m) x->setWaitingTRAnswer(false);
    plan(m[2]);
    first.push_back(frame_[19]);
    const uint8_t other = frame_[19] == m[0]->address ? m[1]->address : m[0]->address;
    EXPECT_EQ(frame_[20], cycle % 2 == 1 ? m[2]->address : 0);  // mobile 22 is alone on id 1
    EXPECT_TRUE(router.findDevice(frame_[19])->waitingTRAnswer());
    EXPECT_FALSE(router.findDevice(other)->waitingTRAnswer());
  }
  EXPECT_NE(first[0], first[1]);
  EXPECT_EQ(first[0], first[2]);
  EXPECT_EQ(first[1], first[3]);
}

// In total emission every awake mobile emits: a frequency shared by two counts once,
// a sleeping mobile takes no part.
TEST_F(MfNiaTest, TotalEmissionTakesEveryAwakeMobile) {
  const auto m = mobilesOn({0, 0, 1, 3});
  saveable_data_cflash.mode_saveable.mode_b12 |= kTotalEmissionBit;
  ASSERT_TRUE(router.totalEmissionModeActive());
  m[3]->activity_mode = amSleeping;
  plan(m[0]);
  EXPECT_EQ(frame_[18], 0x03);
  EXPECT_EQ(mfNia_getFnum(), 2);
  EXPECT_EQ(frame_[22] & 0x01, 0x01);  // the mode byte says total emission
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(m[k]->waitingTRAnswer()) << k;
  EXPECT_FALSE(m[3]->waitingTRAnswer());
}

// The map update waits for every frequency's transmitter slot.
TEST_F(MfNiaTest, TheMapUpdateTimeGrowsByTheSlotForEachFrequency) {
  const auto m = mobilesOn({0, 1, 2});
  // The free slot starts after the receivers' slots and the map update.
  auto mapUpdateUs = [] { return getFreeSlotStart() - nia.us_delay_x10us_dev * 10; };
  plan(m[0]);
  const uint32_t threeFrequencies = mapUpdateUs();
  mfNIASetCyclesAndFreqsNum(1, 5);
  plan(m[0]);
  EXPECT_EQ(mapUpdateUs() - threeFrequencies, 2u * txSlot(m[0]) * 10);
}

// Up to thirty receivers: beyond six they go to item 24.
TEST_F(MfNiaTest, AMultiFrequencyCycleListsMoreThanNineReceivers) {
  const auto m = mobilesOn({0, 1, 2}, 3);
  const uint8_t len = plan(m[0]);
  const qxsim::SimTimeReset q = decoded(len);
  EXPECT_EQ(q.receivers.size(), 12u);
  std::vector<uint8_t> sorted = q.receivers;
  std::sort(sorted.begin(), sorted.end());
  for (uint8_t k = 0; k < 12; ++k) EXPECT_EQ(sorted[k], 5 + k);
  EXPECT_EQ(timingsNIA.ultrasound_rx_nslots, 12u);
  EXPECT_EQ(get_router_num_remained_ranges_to_read_nia(), 12);
}

// The modem's own cycle with a list: the mobiles' beacons receive, and none is asked to
// read its range afterwards, since the range results carry the items. A mobile without
// a frequency of its own (the table's empty entry) takes no part.
TEST_F(MfNiaTest, TheModemsOwnCycleListsTheMobilesBeaconsOnly) {
  const auto m = mobilesOn({0, 5, 1}, 2);
  m[1]->currentSubmapId = 1;  // the one without a frequency is tracked in submap 1
  m[2]->currentSubmapId = 0;
  const uint8_t len = plan(router.getDevice(0));
  EXPECT_EQ(frame_[2], 255);
  EXPECT_EQ(frame_[18], 0x03);
  EXPECT_EQ(bytes(19, 20), (std::vector<uint8_t>{m[0]->address, m[2]->address}));
  EXPECT_EQ(decoded(len).receivers, (std::vector<uint8_t>{5, 6, 7, 8, 0, 0}));
  for (uint8_t a = 5; a <= 12; ++a)
    EXPECT_FALSE(router_dev_com_get_access_needed(router.findDevice(a), DEV_RQ_RANGE_RESULT)) << int(a);
  EXPECT_FALSE(m[1]->waitingTRAnswer());
}

TEST(MfRangeItems, OrderIsTheMasksSetBitsFromBitZero) {
  struct Case {
    uint8_t mask;
    std::vector<uint8_t> ids;
  };
  const Case cases[] = {{0x00, {}}, {0x01, {0}}, {0x45, {0, 2, 6}}, {0x80, {7}}, {0xFF, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    uint8_t ids[MF_PACKED_IDS] = {};
    const uint8_t n = mfRangeItemOrder(c.mask, ids);
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + n), c.ids) << int(c.mask);
  }
}

}  // namespace
