/*
 * Checks who belongs to which submap and that the records of this stay in step. A submap holds up
 * to four members, a device holds up to four submap ids, and submaps that share a beacon hold
 * links to one another, so an add, a removal or a deletion has to update several places. The value
 * 255 marks an empty slot, an address that is not there and a failed add to the map. Other tests
 * cover the lists sent by the host, the map's own list and the hold that delays stability on the
 * fake clock.
 */
#include <cstring>

#include "map_fixture.h"

namespace {

class SubmapMembersTest : public MapTest {};

TEST_F(SubmapMembersTest, FifthMemberAndAddressNoneAreRefused) {
  Submap& s = sm(0);
  for (uint8_t a = 1; a <= 5; a++) beacon(a);
  for (uint8_t a = 1; a <= 4; a++) EXPECT_TRUE(s.addDevice(a, true));
  EXPECT_FALSE(s.addDevice(5, true));
  EXPECT_FALSE(s.addDevice(2, true));
  EXPECT_FALSE(s.addDevice(255, true));
  EXPECT_EQ(s.getDevicesCount(), 4);
  EXPECT_EQ(s.findDeviceIndex(5), 255);
  EXPECT_EQ(s.findDeviceIndex(255), 255);
  EXPECT_EQ(s.getDeviceAddress(4), 255);
  uint8_t ids[4];
  getDeviceSubmaps(5, ids);
  // The refused add must not leave this submap's id behind in the device's own list.
  EXPECT_EQ(ids[0], 255);
}

TEST_F(SubmapMembersTest, BeaconAlreadyInFourSubmapsIsRefused) {
  beacon(7);
  for (uint8_t id = 0; id < 4; id++) ASSERT_TRUE(sm(id).addDevice(7, true));
  // Here the limit is on the device side: its four places for submap ids are taken. The submap has
  // room, but must stay empty, or the two records would disagree.
  EXPECT_FALSE(sm(4).addDevice(7, true));
  EXPECT_EQ(sm(4).getDevicesCount(), 0);
}

TEST_F(SubmapMembersTest, SharedBeaconLinksBothWaysAndLastRemovalUnlinks) {
  beacon(1);
  beacon(2);
  beacon(3);
  Submap& a = sm(0);
  Submap& b = sm(1);
  a.addDevice(1, true);
  a.addDevice(2, true);
  b.addDevice(2, true);
  b.addDevice(3, true);
  EXPECT_TRUE(a.isIntersectedSubmap(&b));
  EXPECT_TRUE(b.isIntersectedSubmap(&a));
  b.addDevice(1, true);
  EXPECT_EQ(a.numIntersectedSubmaps, 1);  // no duplicate link
  // The link belongs to the pair of submaps, not to one beacon, so it may go only when the last
  // shared beacon leaves.
  EXPECT_TRUE(b.removeDevice(2, true));
  EXPECT_TRUE(a.isIntersectedSubmap(&b));  // beacon 1 still shared
  EXPECT_TRUE(b.removeDevice(1, true));
  EXPECT_FALSE(a.isIntersectedSubmap(&b));
  EXPECT_FALSE(b.isIntersectedSubmap(&a));
  EXPECT_FALSE(b.removeDevice(1, true));
}

TEST_F(SubmapMembersTest, StabilityHoldFollowsTheClock) {
  beacon(1);
  beacon(2);
  Submap& s = sm(0);  // made at the fake clock's start: held unstable for 4 s from there
  s.addDevice(1, true);
  EXPECT_FALSE(s.stable);  // one member, but inside the hold its construction started
  // At 3.9 s the request is ignored; 0.1 s later the 4 s are up and the same request is taken.
  clock_.advance(3.9);
  s.setStable(true);
  EXPECT_FALSE(s.stable);
  clock_.advance(0.1);
  s.setStable(true);
  EXPECT_TRUE(s.stable);
  s.addDevice(2, true);
  // Losing stability starts a new hold of 4 s, counted from this moment.
  s.setStable(false);
  EXPECT_FALSE(s.stable);
  clock_.advance(3.9);
  s.removeDevice(2, true);  // back to one member, but inside the 4-s hold
  EXPECT_FALSE(s.stable);
  clock_.advance(0.1);
  s.setStable(true);
  EXPECT_TRUE(s.stable);
}

TEST_F(SubmapMembersTest, FrozenSubmapKeepsItsStability) {
  Submap& s = sm(0);
  s.setFrozen(true);
  s.setStable(true);
  EXPECT_FALSE(s.stable);
  // The map keeps its own count of frozen submaps, so setFrozen has to change the flag and the
  // count together.
  EXPECT_EQ(map().numFrozenSubmaps, 1);
  s.setFrozen(false);
  EXPECT_EQ(map().numFrozenSubmaps, 0);
}

TEST_F(SubmapMembersTest, HostListNeverCreatesAddressNone) {
  beacon(1);
  beacon(2);
  Submap& s = sm(0);
  s.addDevice(1, true);
  s.addDevice(2, true);
  // Beacon 1 stays, beacon 2 is missing and so removed, and 9 is unknown and gets created asleep.
  // 255 stands for an empty place and must not become a device.
  const uint8_t list[4] = {255, 1, 9, 0};
  EXPECT_TRUE(s.manageBeaconsByList(list, true));
  EXPECT_EQ(router.findDevice(255), nullptr);
  Device* created = router.findDevice(9);
  ASSERT_NE(created, nullptr);
  // This device was made by manageBeaconsByList and not by beacon(), so it is entered in the
  // fixture's list by hand.
  devices_.push_back(created);
  EXPECT_EQ(created->activity_mode, amSleeping);
  EXPECT_NE(s.findDeviceIndex(9), 255);
  EXPECT_EQ(s.findDeviceIndex(2), 255);
  EXPECT_TRUE(router.findDevice(2)->getDeviceFlag(DEV_FLAG_HOST_LIST_MARK));
  EXPECT_FALSE(router.findDevice(1)->getDeviceFlag(DEV_FLAG_HOST_LIST_MARK));
  EXPECT_FALSE(s.manageBeaconsByList(list, true));  // nothing left to change
}

TEST_F(SubmapMembersTest, DeletedSubmapLeavesNoTraceInDevicesOrLinks) {
  beacon(1);
  sm(0).addDevice(1, true);
  sm(5).addDevice(1, true);
  ASSERT_TRUE(sm(0).isIntersectedSubmap(&sm(5)));
  map().deleteSubmap(5);
  EXPECT_EQ(map().findSubmapByID(5), nullptr);
  EXPECT_EQ(sm(0).numIntersectedSubmaps, 0);
  uint8_t ids[4];
  getDeviceSubmaps(1, ids);
  // The device's list held 0 and 5; deleting submap 5 leaves 0 followed by the 255 that ends the
  // list.
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 255);
}

TEST_F(SubmapMembersTest, ReplaceDeviceKeepsSlotAndFirstList) {
  beacon(1);
  Submap& s = sm(0);
  s.addDevice(1, true);
  s.prevMapCase.first_trilat.adr_base = 1;
  // Address 8 takes over slot 0 and also the place of 1 in the first list; a stale address there
  // would name a beacon that is no longer a member.
  EXPECT_TRUE(s.replaceDevice(1, 8));
  EXPECT_EQ(s.getDeviceAddress(0), 8);
  EXPECT_EQ(s.prevMapCase.first_trilat.adr_base, 8);
  EXPECT_FALSE(s.replaceDevice(1, 9));
  s.replaceDevice(8, 1);
}

TEST_F(SubmapMembersTest, NearbyListOmissionRemovesFromBoth) {
  // Called for their effect: submaps 1 and 2 must exist for the entries pointing back to submap 0
  // to be checked.
  sm(1);
  sm(2);
  const uint8_t both[8] = {1, 2, 255, 255, 255, 255, 255, 255};
  sm(0).manageNearbySubmapsByList(both);
  EXPECT_EQ(sm(0).nearbySubmaps[0], 1);
  EXPECT_EQ(sm(0).nearbySubmaps[1], 2);
  EXPECT_EQ(sm(2).nearbySubmaps[0], 0);
  // Leaving out 1 removes the pair on both sides, and 2 moves up into the free first place.
  const uint8_t onlyTwo[8] = {2, 255, 255, 255, 255, 255, 255, 255};
  sm(0).manageNearbySubmapsByList(onlyTwo);
  EXPECT_EQ(sm(0).nearbySubmaps[0], 2);
  EXPECT_EQ(sm(0).nearbySubmaps[1], 255);
  EXPECT_EQ(sm(1).nearbySubmaps[0], 255);
  EXPECT_EQ(sm(2).nearbySubmaps[0], 0);
}

TEST_F(SubmapMembersTest, NearbyListFullRefusesANewId) {
  Submap& s = sm(0);
  for (uint8_t i = 0; i < 8; i++) EXPECT_TRUE(s.addNearbySubmap(static_cast<uint8_t>(10 + i), false));
  // An id already in the full list is reported as success, while a new one is refused.
  EXPECT_TRUE(s.addNearbySubmap(12, false));
  EXPECT_FALSE(s.addNearbySubmap(30, false));
  s.removeNearbySubmap(10);
  EXPECT_EQ(s.nearbySubmaps[0], 11);
  EXPECT_EQ(s.nearbySubmaps[7], 255);
}

TEST_F(SubmapMembersTest, MapListIsCappedAndKeepsOrder) {
  // Submap 0 is there from the start, so ids 1 to 253 fill the list to its limit of 254.
  for (uint16_t id = 1; id < 254; id++) ASSERT_EQ(map().addSubmap(static_cast<uint8_t>(id)), id);
  EXPECT_EQ(map().getSubmapCount(), 254);
  EXPECT_EQ(map().addSubmap(254), 255);
  EXPECT_EQ(map().addSubmap(3), 255);
  map().deleteSubmap(3);
  // Later submaps move down one slot after the deletion, so an index must not be kept across
  // deleteSubmap.
  EXPECT_EQ(map().getSubmap(3)->id, 4);
  map().deleteAllSubmapsExcept0();
  EXPECT_EQ(map().getSubmapCount(), 1);
  EXPECT_EQ(map().getSubmap(0)->id, 0);
}

TEST_F(SubmapMembersTest, SubmapsMaskDeletesAndSetsFlags) {
  sm(200);
  sm(3);
  uint8_t mask[MAP_SUBMAPS_MASK_SIZE] = {};
  // Submap 200 is bit 0 of byte 25 (200 / 8 = 25, remainder 0). Submaps 0 and 3 have no bit set
  // and are deleted.
  mask[200 / 8] |= 1u << (200 % 8);
  mask[82] = 0x01;  // submap 200 disabled
  map().setSubmapsMask(mask);
  EXPECT_EQ(map().getSubmapCount(), 1);
  EXPECT_TRUE(map().findSubmapByID(200)->submapIsDisabled());
  // Left uninitialised, so the comparison also requires getSubmapsMask to write the zero bytes.
  uint8_t back[MAP_SUBMAPS_MASK_SIZE];
  map().getSubmapsMask(back);
  EXPECT_EQ(0, std::memcmp(mask, back, sizeof(mask)));
}

}  // namespace
