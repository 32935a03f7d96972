// The ulto map against the live map of this modem: its records taken from the live
// devices and submaps, this modem's map sent as an item buffer, and the store kept in
// line after the live map was saved.
#include <cmath>
#include <cstring>

#include "Device/device.h"
#include "main/localtime.h"
#include "map/submap.h"
#include "map/ulto_map.h"
#include "map/ulto_map_items.h"
#include "router/router.h"
#include "router/ulto_network.h"
#include "soft_functions/cc_radio.h"

void UltoMapBeacon::getFromDevice(const Device& dev) {
  address = dev.address;
  const Vector3int& p = dev.map_data.posGlobal.posMm;
  x_mm = p.x, y_mm = p.y, z_mm = p.z;
  nimbet_height = dev.defaultHeightMm;
  nimbet_mode = dev.isNimbet();
  us_tx_freq_high = static_cast<uint8_t>(dev.ultrasoundTxFreq >> 8);
  us_tx_periods = dev.ultrasoundTxPeriods;
  tx_tdma_sequence_size = static_cast<uint8_t>((dev.ultrasoundTDMAMode & 7) + 1);
  tx_tdma_sequence_pos = static_cast<uint8_t>(((dev.ultrasoundTDMAMode >> 3) & 7) + 1);
  tx_jitter_and_pattern = dev.ultrasoundTxJitterAndPattern;
  manually_located = dev.getDeviceFlag(DEV_FLAG_MANUALLY_LOCATED);
}

void UltoMapSubmap::getFromSubmap(Submap& sm) {
  id = sm.id;
  beacons_num = 0;
  for (uint8_t i = 0; i < sm.getDevicesCount() && beacons_num < ULTO_SUBMAP_MEMBERS; ++i) {
    const SubmapDevice* m = sm.getSubmapDevice(i);
    if (m) beacons[beacons_num++] = {m->address, m->posMm.z};
  }
  const tdevices_trilaterated& first = sm.prevMapCase.first_trilat;
  const uint8_t firstBeacons[4] = {first.adr_base, first.adr_1, first.adr_2, first.adr_3};
  std::memcpy(starting_beacons, firstBeacons, 4);
  beacons_on_top = sm.isBeaconsUp();
  submap_mirrored = sm.mirrored;
  serviceZoneThicknessCm = sm.getServiceZoneTopHeightCm();
  int32_t rot = static_cast<int32_t>(sm.getAngleXY() * 100.0f);
  while (rot < 0) rot += 36000;
  rotation_x100deg = static_cast<uint16_t>(rot);
  Quaternion q = sm.plane.q;
  q.normalize();
  qw = static_cast<int16_t>(q.w * 10000), qx = static_cast<int16_t>(q.x * 10000);
  qy = static_cast<int16_t>(q.y * 10000), qz = static_cast<int16_t>(q.z * 10000);
  service_zone_num_points = sm.serviceAreaPolygon.getNumPoints();
  for (uint8_t i = 0; i < service_zone_num_points; ++i) {
    const PolygonPoint& p = sm.serviceAreaPolygon.getPoints()[i];
    service_zone[i] = {p.xCm * 10, p.yCm * 10, 0, 0};
  }
  helperBeaconAddress = sm.helperBeaconAddress;
  maxHelperDistanceDeviation_cm = sm.maxHelperDistanceDeviation_cm;
  maxDistance_m = sm.maxDistanceM;
  defaultNimbetsHeight_mm = sm.defaultNimbetsHeightMm;
  measure_temperature = sm.controlWord2 & 0x10;
  use_submap_temperature = sm.controlWord2 & 0x20;
  measure_temperature_interval_min = sm.measureTemperatureIntervalMin;
  use_temperature_submap = sm.useTemperatureSubmap;
}

namespace {

// Calls each on every stationary beacon of the device list (the modem, index 0, is not one).
template <typename F>
void forEachLiveBeacon(F each) {
  for (uint8_t i = 1; i < router.getDevicesCount(); ++i) {
    Device* d = router.getDevice(i);
    if (d && d->isBeacon()) each(*d);
  }
}

template <typename F>
void forEachLiveSubmap(F each) {
  Map* map = router.getMap();
  for (uint8_t i = 0; i < map->getSubmapCount(); ++i) {
    Submap* s = map->getSubmap(i);
    if (s) each(*s);
  }
}

}  // namespace

uint32_t UltoMap::createModemMapBuffer(uint8_t** buf, uint8_t mapId) {
  std::vector<uint8_t> out;
  forEachLiveBeacon([&](const Device& d) {
    modemBeacon.getFromDevice(d);
    modemBeacon.prepare_map_item();
    out.insert(out.end(), modemBeacon.map_item, modemBeacon.map_item + modemBeacon.map_item_size);
  });
  forEachLiveSubmap([&](Submap& s) {
    modemSubmap.getFromSubmap(s);
    modemSubmap.radio_channr = ccRadioSettings.channr;
    modemSubmap.map_id = mapId;
    modemSubmap.prepare_map_item_2dsz();
    out.insert(out.end(), modemSubmap.map_item, modemSubmap.map_item + modemSubmap.map_item_size);
  });
  if (out.empty()) out.push_back(0);  // an empty map is one zero byte
  *buf = new uint8_t[out.size()];
  std::memcpy(*buf, out.data(), out.size());
  return static_cast<uint32_t>(out.size());
}

void UltoMap::copy_map_to_ultomap() {
  const uint8_t m = get_map_id_in_ulto_map();
  if (m == ULTO_NO_MAP || !mapsList.find(m)) return;
  removeMapItems(m);
  forEachLiveBeacon([&](const Device& d) {
    UltoMapBeacon* b = new UltoMapBeacon;
    b->getFromDevice(d);
    b->nimbet_mode = false;  // the store holds stationary beacons
    b->map_id = m;
    beaconsList.add(b);
  });
  forEachLiveSubmap([&](Submap& s) {
    UltoMapSubmap* r = new UltoMapSubmap;
    r->getFromSubmap(s);
    r->radio_channr = ccRadioSettings.channr;
    r->map_id = m;
    // A submap of the same id from another map is replaced, never doubled.
    if (UltoMapSubmap* old = submapsList.find(r->id)) submapsList.remove(old);
    if (!submapsList.add(r)) delete r;
  });
  createUltoMapBuffer();
  scheduleSave(2.0);
}

void ultoMapSync() { ultoMap.copy_map_to_ultomap(); }
