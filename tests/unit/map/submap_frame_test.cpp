/*
 * Checks how a submap's own coordinates relate to the global frame when the submap is turned,
 * shifted, mirrored, tilted or rebuilt. Local positions in posMm are already turned by angleXY, so
 * on an untilted plane the global position is basePoint plus posMm. The tests set up these fields
 * by hand, call an operation and compare the local and global results. The later ones join submaps
 * through shared beacons and check that those beacons still get one global place from both sides.
 */
#include <cmath>

#include "map_fixture.h"

namespace {

class SubmapFrameTest : public MapTest {
 protected:
  // Three beacons in submap 0 whose local positions equal their global ones.
  Submap& flatTriangle() {
    Submap& s = sm(0);
    const int32_t pos[3][2] = {{0, 0}, {6000, 0}, {2000, 5000}};
    for (uint8_t i = 0; i < 3; i++) {
      const uint8_t a = static_cast<uint8_t>(i + 1);
      beacon(a, pos[i][0], pos[i][1], 0);
      s.addDevice(a, true);
      // Written after addDevice, so this place holds whatever position the add itself gave the
      // member.
      s.findSubmapDevice(a)->posMm = Vector3int(pos[i][0], pos[i][1], 0);
    }
    // Beacon 1 is the base and beacon 2 the next in the first list; the base point and start
    // beacon tests depend on this order.
    s.prevMapCase.first_trilat = {1, 2, 3, 0};
    return s;
  }
};

TEST_F(SubmapFrameTest, GlobalToPlaneAndBackWithinRounding) {
  Submap& s = sm(0);
  s.basePoint = Vector3int(12345, -6789, 1500);
  ASSERT_TRUE(s.setPlaneQuat(0.9659258f, 0.0f, 0.258819f, 0.0f, 4));  // 30 deg about y
  // Each conversion ends in whole millimetres, so a round trip can be off slightly; {7, -3, 9} is
  // small enough for rounding to be a large part of the value.
  const Vector3int points[] = {{0, 0, 0}, {50000, 0, 0}, {-32000, 41000, 2500}, {7, -3, 9}};
  for (const Vector3int& g : points) {
    Vector3int local;
    Vector3int back;
    s.global2Plane(&g, &local);
    s.plane2Global(&local, &back);
    EXPECT_NEAR_MM(back, g, 2);
  }
  Vector3int origin;
  // One vector is both source and result, so the conversion must not read a coordinate it has
  // already overwritten. A local zero has to land exactly on the base point, whatever the tilt.
  s.plane2Global(&origin, &origin);
  EXPECT_EQ(origin, s.basePoint);
}

TEST_F(SubmapFrameTest, PlaneQuaternionIsNormalisedAndZeroIsRefused) {
  Submap& s = sm(0);
  // Twice the unit quaternion of a 30-degree tilt: stored normalised, lengths kept.
  ASSERT_TRUE(s.setPlaneQuat(2 * 0.9659258f, 0.0f, 2 * 0.258819f, 0.0f, 4));
  const Quaternion& q = s.plane.q;
  EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
  Vector3int far(50000, 0, 0);
  Vector3int g;
  s.plane2Global(&far, &g);
  // The casts come before the products because 50000 squared is 2.5e9, which does not fit in
  // int32_t.
  EXPECT_NEAR(std::sqrt(double(g.x) * g.x + double(g.y) * g.y + double(g.z) * g.z), 50000.0, 2.0);
  // q refers to the live field, so the values to compare after the two refused calls have to be
  // copied.
  const Quaternion before = s.plane.q;
  EXPECT_FALSE(s.setPlaneQuat(0, 0, 0, 0, 0));
  EXPECT_FALSE(s.setPlaneQuat(NAN, 1, 0, 0, 0));
  EXPECT_EQ(s.plane.q.w, before.w);
  EXPECT_EQ(s.plane.q.y, before.y);
}

// Submaps 0 and 1 share beacon 1, submaps 1 and 2 share beacon 2. Tilting 0 reaches its direct
// neighbour 1, but the copy made there must not start another round that would reach 2.
TEST_F(SubmapFrameTest, TiltedNeighbourFollowsOnceAndDoesNotPassItOn) {
  beacon(1);
  beacon(2);
  sm(0).addDevice(1, true);
  sm(1).addDevice(1, true);
  sm(1).addDevice(2, true);
  sm(2).addDevice(2, true);
  ASSERT_TRUE(sm(0).setPlaneQuat(0.9659258f, 0.258819f, 0.0f, 0.0f, 0));
  EXPECT_NEAR(sm(1).plane.q.x, 0.258819f, 1e-5f);
  EXPECT_TRUE(sm(2).plane.q.isZero());
}

TEST_F(SubmapFrameTest, RotatePlaneRefusesAZeroAxis) {
  Submap& s = sm(0);
  s.basePoint = Vector3int(1000, 0, 0);
  // The same non-zero point is passed twice, so the refusal comes from the zero difference between
  // the two points, not from a zero argument.
  const Vector3f p(5.0f, 5.0f, 0.0f);
  EXPECT_FALSE(s.rotatePlane(&p, &p, 30.0f, 0));
  EXPECT_TRUE(s.plane.q.isZero());
  EXPECT_EQ(s.basePoint, Vector3int(1000, 0, 0));
  const Vector3f origin(0.0f, 0.0f, 0.0f);
  const Vector3f zAxis(0.0f, 0.0f, 1.0f);
  // A quarter turn about the z axis through the origin takes the base point from (1000, 0) to (0,
  // 1000).
  EXPECT_TRUE(s.rotatePlane(&origin, &zAxis, 90.0f, 0));
  EXPECT_NEAR(s.basePoint.x, 0, 1);
  EXPECT_NEAR(s.basePoint.y, 1000, 1);
}

TEST_F(SubmapFrameTest, AngleDeadBand) {
  Submap& s = flatTriangle();
  struct Case {
    float from;
    float to;
    bool turns;
  };
  // A step of 0.01 degrees is still ignored and 0.03 is taken. The pair on either side of zero is
  // about 0.01 apart around the circle yet counts as a turn, while 0 to 360 does not.
  const Case cases[] = {{10.0f, 10.005f, false}, {10.0f, 10.01f, false}, {10.0f, 10.03f, true},
                        {359.995f, 0.005f, true}, {0.0f, 360.0f, false}, {5.0f, NAN, false}};
  for (const Case& c : cases) {
    // Assigned directly, so the case starts from its angle without turning the members. They keep
    // the turns of earlier cases, which is why the position is read again here.
    s.angleXY = c.from;
    const Vector3int before = localOf(s, 2);
    EXPECT_EQ(s.setAngleXY(c.to, 0), c.turns) << c.from << " -> " << c.to;
    if (!c.turns) {
      EXPECT_EQ(localOf(s, 2), before);
      EXPECT_EQ(s.angleXY, c.from);
    }
  }
}

TEST_F(SubmapFrameTest, TurningMovesMembersAndTheirGlobals) {
  Submap& s = flatTriangle();
  s.angleXY = 0.0f;
  // Members turn by the new angle less the old one, here 90 - 0, which carries beacon 2 from
  // (6000, 0) to (0, 6000). The stored globals have to follow in the same call.
  ASSERT_TRUE(s.setAngleXY(90.0f, 0));
  EXPECT_NEAR_MM(localOf(s, 2), Vector3int(0, 6000, 0), 1);
  EXPECT_NEAR_MM(global(router.findDevice(2)), Vector3int(0, 6000, 0), 1);
  EXPECT_EQ(s.angleXY, 90.0f);
}

TEST_F(SubmapFrameTest, ShiftDeadBand) {
  Submap& s = flatTriangle();
  const Vector3int cur(100, 100, 100);
  // The offset (2, -2, 2) is about 3.5 mm long, more than the 3 mm that moves the submap below,
  // yet it is ignored: the limit applies to single axes, not to the length.
  const Vector3int twoOff(102, 98, 102);
  const Vector3int threeOff(100, 103, 100);
  EXPECT_FALSE(s.shiftToPoint(&cur, &twoOff, 0));
  EXPECT_EQ(s.basePoint, Vector3int(0, 0, 0));
  EXPECT_TRUE(s.shiftToPoint(&cur, &threeOff, 0));
  // The base point moves by target less current, 103 - 100 = 3 in y, and the members' globals move
  // with it while their local positions stay.
  EXPECT_EQ(s.basePoint, Vector3int(0, 3, 0));
  EXPECT_EQ(global(router.findDevice(2)), Vector3int(6000, 3, 0));
}

TEST_F(SubmapFrameTest, MirroringAcrossTheCentroidLine) {
  Submap& s = flatTriangle();
  s.angleXY = 0.0f;
  // The centroid uses whole-number division: (0 + 6000 + 2000) / 3 = 2666 and 5000 / 3 = 1666.
  // Beacon 3 therefore goes to 3332 - 5000 = -1668.
  s.setMirrored(false, true);
  // Centroid (2666, 1666), line along x: y' = 2 * 1666 - y.
  EXPECT_EQ(localOf(s, 1), Vector3int(0, 3332, 0));
  EXPECT_EQ(localOf(s, 3), Vector3int(2000, -1668, 0));
  EXPECT_FALSE(s.mirrored);
  EXPECT_TRUE(router.findDevice(3)->map_data.usb_transmit_needed);
  s.setMirrored(true, false);  // flag only
  EXPECT_TRUE(s.mirrored);
  EXPECT_EQ(localOf(s, 1), Vector3int(0, 3332, 0));
}

// An unbuilt two-beacon submap: the host's control word still sets the mirror flag,
// and reads it back, although there is no line to mirror the two members across.
TEST_F(SubmapFrameTest, CoincidentMirrorPointsStillTakeTheMirrorBit) {
  Submap& s = sm(0);
  beacon(1);
  beacon(2);
  s.addDevice(1, true);
  s.addDevice(2, true);
  s.findSubmapDevice(1)->posMm = Vector3int(500, 700, 0);
  // The two members differ in height alone, so in the plane they are one point and give no
  // direction for a mirror line.
  s.findSubmapDevice(2)->posMm = Vector3int(500, 700, 900);
  ASSERT_TRUE(s.mirrored);
  // The flag starts true, so these words change it on every pass: to false, to true and to false
  // again.
  const uint8_t words[] = {0x04, 0x24, 0x0C};  // mirror bit off, on, off
  for (uint8_t w : words) {
    SCOPED_TRACE(static_cast<int>(w));
    // Cleared on each pass, so the mask bit checked below must have been set by this control word.
    router.setSubmapUpdated(0, false);
    s.setControllWord(w, 0);
    EXPECT_EQ(s.mirrored, (w & 0x20) != 0);
    EXPECT_EQ(s.getControllWord() & 0x20, w & 0x20);
    EXPECT_TRUE(addressMaskGet(router.submapUpdMask, 0));
    EXPECT_EQ(localOf(s, 1), Vector3int(500, 700, 0));
    EXPECT_EQ(localOf(s, 2), Vector3int(500, 700, 900));
  }
  EXPECT_FALSE(s.mirrorServiceZone());
}

TEST_F(SubmapFrameTest, MirrorZeroYFlipsMembersOutlineAndAngle) {
  Submap& s = flatTriangle();
  s.basePoint = Vector3int(0, 1000, 0);
  s.angleXY = 30.0f;
  s.serviceAreaPolygon.allocatePoints(3);
  // Outline points are global centimetres. The base point is at 100 cm in y, so 150 lies 50 above
  // it and is mirrored to 2 * 100 - 150 = 50.
  s.serviceAreaPolygon.setPoint(0, 0, 150);
  s.mirrorZeroY();
  EXPECT_EQ(localOf(s, 3), Vector3int(2000, -5000, 0));
  EXPECT_EQ(global(router.findDevice(3)), Vector3int(2000, -4000, 0));
  EXPECT_EQ(s.serviceAreaPolygon.getPoints()[0].yCm, 50);
  // Mirroring y negates the angle, and -30 is stored as 360 - 30 = 330.
  EXPECT_EQ(s.angleXY, 330.0f);
}

TEST_F(SubmapFrameTest, FixedBeaconKeepsItsPlaceOverARebuild) {
  Submap& s = flatTriangle();
  s.basePoint = Vector3int(400, -300, 0);
  s.recalcGlobalPositions(0);
  router.findDevice(3)->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  const Vector3int before = global(router.findDevice(3));
  // Must run before the rebuild: it notes which beacon is fixed, and shiftToFixedBeacon then works
  // from that note once the local positions have changed.
  s.findFixedBeacon();
  ASSERT_EQ(fixedSubmapBeaconAddress, 3);
  // A rebuild places every member somewhere else in the plane.
  for (uint8_t a = 1; a <= 3; a++) s.findSubmapDevice(a)->posMm.add(250, -120, 0);
  // The local positions moved by (250, -120), so the base point has to move by (-250, 120) to
  // leave beacon 3 in place. The globals are recalculated afterwards from that new base point.
  s.shiftToFixedBeacon();
  s.recalcGlobalPositions(0);
  EXPECT_EQ(global(router.findDevice(3)).x, before.x);
  EXPECT_EQ(global(router.findDevice(3)).y, before.y);
  EXPECT_EQ(s.fixedBeaconChainsCount(), 1);
}

TEST_F(SubmapFrameTest, FixedBeaconFoundThroughALinkedSubmap) {
  Submap& a = flatTriangle();
  beacon(4)->setDeviceFlag(DEV_FLAG_POS_FIXED, true);
  Submap& b = sm(1);
  b.addDevice(3, true);
  b.addDevice(4, true);
  a.findFixedBeacon();
  EXPECT_EQ(fixedSubmapBeaconAddress, 3);  // the member that leads to the fixed one
  EXPECT_EQ(a.fixedBeaconChainsCount(), 1);
  // Beacon 1 now counts in its own right, besides the chain that runs through beacon 3 to beacon
  // 4. Either of the two flags makes a beacon fixed.
  router.findDevice(1)->setDeviceFlag(DEV_FLAG_MANUALLY_LOCATED, true);
  EXPECT_EQ(a.fixedBeaconChainsCount(), 2);
}

TEST_F(SubmapFrameTest, CheckBasePointWithSleepingBaseChangesNothing) {
  Submap& s = flatTriangle();
  for (uint8_t a = 1; a <= 3; a++) s.findSubmapDevice(a)->posMm.add(100, 50, 0);
  // Beacon 1 is the base in the first list; while it sleeps, its local offset is not moved into
  // the base point.
  router.findDevice(1)->activity_mode = amSleeping;
  s.checkBasePoint();
  EXPECT_EQ(s.basePoint, Vector3int(0, 0, 0));
  EXPECT_EQ(localOf(s, 1), Vector3int(100, 50, 0));
  router.findDevice(1)->activity_mode = amActiveVisible;
  map().checkBasePoint(&s);
  // The base beacon's offset (100, 50) goes into the base point and comes off the members, so the
  // sums, and with them the global places, stay as they were.
  EXPECT_EQ(s.basePoint, Vector3int(100, 50, 0));
  EXPECT_EQ(localOf(s, 1), Vector3int(0, 0, 0));
  EXPECT_EQ(localOf(s, 2), Vector3int(6000, 0, 0));
}

TEST_F(SubmapFrameTest, OriginMovesOntoTheBaseBeaconWhenMembersChange) {
  Submap& s = sm(0);
  beacon(1, 3000, 1000, 0);
  beacon(2, 3000, 5000, 0);
  sm(1).addDevice(1, true);  // shared beacons take their place from the global frame
  sm(1).addDevice(2, true);
  // With false the add also picks the first list and derives origin and angle, which are checked
  // below.
  ASSERT_TRUE(s.addDevice(1, false));
  ASSERT_TRUE(s.addDevice(2, false));
  EXPECT_EQ(s.prevMapCase.first_trilat.adr_base, 1);
  EXPECT_EQ(s.prevMapCase.first_trilat.adr_1, 2);
  EXPECT_EQ(s.basePoint.x, 3000);
  EXPECT_EQ(s.basePoint.y, 1000);
  EXPECT_EQ(localOf(s, 2), Vector3int(0, 4000, 0));
  // Beacon 2 lies straight along +y from beacon 1, so the x axis of the submap points at 90
  // degrees.
  EXPECT_NEAR(s.angleXY, 90.0f, 0.01f);
}

TEST_F(SubmapFrameTest, StartBeaconOfAJoinedSubmapDoesNotMove) {
  Submap& a = flatTriangle();
  Submap& b = sm(1);
  b.addDevice(2, true);
  b.addDevice(3, true);
  // Beacons 2 and 3 are shared with submap 1, and with two shared beacons the request for a new
  // start is not carried out.
  a.trilaterationStartAdr = 2;
  a.updateStartAddr(true);
  EXPECT_EQ(a.prevMapCase.first_trilat.adr_base, 1);
  EXPECT_EQ(a.basePoint, Vector3int(0, 0, 0));
  b.removeDevice(3, true);  // one shared beacon left: the start may move
  a.updateStartAddr(false);
  EXPECT_EQ(a.prevMapCase.first_trilat.adr_base, 2);
  EXPECT_EQ(a.prevMapCase.first_trilat.adr_1, 1);
  EXPECT_EQ(a.getDeviceAddress(0), 2);
  EXPECT_EQ(a.basePoint, Vector3int(6000, 0, 0));
  // Going from 2 to 1 instead of from 1 to 2 puts beacon 3 on the other side of the first line,
  // and the flag changes with it.
  EXPECT_FALSE(a.mirrored);
}

TEST_F(SubmapFrameTest, JoinedSubmapsAgreeOnSharedBeacons) {
  Submap& a = flatTriangle();
  a.angleXY = 0.0f;
  beacon(4, 7000, 6000, 0);
  Submap& b = sm(1);
  for (uint8_t addr : {2, 3, 4}) b.addDevice(addr, true);
  // B was built with beacon 2 at its origin, its x axis turned by 20 degrees.
  b.basePoint = Vector3int(6000, 0, 0);
  b.angleXY = 20.0f;
  for (uint8_t addr : {2, 3, 4}) {
    // B's base point is (6000, 0, 0), so its local positions are the globals less 6000 in x.
    Vector3int local(global(router.findDevice(addr)).x - 6000, global(router.findDevice(addr)).y, 0);
    b.findSubmapDevice(addr)->posMm = local;
  }
  b.prevMapCase.first_trilat = {2, 3, 4, 0};
  const Vector3int g4Before = globalIn(b, 4);
  const int32_t spacing24 = globalIn(b, 2).distance(&g4Before);
  // A rebuild turns A by 35 degrees and moves it.
  const float prevAngle = a.angleXY;
  a.setAngleXY(35.0f, 0);
  a.setBasePoint(1500, -700, 0, 0);
  // Needs A in its final place and the angle from before the turn: B is turned by the same 35 - 0
  // degrees, from 20 to 55, and then moved until beacons 2 and 3 meet again.
  map().reconnectIntersectedSubmaps(&a, prevAngle);
  for (uint8_t addr : {2, 3}) {
    SCOPED_TRACE(addr);
    EXPECT_NEAR_MM(globalIn(b, addr), globalIn(a, addr), 3);
  }
  EXPECT_NEAR(b.angleXY, 55.0f, 0.01f);
  Vector3int g4 = globalIn(b, 4);
  // Beacon 4 belongs to B alone. Its unchanged distance to beacon 2 shows that B moved as a rigid
  // whole.
  EXPECT_NEAR(globalIn(b, 2).distance(&g4), spacing24, 3);
  EXPECT_EQ(map().reconnectBaseSubmap, &a);
}

TEST_F(SubmapFrameTest, MirrorAllKeepsSubmapsJoined) {
  Submap& a = flatTriangle();
  Submap& b = sm(1);
  beacon(4, 9000, 2000, 0);
  for (uint8_t addr : {2, 3, 4}) {
    b.addDevice(addr, true);
    b.findSubmapDevice(addr)->posMm = global(router.findDevice(addr));
  }
  b.basePoint = Vector3int(0, 0, 0);
  // Both submaps have to be mirrored across the same line; if each used its own centroid, the
  // shared beacons 2 and 3 would part.
  map().mirrorAll();
  EXPECT_FALSE(a.mirrored);
  EXPECT_FALSE(b.mirrored);
  for (uint8_t addr : {2, 3}) EXPECT_NEAR_MM(globalIn(b, addr), globalIn(a, addr), 2);
  EXPECT_EQ(localOf(a, 3), Vector3int(2000, -5000, 0));
}

TEST_F(SubmapFrameTest, CommonDevicesAndFrozenOption) {
  Submap& a = flatTriangle();
  Submap& b = sm(1);
  // Added in the order 3, 1, while the list comes back as 1, 3: it follows the members of the
  // submap asked about.
  b.addDevice(3, true);
  b.addDevice(1, true);
  SubmapBeaconsList l = map().getCommonDevicesInAnotherSubmaps(&a, 0);
  ASSERT_EQ(l.num, 2);
  EXPECT_EQ(l.items[0], 1);
  EXPECT_EQ(l.items[1], 3);
  // With option 1 only frozen submaps are searched, so B counts once it is frozen.
  EXPECT_EQ(map().getCommonDevicesInAnotherSubmaps(&a, 1).num, 0);
  b.setFrozen(true);
  EXPECT_EQ(map().getCommonDevicesInAnotherSubmaps(&a, 1).num, 2);
  EXPECT_TRUE(map().isInSubmapExcept(3, &a, 1));
  EXPECT_FALSE(map().isInSubmapExcept(2, &a, 0));
  EXPECT_EQ(map().findCommonSubmap(1, 3), 0);
}

}  // namespace
