// Range results of a receiver and the lock rules of the range table.
#include "map/submap.h"
#include "unit/answers/answers_fixture.h"

namespace {

constexpr uint8_t kRx = 30, kTx = 31;

// The receiver and the transmitter share submap 0. A range measured by the receiver is kept in the
// transmitter's container under the receiver's address, which is why the checks look into tx_ and
// not rx_.
class RangeTableTest : public AnswersTest {
 protected:
  void SetUp() override {
    AnswersTest::SetUp();
    rx_ = beaconIn(kRx, 0);
    tx_ = beaconIn(kTx, 0, 3000, 0);
  }
  // The range the transmitter holds for the receiver, 0 when none.
  uint32_t stored() const {
    const RangeTuple* t = tx_->rangesContainer.find(kRx);
    return t ? t->range3d : 0;
  }
  static Bytes rangeResult(uint8_t rx, uint8_t tx, uint16_t raw) {
    Bytes p(22, 0);
    p[0] = tx;
    p[1] = static_cast<uint8_t>(raw);
    p[2] = static_cast<uint8_t>(raw >> 8);
    p[4] = 0xE4;  // telemetry: vcc 3300 mV, case 1
    p[5] = 0x0C;
    p[7] = 1;
    return answerFrame(rx, 83, p);
  }
  Device* rx_ = nullptr;
  Device* tx_ = nullptr;
};

TEST_F(RangeTableTest, LockRules) {
  struct Case {
    const char* name;
    void (*arrange)(RangeTableTest*);
    bool stored;
  };
  const std::vector<Case> cases = {
      {"common unfrozen submap", [](RangeTableTest*) {}, true},
      {"submap frozen", [](RangeTableTest*) { sm(0).setFrozen(true); }, false},
      {"battery test", [](RangeTableTest*) { router.testModes = 0x80; }, false},
      {"measurement lock", [](RangeTableTest*) { router.distanceMeasurementLock = true; }, false},
      {"no common submap",
       [](RangeTableTest* t) {
         // Submap 0 exists again but holds neither beacon, so the case tests membership and not a
         // missing submap.
         t->map().deleteAllSubmaps();
         t->map().addSubmap(0);
       },
       false},
  };
  for (const Case& c : cases) {
    // gtest has already run SetUp once, so each case tears down first. The rebuild keeps one
    // case's lock from deciding the next.
    TearDown();
    SetUp();
    c.arrange(this);
    updateRangeTable(rx_, kTx, 2500);
    EXPECT_EQ(stored() == 2500, c.stored) << c.name;
  }
}

TEST_F(RangeTableTest, ZeroRangeFromABeaconIsDropped) {
  updateRangeTable(rx_, kTx, 0);
  // The container is asked directly, because stored() gives 0 both for a missing range and for one
  // stored as zero.
  EXPECT_EQ(tx_->rangesContainer.find(kRx), nullptr);
}

TEST_F(RangeTableTest, TemperatureSourceCoefficientOnlyWhenPositive) {
  Submap& source = sm(1);
  sm(0).controlWord2 |= SM_CW2_USE_SUBMAP_TEMPERATURE;
  sm(0).useTemperatureSubmap = 1;
  source.temperDistanceScaleCoef = 2.0f;
  // The range is divided by the coefficient of submap 1: 3000 / 2.0 = 1500. With 0 or -1 the
  // division is left out and 3000 stays.
  updateRangeTable(rx_, kTx, 3000);
  EXPECT_EQ(stored(), 1500u);
  for (float coef : {0.0f, -1.0f}) {
    source.temperDistanceScaleCoef = coef;
    tx_->rangesContainer.clear();
    updateRangeTable(rx_, kTx, 3000);
    EXPECT_EQ(stored(), 3000u) << coef;
  }
}

TEST_F(RangeTableTest, RangeResultFrame) {
  EXPECT_EQ(inject(rangeResult(kRx, kTx, 2000)), MBA_PROCESSED);
  // The stored value is the raw one after conversion, so the expectation passes the same raw 2000
  // (0x07D0) through the same function.
  EXPECT_EQ(stored(), mb_master_getReceivedRange(Bytes{0xD0, 0x07}.data(), tx_));
  EXPECT_EQ(rx_->beaconShortTelemetry.vcc_mv, 3300);
  Bytes shortFrame = rangeResult(kRx, kTx, 2000);
  shortFrame.pop_back();
  EXPECT_EQ(inject(shortFrame), MBA_REFUSED);
  EXPECT_EQ(inject(rangeResult(kRx, 99, 2000)), MBA_REFUSED) << "unknown transmitter";
}

}  // namespace
