// Whole non-inverse cycles in one process: the modem plans each cycle and builds its
// time reset, the simulated beacons read that frame and answer it from their true
// distances, the modem takes the answers and updates the map. Four beacons at the
// corners of a 10 m square in a frozen submap 0 and a mobile walking a loop inside it
// at 0.5 m/s, every device at one height; a fake clock steps one period a cycle.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "protocols/mb_master_answers.h"
#include "router_nia_fixture.h"
#include "sim/radio/sim_measure.h"

class NiaCycleWorldTest : public RouterNiaTest {
 protected:
  static constexpr double kSpeedMmS = 500.0;
  static constexpr int32_t kSide = 10000;

  void SetUp() override {
    RouterNiaTest::SetUp();
    saveable_data_cflash.router_saveable.nimbetsPosWindowSize = 1;
    const Vector3int corners[] = {{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
    for (uint8_t i = 0; i < 4; ++i) {
      const uint8_t a = static_cast<uint8_t>(i + 1);
      beaconIn(a, 0, corners[i].x, corners[i].y);
      Device* b = router.findDevice(a);
      b->map_data.posGlobal.mapPosState = ultrasound;
      b->map_data.posGlobal.trustPercents = 100;
      b->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);  // nothing left to ask the devices
      sm(0).findSubmapDevice(a)->posMm = corners[i];
      world_.place(a, {double(corners[i].x), double(corners[i].y), 0.0});
    }
    const PolygonPoint area[] = {{-100, -100}, {1100, -100}, {1100, 1100}, {-100, 1100}};
    sm(0).serviceAreaPolygon.allocatePoints(4, area);
    sm(0).controlWord &= static_cast<uint8_t>(~SM_CW_MODE_3D);  // one height: 2-D fixes
    sm(0).maxDistanceM = 0;  // the measuring distance comes from the beacons' spacing
    freezeAll();
    mobile_ = addMobile(kMobile);
    mobile_->currentSubmapId = 0;
    mobile_->setDeviceFlag(DEV_FLAG_VERSIONS_READ, true);
    world_.setPath(kMobile, {{2000, 2000, 0}, {8000, 2000, 0}, {8000, 8000, 0}, {2000, 8000, 0}}, kSpeedMmS);
    start_ = clock_.now();
  }

  // The board's time of the cycle's time reset.
  double boardTime() const { return clock_.now() - start_; }

  // One cycle: plan, let the beacons answer, take the answers, update the map. False
  // when the simulated beacons could not read the frame (why says so).
  bool runCycle(std::string* why) {
    std::vector<uint8_t> frame(TIME_RESET_NIA_BUF, 0);
    const uint8_t len = time_reset_prepare_request_nia(mobile_, frame.data());
    qxsim::SimTimeReset q;
    if (!qxsim::simDecodeTimeReset(frame.data() + 1, len, &q, why)) return false;
    firstRxBeaconReply_nia = true;
    const auto answers = world_.answersToTimeReset(q, boardTime(), [](size_t) { return 0.001; });
    for (const qxsim::SimPlannedAnswer& a : answers) {
      lastResults_.push_back(mb_master_process_frame(a.frame.data(), static_cast<uint16_t>(a.frame.size())));
    }
    router.mapUpdateAfterCycle(kMobile, true);
    return true;
  }

  // The published fix against the truth at the cycle's time reset, 2-D, mm.
  double errorMm(double tTR) const {
    qxsim::SimPosition truth;
    world_.positionAt(kMobile, tTR, &truth);
    const Vector3int& p = mobile_->map_data.posGlobal.posMm;
    return std::hypot(p.x - truth.x, p.y - truth.y);
  }

  qxsim::SimMeasureWorld world_;
  MobileDevice* mobile_ = nullptr;
  double start_ = 0.0;
  std::vector<uint8_t> lastResults_;
};
