/*
 * Keeps the beacons, submaps and maps of the stored map as sorted lists of owned records, and
 * converts them to and from a byte image made of items. Loading walks the items of a file and
 * fills the lists, either replacing everything or only the content of one map. createUltoMapBuffer
 * goes the other way: it serialises the records and derives the map checksums and each beacon's
 * map from submap membership. Lookups by map depend on that derived link. Saving is deferred
 * through a time that passed_100ms polls, and the free functions at the end copy records into
 * plain views.
 */
#include "map/ulto_map.h"

#include <cstdio>
#include <cstring>

#include "main/localtime.h"
#include "map/ulto_map_items.h"
#include "protocols/pi2mboard.h"
#include "router/ulto_network.h"

UltoMap ultoMap;

// ---- lists --------------------------------------------------------------------------

template <typename T>
void UltoMapList<T>::clear() {
  for (T* r : items_) delete r;
  items_.clear();
}

template <typename T>
void UltoMapList<T>::remove(T* record) {
  // The list owns its records, so the match is erased and deleted; a pointer that is not in the
  // list is left untouched.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] != record) continue;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    delete record;
    return;
  }
}

template <typename T>
bool UltoMapList<T>::addSorted(T* record, uint8_t key(const T&)) {
  // A full list refuses the record and does not take ownership of it.
  if (items_.size() >= limit_) return false;
  // Insertion after the last record of an equal or lower key keeps insertion order.
  size_t pos = items_.size();
  while (pos > 0 && key(*items_[pos - 1]) > key(*record)) --pos;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), record);
  return true;
}

// The template bodies live in this source file, so the three record types in use are instantiated
// explicitly for code elsewhere to link against.
template class UltoMapList<UltoMapBeacon>;
template class UltoMapList<UltoMapSubmap>;
template class UltoMapList<UltoMapMap>;

namespace {
uint8_t beaconKey(const UltoMapBeacon& b) { return b.address; }
uint8_t submapKey(const UltoMapSubmap& s) { return s.id; }
uint8_t mapKey(const UltoMapMap& m) { return m.map_id; }

template <typename T, typename K>
T* findBy(const std::vector<T*>& items, uint8_t value, K key) {
  for (T* r : items)
    if (key(*r) == value) return r;
  return nullptr;
}
}  // namespace

bool UltoMapBeacons::add(UltoMapBeacon* b) {
  // A beacon with a known address replaces the old record in place. The key is the same, so the
  // order holds, and this works even when the list is full. Adding the very same pointer again
  // must not delete it.
  for (UltoMapBeacon*& r : items_) {
    if (r->address != b->address) continue;
    if (r != b) delete r;
    r = b;
    return true;
  }
  return addSorted(b, beaconKey);
}

UltoMapBeacon* UltoMapBeacons::find(uint8_t address) const { return findBy(items_, address, beaconKey); }
bool UltoMapSubmaps::add(UltoMapSubmap* s) { return addSorted(s, submapKey); }
UltoMapSubmap* UltoMapSubmaps::find(uint8_t id) const { return findBy(items_, id, submapKey); }
bool UltoMapMaps::add(UltoMapMap* m) { return addSorted(m, mapKey); }
UltoMapMap* UltoMapMaps::find(uint8_t mapId) const { return findBy(items_, mapId, mapKey); }

// ---- records --------------------------------------------------------------------------

void UltoMapBeacon::prepare_map_item() {
  map_item_size = ulto_write_beacon_item(*this, map_item);
  // The checksum is the last two bytes of the written item, low byte first: 0x34, 0x12 gives
  // 0x1234.
  checksum = static_cast<uint16_t>(map_item[map_item_size - 2] | (map_item[map_item_size - 1] << 8));
}

void UltoMapSubmap::prepare_map_item_2dsz() {
  // The count is limited in the record itself before the item is written, so the writer does not
  // see more points than an item may have.
  if (service_zone_num_points > ULTO_ITEM_MAX_POINTS) service_zone_num_points = ULTO_ITEM_MAX_POINTS;
  map_item_size = ulto_write_submap_item(*this, map_item);
  checksum = static_cast<uint16_t>(map_item[map_item_size - 2] | (map_item[map_item_size - 1] << 8));
}

// The second flag is inverted: it is set when the beacons are not on top. A mirrored submap with
// beacons not on top gives 0x8C | 0x20 | 0x02 = 0xAE.
uint8_t UltoMapSubmap::getControllWord() const {
  uint8_t w = 0x8C;
  if (submap_mirrored) w |= 0x20;
  if (!beacons_on_top) w |= 0x02;
  return w;
}

uint8_t UltoMapSubmap::getControlWord2() const {
  return static_cast<uint8_t>((measure_temperature ? 0x10 : 0) | (use_submap_temperature ? 0x20 : 0));
}

Vector3int UltoMapSubmap::getBasePoint() const {
  // The base beacon is looked up in the global ultoMap, whichever store holds this record. An
  // unknown beacon gives the origin.
  const UltoMapBeacon* b = ultoMap.beaconsList.find(starting_beacons[0]);
  if (!b) return Vector3int(0, 0, 0);
  return Vector3int(b->x_mm, b->y_mm, b->z_mm);
}

bool UltoMapSubmap::hasMember(uint8_t address) const {
  for (uint8_t i = 0; i < beacons_num && i < ULTO_SUBMAP_MEMBERS; ++i)
    if (beacons[i].address == address) return true;
  return false;
}

// ---- store --------------------------------------------------------------------------

UltoMap::UltoMap() {
  modemBeacon.address = 1;
  modemSubmap.id = 0;
}

UltoMap::~UltoMap() { clearUltoMapBuffer(); }

void UltoMap::clearUltoMapBuffer() {
  delete[] ultoMapBuffer;
  ultoMapBuffer = nullptr;
  // The size must return to 0, because createUltoMapBuffer uses it as its write offset.
  ultoMapBufferSize = 0;
}

void UltoMap::clearLists() {
  beaconsList.clear();
  submapsList.clear();
  mapsList.clear();
}

// Only the lists change hands; each store keeps its byte buffer, which matches the new lists only
// after createUltoMapBuffer has run again.
void UltoMap::swapLists(UltoMap& other) {
  beaconsList.swap(other.beaconsList);
  submapsList.swap(other.submapsList);
  mapsList.swap(other.mapsList);
}

// Works in two rounds: the first writes every item and adds up the sizes, the second copies the
// items into one buffer, beacons before submaps. Beacons must be prepared first, since the submap
// loop adds their checksums.
void UltoMap::createUltoMapBuffer() {
  clearUltoMapBuffer();
  for (uint16_t i = 0; i < mapsList.count(); ++i) mapsList.get(i)->checksum = 0;
  uint32_t total = 0;
  for (uint16_t i = 0; i < beaconsList.count(); ++i) {
    UltoMapBeacon* b = beaconsList.get(i);
    b->prepare_map_item();
    // Membership is derived anew each time: a beacon belongs to a map only through a submap that
    // lists it, and with several such submaps the last one decides.
    b->map_id = ULTO_NO_MAP;
    total += b->map_item_size;
  }
  for (uint16_t i = 0; i < submapsList.count(); ++i) {
    UltoMapSubmap* s = submapsList.get(i);
    s->prepare_map_item_2dsz();
    total += s->map_item_size;
    UltoMapMap* m = mapsList.find(s->map_id);
    if (!m) continue;
    m->checksum = static_cast<uint16_t>(m->checksum + s->checksum);
    for (uint8_t k = 0; k < s->beacons_num; ++k) {
      UltoMapBeacon* b = beaconsList.find(s->beacons[k].address);
      if (!b) continue;
      // The sum wraps at 16 bits, for example 0xF000 + 0x2000 gives 0x1000. A beacon listed by two
      // submaps of the map is added twice.
      m->checksum = static_cast<uint16_t>(m->checksum + b->checksum);
      b->map_id = s->map_id;
    }
  }
  if (total == 0) return;  // an empty store has no buffer
  ultoMapBuffer = new uint8_t[total];
  for (uint16_t i = 0; i < beaconsList.count(); ++i) {
    const UltoMapBeacon* b = beaconsList.get(i);
    std::memcpy(ultoMapBuffer + ultoMapBufferSize, b->map_item, b->map_item_size);
    ultoMapBufferSize += b->map_item_size;
  }
  for (uint16_t i = 0; i < submapsList.count(); ++i) {
    const UltoMapSubmap* s = submapsList.get(i);
    std::memcpy(ultoMapBuffer + ultoMapBufferSize, s->map_item, s->map_item_size);
    ultoMapBufferSize += s->map_item_size;
  }
}

// Updates the submap with the id at byte 4 or creates it. The size test comes first because that
// byte is read before the item is parsed.
void UltoMap::processSubmapItem(const uint8_t* item, uint16_t size) {
  if (size < 8) return;
  UltoMapSubmap* s = submapsList.find(item[4]);
  const bool created = s == nullptr;
  if (created) {
    s = new UltoMapSubmap;
    s->id = item[4];
  }
  // A new record joins the list only after it was read successfully. If reading or adding fails it
  // is deleted here, while an existing record still belongs to the list.
  if (!ulto_read_submap_item(item, size, s) || (created && !submapsList.add(s))) {
    if (created) delete s;
    return;
  }
  // Map id 255 is "none": such a submap names no map record.
  if (s->map_id == ULTO_NO_MAP) return;
  UltoMapMap* m = ulto_find_or_add(mapsList, s->map_id, &UltoMapMap::map_id);
  // Submaps of one map share its radio channel field, so the item processed last sets it.
  if (m) m->radio_channr = s->radio_channr;
}

void UltoMap::processMain(const uint8_t* buf, uint32_t size) {
  ulto_for_each_item(buf, size, [this](uint16_t id, const uint8_t* item, uint16_t s) {
    if (id == ULTO_ITEM_BEACON) {
      UltoMapBeacon* b = new UltoMapBeacon;
      if (ulto_read_beacon_item(item, s, b))
        beaconsList.add(b);
      else
        delete b;
    } else if (id == ULTO_ITEM_SUBMAP) {
      processSubmapItem(item, s);
    }
  });
}

void UltoMap::processUltoMapFile(const uint8_t* buf, uint32_t size) {
  clearLists();
  processMain(buf, size);
}

bool UltoMap::processUltoMapFile_1map(const uint8_t* buf, uint32_t size) {
  // Starts at -1, outside the range of a map id, so that map 0 is not mistaken for "no submap
  // seen".
  int fileMap = -1;
  bool two = false;
  // A dry run into a temporary record: the store is not changed until the file is known to hold
  // exactly one map. Submap items that cannot be read are ignored.
  ulto_for_each_item(buf, size, [&](uint16_t id, const uint8_t* item, uint16_t s) {
    UltoMapSubmap probe;
    if (two || id != ULTO_ITEM_SUBMAP || !ulto_read_submap_item(item, s, &probe)) return;
    if (fileMap < 0) {
      fileMap = probe.map_id;
    } else if (probe.map_id != fileMap) {
      std::printf("More than one map in 1-map file: %d, %d\r\n", fileMap, probe.map_id);
      two = true;
    }
  });
  if (two) return false;
  if (fileMap < 0) {
    std::printf("No maps in 1-map file");
    return false;
  }
  // The old content of this map goes first, so beacons and submaps absent from the file do not
  // linger; other maps stay.
  removeMapItems(static_cast<uint8_t>(fileMap));
  processMain(buf, size);
  return true;
}

void UltoMap::removeMapItems(uint8_t mapId) {
  // Walks from the end because remove closes the gap, which would make a forward loop skip the
  // next record.
  for (uint16_t i = beaconsList.count(); i-- > 0;) {
    UltoMapBeacon* b = beaconsList.get(i);
    if (b->map_id == mapId) beaconsList.remove(b);
  }
  for (uint16_t i = submapsList.count(); i-- > 0;) {
    UltoMapSubmap* s = submapsList.get(i);
    if (s->map_id == mapId) submapsList.remove(s);
  }
}

// A later call replaces a pending time. Scheduled at 100.0 with a delay of 1.0, the save happens
// at the first poll after 101.0.
void UltoMap::scheduleSave(double delaySec) { saveTime = getCurrentTimeSec() + delaySec; }

void UltoMap::setFrozen(bool v) {
  if (v == fIsFrozen) return;
  fIsFrozen = v;
  scheduleSave(1.0);
}

void UltoMap::passed_100ms() {
  if (saveTime == 0.0 || getCurrentTimeSec() <= saveTime) return;
  // Cleared before saving, so the save runs once and a time of 0 again means that nothing is
  // pending.
  saveTime = 0.0;
  save_ultomap_file();
}

void UltoMap::switch_to_map_radio_channel() {
  const uint8_t m = get_map_id_in_ulto_map();
  const UltoMapMap* map = m == ULTO_NO_MAP ? nullptr : mapsList.find(m);
  if (!map) return;
  std::printf("Setup map %d radio channel: %d \r\n", m, map->radio_channr);
  uint8_t answer = 0;
  const uint8_t channel = map->radio_channr;
  pi2m_send_mb_command(1, &channel, 1, &answer);
  setReadCc1101SettingsNeeded();
}

// ---- getters --------------------------------------------------------------------------

uint16_t UltoMap::getSubmapsCount(uint8_t mapId) const {
  uint16_t n = 0;
  for (uint16_t i = 0; i < submapsList.count(); ++i) n += submapsList.get(i)->map_id == mapId;
  return n;
}

uint16_t UltoMap::getBeaconsCount(uint8_t mapId) const {
  uint16_t n = 0;
  for (uint16_t i = 0; i < beaconsList.count(); ++i) n += beaconsList.get(i)->map_id == mapId;
  return n;
}

UltoMapSubmap* UltoMap::getSubmapOfMap(uint8_t mapId, uint16_t index) const {
  for (uint16_t i = 0; i < submapsList.count(); ++i) {
    UltoMapSubmap* s = submapsList.get(i);
    // The index counts down only on records of the wanted map, because the map test comes first.
    // For index 1 and records of maps 2, 5, 5, a search for map 5 passes the second record and
    // returns the third.
    if (s->map_id == mapId && index-- == 0) return s;
  }
  return nullptr;
}

UltoMapBeacon* UltoMap::getBeaconOfMap(uint8_t mapId, uint16_t index) const {
  for (uint16_t i = 0; i < beaconsList.count(); ++i) {
    UltoMapBeacon* b = beaconsList.get(i);
    if (b->map_id == mapId && index-- == 0) return b;
  }
  return nullptr;
}

uint16_t ulto_map_submaps_count(uint8_t mapId) { return ultoMap.getSubmapsCount(mapId); }
uint16_t ulto_map_beacons_count(uint8_t mapId) { return ultoMap.getBeaconsCount(mapId); }

bool ulto_map_submap(uint8_t mapId, uint16_t index, UltoMapSubmapView* out) {
  // When the index is past the last submap of the map, the result is false and the view is left
  // untouched.
  const UltoMapSubmap* s = ultoMap.getSubmapOfMap(mapId, index);
  if (!s) return false;
  UltoMapSubmapView& v = *out;
  v.id = s->id;
  v.controlWord = s->getControllWord();
  v.controlWord2 = s->getControlWord2();
  v.angleXY = s->getAngleXY();
  v.basePoint = s->getBasePoint();
  std::memcpy(v.startingBeacons, s->starting_beacons, 4);
  v.maxDistance_m = s->maxDistance_m;
  v.serviceZoneNumPoints = s->service_zone_num_points;
  // Only the points in use are written, at most 8; the remaining places keep what the caller had
  // in them.
  for (uint8_t i = 0; i < 8 && i < s->service_zone_num_points; ++i) {
    v.serviceZoneXmm[i] = s->service_zone[i].x_mm;
    v.serviceZoneYmm[i] = s->service_zone[i].y_mm;
  }
  v.serviceZoneThicknessCm = s->serviceZoneThicknessCm;
  // The view takes the quaternion in the order w, x, y, z.
  const int16_t q[4] = {s->qw, s->qx, s->qy, s->qz};
  std::memcpy(v.q, q, sizeof q);
  v.defaultNimbetsHeight_mm = s->defaultNimbetsHeight_mm;
  v.helperBeaconAddress = s->helperBeaconAddress;
  v.maxHelperDistanceDeviation_cm = s->maxHelperDistanceDeviation_cm;
  v.measureTemperatureIntervalMin = s->measure_temperature_interval_min;
  v.useTemperatureSubmap = s->use_temperature_submap;
  v.beaconsNum = s->beacons_num;
  for (uint8_t i = 0; i < s->beacons_num && i < ULTO_SUBMAP_MEMBERS; ++i) {
    v.beaconAddress[i] = s->beacons[i].address;
    v.beaconHeightMm[i] = s->beacons[i].height_mm;
  }
  return true;
}

bool ulto_map_beacon(uint8_t mapId, uint16_t index, UltoMapBeaconView* out) {
  const UltoMapBeacon* b = ultoMap.getBeaconOfMap(mapId, index);
  if (!b) return false;
  out->address = b->address;
  out->pos = Vector3int(b->x_mm, b->y_mm, b->z_mm);
  out->nimbetHeightMm = b->nimbet_height;
  out->manuallyLocated = b->manually_located;
  return true;
}
