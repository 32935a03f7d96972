// "ulto_map.ini": [beacon N], [submap N] and [map N] sections of "Key = value" lines,
// lengths in metres.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Math/quaternion.h"
#include "main/files_ext_rw.h"
#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"

namespace {

constexpr uint32_t kMaxIndex = 254;

// Signed 64-bit truncation, then the caller cuts to its width; NaN gives 0.
int64_t toInt(double v) {
  if (std::isnan(v)) return 0;
  // The limits lie just inside the 64-bit range, because converting a double outside that range is
  // undefined.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// Keeps the low 8 bits without clamping: 300 gives 44 and -1 gives 255.
uint8_t u8(double v) { return static_cast<uint8_t>(toInt(v)); }
// Truncates toward zero, so 1.2345 m becomes 1234 mm. Going through uint32_t keeps the low 32 bits
// of a value too large for the field.
int32_t mm(double metres) { return static_cast<int32_t>(static_cast<uint32_t>(toInt(metres * 1000.0))); }

struct KeyLine {
  std::string key;
  double value = 0.0;
};

// The index written right after a key prefix ("Service_area_X7"); -1 when the key is
// not prefix + digits, above kMaxIndex counts as out of range too.
long indexAfter(const std::string& key, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (key.size() <= n || key.compare(0, n, prefix) != 0) return -1;
  long v = 0;
  for (size_t i = n; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return -1;
    // Stops growing once v is past the limit, so a long run of digits can't overflow, while the
    // loop still checks the remaining characters. "2555" goes 2, 25, 255, stays there and returns
    // -1.
    if (v <= static_cast<long>(kMaxIndex)) v = v * 10 + (key[i] - '0');
  }
  return v <= static_cast<long>(kMaxIndex) ? v : -1;
}

// Splits off a key that starts with a letter or underscore; lines that start otherwise, or have no
// '=', are refused. Text between the key and the '=' is skipped.
bool parseKeyLine(const std::string& line, KeyLine* out) {
  size_t i = 0;
  if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) return false;
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
  out->key = line.substr(0, i);
  const size_t eq = line.find('=', i);
  if (eq == std::string::npos) return false;
  size_t v = eq + 1;
  while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
  // The number ends at the first character that is not a digit, '.' or '-', so a unit or remark
  // may follow it. This also means "1e3" reads as 1, and a value with no leading number reads as
  // 0.
  size_t e = v;
  while (e < line.size() && (std::isdigit(static_cast<unsigned char>(line[e])) || line[e] == '.' || line[e] == '-')) ++e;
  out->value = std::atof(line.substr(v, e - v).c_str());
  return true;
}

// Unknown keys are ignored. US_Frequency keeps only what lies above its low byte: 31000 >> 8 gives
// 121, the same as the field's default.
void beaconKey(UltoMapBeacon& b, const KeyLine& k) {
  const double v = k.value;
  if (k.key == "Nimbet_mode") b.nimbet_mode = v != 0;
  else if (k.key == "Position_X") b.x_mm = mm(v);
  else if (k.key == "Position_Y") b.y_mm = mm(v);
  else if (k.key == "Position_Z") b.z_mm = mm(v);
  else if (k.key == "Nimbet_Height") b.nimbet_height = mm(v);
  else if (k.key == "US_Frequency") b.us_tx_freq_high = static_cast<uint8_t>(toInt(v) >> 8);
  else if (k.key == "US_Number_of_periods") b.us_tx_periods = u8(v);
  else if (k.key == "US_TDMA_Sequence_size") b.tx_tdma_sequence_size = u8(v);
  else if (k.key == "US_TDMA_Sequence_pos") b.tx_tdma_sequence_pos = u8(v);
  else if (k.key == "Manually_located") b.manually_located = v != 0;
}

// Runs when Submap_plane_ez is read, so it uses the ex and ey values known by then; those two
// lines have to come before ez in the section.
void setPlane(UltoMapSubmap& s) {
  const float k = 3.1415927f / 180.0f;
  Quaternion q(s.plane_ex * k, s.plane_ey * k, s.plane_ez * k);
  q.normalize();
  // Angles too large for a float give no rotation at all, rather than an undefined
  // conversion of NaN: the plane stays the identity, as for a submap without plane keys.
  if (!std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
    s.qw = 10000, s.qx = s.qy = s.qz = 0;
    return;
  }
  // The components of a unit quaternion lie within -1 to 1, so the scaled values fit 16 bits. A
  // component of 0.70711 is stored as 7071.
  s.qw = static_cast<int16_t>(q.w * 10000), s.qx = static_cast<int16_t>(q.x * 10000);
  s.qy = static_cast<int16_t>(q.y * 10000), s.qz = static_cast<int16_t>(q.z * 10000);
}

void servicePoint(UltoMapSubmap& s, long n, bool isX, double v) {
  if (isX) s.service_zone[n].x_mm = mm(v);
  else s.service_zone[n].y_mm = mm(v);
  // The count follows the highest index seen, so X and Y lines may come in any order. If index 3
  // comes first, the count is 4 at once and points 0 to 2 keep their zeros until their own lines
  // arrive. The largest index, 254, gives 255, which still fits both the array and the counter.
  if (s.service_zone_num_points <= n) s.service_zone_num_points = static_cast<uint8_t>(n + 1);
}

void addMember(UltoMapSubmap& s, uint8_t address) {
  // A repeated address or a fifth member is dropped without notice. A new member starts at height
  // 0.
  if (s.hasMember(address) || s.beacons_num >= ULTO_SUBMAP_MEMBERS) return;
  s.beacons[s.beacons_num++] = {address, 0};
}

// Only members already listed get a height, so a Height_beacon line has to come after the beacon
// line of the same address.
void memberHeight(UltoMapSubmap& s, uint8_t address, double v) {
  for (uint8_t i = 0; i < s.beacons_num; ++i)
    if (s.beacons[i].address == address) s.beacons[i].height_mm = mm(v);
}

// The keys written with an index after them.
bool submapIndexedKey(UltoMapSubmap& s, const KeyLine& k) {
  long n;
  // Prefixes are compared from the start of the key and none of them begins another, so the order
  // of these tests is free. For a member line such as "beacon7 = ..." only the 7 counts, and the
  // value is ignored.
  if ((n = indexAfter(k.key, "Service_area_X")) >= 0) servicePoint(s, n, true, k.value);
  else if ((n = indexAfter(k.key, "Service_area_Y")) >= 0) servicePoint(s, n, false, k.value);
  else if ((n = indexAfter(k.key, "Starting_beacon_")) >= 0) { if (n <= 3) s.starting_beacons[n] = u8(k.value); }
  else if ((n = indexAfter(k.key, "Height_beacon")) >= 0) memberHeight(s, static_cast<uint8_t>(n), k.value);
  else if ((n = indexAfter(k.key, "beacon")) >= 0) addMember(s, static_cast<uint8_t>(n));
  else return false;
  return true;
}

// Fixed names are tried first, then the keys that carry an index; what neither knows is ignored.
// Thickness is converted from metres to centimetres, so 2.5 becomes 250, and a negative rotation
// is stored as 0.
void submapKey(UltoMapSubmap& s, const KeyLine& k) {
  const double v = k.value;
  if (k.key == "Map_ID") s.map_id = u8(v);
  else if (k.key == "Service_area_thickness") s.serviceZoneThicknessCm = static_cast<int16_t>(toInt(v * 100.0));
  else if (k.key == "Submap_rotation") s.rotation_x100deg = v < 0 ? 0 : static_cast<uint16_t>(toInt(v));
  else if (k.key == "Submap_plane_ex") s.plane_ex = static_cast<float>(v);
  else if (k.key == "Submap_plane_ey") s.plane_ey = static_cast<float>(v);
  else if (k.key == "Submap_plane_ez") s.plane_ez = static_cast<float>(v), setPlane(s);
  else if (k.key == "Helper_beacon") s.helperBeaconAddress = u8(v);
  else if (k.key == "Max_helper_distance_deviation") s.maxHelperDistanceDeviation_cm = u8(v);
  else if (k.key == "Maximum_distance") s.maxDistance_m = u8(v);
  else if (k.key == "Default_nimbets_height_2D") s.defaultNimbetsHeight_mm = mm(v);
  else if (k.key == "Measure_temperature") s.measure_temperature = v != 0;
  else if (k.key == "Temperature_source") s.use_submap_temperature = v != 0;
  else if (k.key == "Measure_temperature_interval") s.measure_temperature_interval_min = u8(v);
  else if (k.key == "Temperature_source_submap") s.use_temperature_submap = u8(v);
  else if (k.key == "Beacons_on_top") s.beacons_on_top = v != 0;
  else if (k.key == "Mirror") s.submap_mirrored = v != 0;
  else submapIndexedKey(s, k);
}

// Fed one line at a time; the open section is its only state between lines. At most one of
// beacon_, submap_ and map_ is set, and it points to a record owned by the store. Call finish()
// after the last line.
class IniReader {
 public:
  explicit IniReader(UltoMap& store) : store_(store) {}

  void line(std::string text) {
    trim(text);
    if (text.empty()) return;
    if (text[0] == '[') return section(text);
    KeyLine k;
    if (!parseKeyLine(text, &k)) return;
    if (beacon_) beaconKey(*beacon_, k);
    else if (submap_) submapKey(*submap_, k);
    else if (map_ && k.key == "Radio_channr") map_->radio_channr = u8(k.value);
  }

  // Every submap whose map exists takes that map's channel, whatever the order.
  void finish() {
    // Done at the end because a [map N] section may come after the submaps that name it. A submap
    // whose map is absent keeps the channel it has.
    for (uint16_t i = 0; i < store_.submapsList.count(); ++i) {
      UltoMapSubmap* s = store_.submapsList.get(i);
      if (const UltoMapMap* m = store_.mapsList.find(s->map_id)) s->radio_channr = m->radio_channr;
    }
  }

 private:
  static void trim(std::string& t) {
    const char* blanks = " \t\r\n";
    const size_t b = t.find_first_not_of(blanks);
    if (b == std::string::npos) return t.clear();
    t = t.substr(b, t.find_last_not_of(blanks) - b + 1);
  }

  void section(const std::string& text) {
    size_t i = 1;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    const std::string name = text.substr(1, i - 1);
    if (name != "beacon" && name != "submap" && name != "map") return;  // the section before goes on
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // The '#' gives indexAfter a prefix to match, so "[submap 12]" is checked as "#12". A header
    // without a number becomes "#" alone and yields -1. The closing bracket isn't required.
    long n = indexAfter("#" + text.substr(i, text.find_first_not_of("0123456789", i) - i), "#");
    beacon_ = nullptr, submap_ = nullptr, map_ = nullptr;
    if (n < 0) return;  // out of range: its key lines go nowhere
    const uint8_t id = static_cast<uint8_t>(n);
    if (name == "beacon") openBeacon(id);
    else if (name == "submap") openSubmap(id);
    else openMap(id);
  }

  void openBeacon(uint8_t address) {
    // A section that appears twice reopens the same record, and its later keys overwrite the
    // earlier ones. When the list is full the pointer is null and the section's key lines are
    // dropped.
    beacon_ = ulto_find_or_add(store_.beaconsList, address, &UltoMapBeacon::address);
  }
  void openSubmap(uint8_t id) { submap_ = ulto_find_or_add(store_.submapsList, id, &UltoMapSubmap::id); }
  void openMap(uint8_t id) { map_ = ulto_find_or_add(store_.mapsList, id, &UltoMapMap::map_id); }

  UltoMap& store_;
  UltoMapBeacon* beacon_ = nullptr;
  UltoMapSubmap* submap_ = nullptr;
  UltoMapMap* map_ = nullptr;
};

}  // namespace

void ultomap_parse_ini(const char* text, size_t size, UltoMap& store) {
  IniReader reader(store);
  size_t start = 0;
  // Running up to and including size hands over a last line that has no newline. After a final
  // newline this is an empty line, which the reader skips.
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != '\n') continue;
    reader.line(std::string(text + start, i - start));
    start = i + 1;
  }
  reader.finish();
}

void ultomap_init() {
  const char* name = get_ultomap_file_name();
  if (!name) {
    std::printf("Ultomap file name failed\r");
    return;
  }
  const std::string path = platform_path(name);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::printf("Can''t open ultomap file \r");
    return;
  }
  std::printf("Reading ultomap file: %s \r\n", name);
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  const bool readOk = !std::ferror(f);
  std::fclose(f);
  if (!readOk) {
    std::printf("Can''t open ultomap file \r");
    return;
  }
  // Parsing into a separate store lets the live lists be exchanged in one step. The old records
  // end up in fresh and are deleted with it on return, so pointers to them must not be used
  // afterwards.
  UltoMap fresh;
  ultomap_parse_ini(text.data(), text.size(), fresh);
  ultoMap.swapLists(fresh);
  ultoMap.createUltoMapBuffer();
}
