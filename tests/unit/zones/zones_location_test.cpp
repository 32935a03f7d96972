// The zone test of the map update on the landed polygon (which truncates its distance
// to whole millimetres), the mobile-simple zones and the alarm delay.
#include "unit/zones/zones_fixture.h"

namespace {

// Checks which zone a position triggers, how long the alarm waits, and how a mobile's alarm flag
// follows. Tests put zones into limitingZones and mobiles into the router, then ask for the index
// of the triggering zone, with 255 for none. Outline zones compare the position's distance to the
// edge with the zone's margin; mobile-simple zones compare the distance between one named device
// and the other mobiles with a radius. Zones are in centimetres, positions and margins in
// millimetres, so the 1000 cm square spans 0 to 10000 mm.
constexpr uint8_t kActiveGeo = ZONE_OPTION_ACTIVE | ZONE_TYPE_GEOFENCING;
constexpr uint8_t kInvertedGeo = kActiveGeo | ZONE_OPTION_INVERTED;

class ZoneLocationTest : public ZonesTest {
 protected:
  // The result is a place in the list, not a zone id. Taking p by value lets the tests pass
  // literals although the callee wants a pointer.
  uint8_t test(Vector3int p, ZoneType type = ZONE_TYPE_GEOFENCING, const Device* dev = nullptr) {
    return limitingZones.zonesLocationGoodIndex(&p, type, dev);
  }
};

TEST_F(ZoneLocationTest, SquareZoneCases) {
  // The margin is a strict limit: at x = 1000 the edge is 1000 mm away and nothing triggers, at
  // 1001 it does. An inverted zone applies the same limit outside. The default height band is
  // -3000 to 3000 cm, and the rows fit a comparison in whole centimetres: 30009 mm counts as 3000
  // and is in, 30010 as 3001 and is out.
  struct Case {
    const char* what;
    uint8_t options;
    int32_t marginMm;
    Vector3int p;
    uint8_t expected;
  } cases[] = {
      {"inactive zone, deep inside", ZONE_TYPE_GEOFENCING, 1000, {5000, 5000, 0}, 255},
      {"1000 mm inside, default margin", kActiveGeo, 1000, {1000, 5000, 0}, 255},
      {"1001 mm inside, default margin", kActiveGeo, 1000, {1001, 5000, 0}, 0},
      {"outside, default margin", kActiveGeo, 1000, {-3000, 5000, 0}, 255},
      {"margin 0, just inside", kActiveGeo, 0, {10, 5000, 0}, 0},
      {"margin 0, outside", kActiveGeo, 0, {-10, 5000, 0}, 255},
      {"inverted, margin 0, outside", kInvertedGeo, 0, {-10, 5000, 0}, 0},
      {"inverted, margin 0, inside", kInvertedGeo, 0, {5000, 5000, 0}, 255},
      {"inverted, 1001 mm outside", kInvertedGeo, 1000, {-1001, 5000, 0}, 0},
      {"inverted, 1000 mm outside", kInvertedGeo, 1000, {-1000, 5000, 0}, 255},
      {"above the band", kActiveGeo, 0, {5000, 5000, 30010}, 255},
      {"top of the band", kActiveGeo, 0, {5000, 5000, 30009}, 0},
      {"below the band", kActiveGeo, 0, {5000, 5000, -30010}, 255},
      // A negative margin is the outline itself, never every position.
      {"negative margin, outside", kActiveGeo, -500, {-3000, 5000, 0}, 255},
      {"negative margin, inside", kActiveGeo, -500, {5000, 5000, 0}, 0},
  };
  for (const auto& c : cases) {
    // Each row gets a list of one zone, so a hit is index 0 although the id is 9.
    clearZones();
    LimitingZone* z = addZone(9, c.options, square10m());
    z->defaultSettings.extDistanceMm = c.marginMm;
    EXPECT_EQ(test(c.p), c.expected) << c.what;
  }
}

TEST_F(ZoneLocationTest, OnlyTheAskedTypeCountsAndTheFirstTriggeringZoneWins) {
  addZone(1, ZONE_OPTION_ACTIVE | ZONE_TYPE_NO_DRIVING, square10m());
  addZone(2, kActiveGeo, {{2000, 0}, {3000, 0}, {3000, 1000}, {2000, 1000}});
  addZone(3, kActiveGeo, square10m());
  addZone(4, kActiveGeo, square10m());
  // Index 2 is the zone with id 3. Index 0 covers the place but has another type, index 1 lies
  // elsewhere, and index 3 has the same outline but comes later.
  EXPECT_EQ(test({5000, 5000, 0}), 2);
  EXPECT_EQ(test({5000, 5000, 0}, ZONE_TYPE_NO_DRIVING), 0);
  EXPECT_EQ(test({25000, 5000, 0}), 1);
  EXPECT_EQ(test({5000, 5000, 0}, ZONE_TYPE_SERVICE), 255);
}

class MobileSimpleZoneTest : public ZoneLocationTest {
 protected:
  void SetUp() override {
    ZoneLocationTest::SetUp();
    owner = addMobile(20, &origin);
    // The zone has no outline; only the radius and the named address matter. The margin works as
    // hysteresis around 3000 mm: a normal zone uses 3000 - 1000 = 2000, an inverted one 3000 +
    // 1000 = 4000.
    LimitingZone* z = addZone(5, kActiveGeo, {});
    z->extendedSettings.geofencing.mode = gfzMobileSimple;
    z->extendedSettings.geofencing.ext.mobSimple.nimbetAddress = 20;
    z->extendedSettings.geofencing.ext.mobSimple.radius_cm = 300;  // 3 m
    z->defaultSettings.extDistanceMm = 1000;                       // normal: near below 2 m
    zone = z;
  }
  PointInt origin{0, 0, 0};
  MobileDevice* owner = nullptr;
  LimitingZone* zone = nullptr;
};

TEST_F(MobileSimpleZoneTest, ANormalZoneTriggersWhenAnotherMobileComesNearInThreeDimensions) {
  // A distance taken in the plane only would be 1500, below the 2000 limit, and would trigger
  // wrongly.
  const PointInt far(0, 1500, 1500);  // 2121 mm away in 3D, 1500 mm in the plane
  MobileDevice* other = addMobile(21, &far);
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, owner), 255);
  other->map_data.posGlobal.posMm = PointInt(0, 1500, 1000);  // 1802 mm
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, owner), 0);
}

TEST_F(MobileSimpleZoneTest, OnlyTheNamedDeviceIsTestedAndMobilesWithoutPositionAreNeverNear) {
  const PointInt close(100, 0, 0);
  MobileDevice* stranger = addMobile(22, &close);
  addMobile(23);  // no position, at the origin in memory
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, stranger), 255);
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, nullptr), 255);
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, owner), 0);
  stranger->setNoPosition();
  // The owner itself is in the router with a position 0 mm away, so this also shows that it is not
  // counted as its own neighbour.
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, owner), 255);
}

TEST_F(MobileSimpleZoneTest, AnInvertedZoneTriggersWhenNoMobileIsWithinRadiusPlusMargin) {
  zone->zoneOptions = kInvertedGeo;  // near below 4 m
  // 3900 mm is still within 4000, so the inverted zone stays quiet; at 4100 no mobile is near and
  // it triggers.
  const PointInt p(3900, 0, 0);
  MobileDevice* other = addMobile(21, &p);
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, owner), 255);
  other->map_data.posGlobal.posMm = PointInt(4100, 0, 0);
  EXPECT_EQ(test(origin, ZONE_TYPE_GEOFENCING, owner), 0);
}

TEST_F(ZoneLocationTest, GeofencingTimeoutOfTheZoneTheFirstGeofencingZoneOrZero) {
  EXPECT_EQ(limitingZones.getGeofencingTimeout(0), 0u);
  addZone(1, ZONE_OPTION_ACTIVE | ZONE_TYPE_NO_SERVICE, square10m());
  // A zone of another type does not supply a timeout, so the result stays 0.
  EXPECT_EQ(limitingZones.getGeofencingTimeout(0), 0u);
  addZone(2, kActiveGeo, square10m());  // default 30 x 100 ms
  // A different timeout tells the zones apart: 75 x 100 ms is 7500, so the 3000 in the fallback
  // cases can only come from the first geofencing zone.
  LimitingZone* second = addZone(3, kActiveGeo, square10m());
  second->defaultSettings.alarmTimeout = 75;
  EXPECT_EQ(limitingZones.getGeofencingTimeout(1), 3000u);
  EXPECT_EQ(limitingZones.getGeofencingTimeout(2), 7500u);
  EXPECT_EQ(limitingZones.getGeofencingTimeout(0), 3000u);    // not geofencing: the first one
  EXPECT_EQ(limitingZones.getGeofencingTimeout(255), 3000u);  // no zone: the first one
}

TEST_F(ZoneLocationTest, TheMobileAlarmFollowsTheZoneAfterItsDelay) {
  addZone(1, kActiveGeo, square10m())->defaultSettings.extDistanceMm = 0;
  const PointInt inside(5000, 5000, 0);
  MobileDevice* m = addMobile(30, &inside);
  // The first update inside only starts the delay of 30 x 100 ms. At 2.9 s the alarm is still off,
  // at 3.1 s it is on; the test keeps clear of exactly 3.0.
  m->updateGeofencingZone();
  EXPECT_EQ(m->geofencingZoneIndex, 255);
  clock_.advance(2.9);
  m->updateGeofencingZone();
  EXPECT_EQ(m->geofencingZoneIndex, 255);
  clock_.advance(0.2);
  m->updateGeofencingZone();
  EXPECT_EQ(m->geofencingZoneIndex, 0);
  EXPECT_TRUE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
  // Leaving needs no delay: the clock does not move, yet the next update clears both index and
  // flag.
  m->map_data.posGlobal.posMm = PointInt(-5000, 5000, 0);
  m->updateGeofencingZone();
  EXPECT_EQ(m->geofencingZoneIndex, 255);
  EXPECT_FALSE(m->getDeviceFlag(DEV_FLAG_ZONE_ALARM));
}

}  // namespace
