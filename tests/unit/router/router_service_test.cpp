/*
 * Moves a manual clock forward and runs the router's periodic service to see what comes due:
 * delayed saves, a request timeout, a delayed confirmation and the map broadcast of the inverse
 * system. A planned time of 0 means that nothing is pending, so the tests read these fields to
 * tell whether a job has run. The last tests cover cancelling an upload and noting its addressees.
 */
#include <gtest/gtest.h>

#include "router/router.h"
#include "router/router_dev_com.h"
#include "router_core_fixture.h"
#include "soft_functions/cflash.h"

namespace {

using RouterServiceTest = RouterCoreTest;

TEST_F(RouterServiceTest, DueSavesRunOnceAndALaterCallReplacesTheTime) {
  router.mapSaveDelayMs(3000);
  // Replaces the 3 s just asked for: at 0.9 s both saves are still pending, and at 1.1 s both have
  // run.
  router.mapSaveDelay1Sec();
  router.rangesSaveDelay1Sec();
  clock_.advance(0.9);
  router_service();
  EXPECT_NE(router.saveMapDelayedTimeSec, 0.0);
  EXPECT_NE(router.saveRangesDelayedTimeSec, 0.0);
  clock_.advance(0.2);
  router_service();
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
  EXPECT_EQ(router.saveRangesDelayedTimeSec, 0.0);
  router.mapSaveDelay1Sec();
  router.mapSaveDelayStop();
  EXPECT_EQ(router.saveMapDelayedTimeSec, 0.0);
}

TEST_F(RouterServiceTest, RouterServiceTimesOutTheMonitoredRequest) {
  router.requestMonitor.initRequest(5, 3, rqmRead, rqsExecuting);
  clock_.advance(3.1);
  router_service();
  EXPECT_EQ(router.requestMonitor.requestState, rqsIdle);
  EXPECT_EQ(router.requestMonitor.errorCode, 100);
  router.requestMonitor.reset();
}

TEST_F(RouterServiceTest, DelayedConfirmationIsTakenOnceDue) {
  Device* b = add(5);
  router.delayedConfirmDevice = b;
  router.delayedConfirmTimeSec = clock_.now() + 0.5;
  router.service();
  EXPECT_EQ(router.delayedConfirmDevice, b);
  // The clock now equals the planned time exactly, which already counts as due.
  clock_.advance(0.5);
  router.service();
  EXPECT_EQ(router.delayedConfirmDevice, nullptr);
}

TEST_F(RouterServiceTest, InverseMapBroadcastWithAutomaticUpload) {
  setInverse(true);
  MobileDevice* m = addMobile(9);
  m->setDeviceFlag(DEV_FLAG_SUBMAP_CHANGED, true);
  saveable_data_cflash.router_saveable.controlWord2 = 0x02;
  router.setSendTimeResetTimingsTime(1000);
  router.service();
  // The first pass comes before the planned second is over and must leave the broadcast pending.
  EXPECT_NE(router.sendTimeResetTimingsTimeSec, 0.0);
  clock_.advance(1.0);
  router.service();
  EXPECT_EQ(router.sendTimeResetTimingsTimeSec, 0.0);
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_SUBMAP_CHANGED));
  EXPECT_DOUBLE_EQ(router.skipIncorrectMapMessageTimeSec, clock_.now() + 10.0);
  // Sending the map unfreezes the router for a limited time, which has run out 3 s later.
  EXPECT_TRUE(router.isTmpUnfrozen());
  clock_.advance(3.0);
  EXPECT_FALSE(router.isTmpUnfrozen());
  setInverse(false);
}

TEST_F(RouterServiceTest, CancellingTheMapUploadClearsItsRequests) {
  Device* b = add(5);
  router.sendTimeResetTimingsTimeSec = clock_.now() + 4.0;
  for (uint8_t id : {41, 42, 43, 45, 12}) router_dev_com_set_access_needed(b, id, 0, drsInternal, 0);
  router.cancelMapUpload();
  EXPECT_EQ(router.sendTimeResetTimingsTimeSec, 0.0);
  for (uint8_t id : {41, 42, 43, 45}) EXPECT_FALSE(router_dev_com_get_access_needed(b, id)) << int(id);
  // Request 12 is not part of a map upload and must survive the cancellation. The call below then
  // clears it for the tests that follow.
  EXPECT_TRUE(router_dev_com_get_access_needed(b, 12));
  router_dev_com_init();
}

TEST_F(RouterServiceTest, MapUploadsToSeveralAddressesAreNoted) {
  router.prevMapUploadAddress = 0;
  router.multiDevMapUpload = false;
  // Address 0 equals the previous one and notes nothing; 7 differs and sets the flag.
  router.setMapUploading(0);
  EXPECT_FALSE(router.multiDevMapUpload);
  router.setMapUploading(7);
  EXPECT_TRUE(router.multiDevMapUpload);
  EXPECT_EQ(router.prevMapUploadAddress, 7);
  EXPECT_DOUBLE_EQ(router.mapUploadLastTimeSec, clock_.now());
}

}  // namespace
