#include "protocols/stream_frames.h"

#include <cstring>

#include "Device/mobile_device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "protocols/user_payload.h"
#include "router/beacon_pairs.h"
#include "router/router.h"
#include "router/router_ia.h"
#include "router/time_sync.h"
#include "router/ulto_network.h"
#include "soft_functions/cflash.h"

bool streamNimbetPosExecuted = false;
StreamIMUData IMUDataForStream = {};

namespace {

// The raw-distance payload of one position: built once from the ring, then offered
// to the other path, so each ring entry goes out once and on both paths.
struct RawDistancesCopy {
  uint8_t bytes[STREAM_PAYLOAD_MAX] = {};
  uint8_t size = 0;
  bool taken[2] = {false, false};
};

struct StreamFramesState {
  uint8_t nimbetAddress = 0;  // 0: no mobile selected
  uint8_t nimbetsCount = 0;
  uint32_t usTxStamp = 0;
  uint32_t usTxStampPrev = 0;
  uint32_t posStamp = 0;
  uint32_t lastFrameStamp = 0;
  uint8_t qualityList[STREAM_QUALITY_LIST_MAX] = {};
  uint8_t qualityNum = 0;
  uint8_t qualityIndex[2] = {0, 0};
  uint8_t beaconsIterator = 0;
  uint8_t telemetryIterator = 0;
  uint8_t telemetryAddress = 0;
  bool telemetryDue[2] = {false, false};
  uint8_t udpPending = 0;
  RawDistancesCopy rawDistances;
  uint8_t udpBeaconsIterator = 0;
  uint8_t lastDeviceAddress = 0;
};

StreamFramesState st;

StreamPath pathOf(bool isUdp) { return isUdp ? STREAM_PATH_UDP : STREAM_PATH_UART; }

uint8_t minSignalQuality() { return saveable_data_cflash.router_saveable.minUsSignalQuality; }

// The next entry of the device list after index, wrapping to entry 1 (never the modem).
uint8_t nextDeviceIndex(uint8_t index) {
  uint8_t n = router.getDevicesCount();
  return (index + 1 >= n) ? 1 : static_cast<uint8_t>(index + 1);
}

uint16_t pairAngle(uint8_t address) {
  BeaconsPair* pair = beaconsCombinations.findPair(address);
  return pair ? pair->getAngleDecidegrees() : 0;
}

StreamPosition positionOf(const Device* d) {
  StreamPosition p;
  const PointInt pos = d->getOutputPos();
  p.stamp = st.posStamp;
  p.globalStamp = getSystemTimeGlobal(st.posStamp);
  p.x = pos.x;
  p.y = pos.y;
  p.z = pos.z;
  p.flags = SPF_ALWAYS;
  if (d->getMapPosState() == notReady) p.flags |= SPF_NOT_READY;
  if (d->getDeviceFlag(DEV_FLAG_ZONE_ALARM)) p.flags |= SPF_ZONE_ALARM;
  p.address = d->address;
  p.angle = pairAngle(d->address);
  p.age = streamAgeMs(st.posStamp, getWorkTimeStampMs());
  const MobileDevice* m = dynamic_cast<const MobileDevice*>(d);
  if (m && m->speedReceived) {
    p.hasVelocity = true;
    p.vx = m->speedX_mms;
    p.vy = m->speedY_mms;
    p.vz = m->speedZ_mms;
  }
  return p;
}

uint8_t positionPayload(uint16_t dataCode, uint8_t* out) {
  Device* d = serial_output_nimbet_device();
  if (!d || !streamLocationsEnabled()) return 0;
  const StreamPosition p = positionOf(d);
  const uint8_t n = streamPositionPayload(p, dataCode, out);
  streamNimbetPosExecuted = true;
  st.lastFrameStamp = p.stamp;
  if (ulto_time_reset_active())
    ulto_tr_process_nimbet_pos(p.address, static_cast<int64_t>(p.globalStamp), p.x, p.y, p.z, p.flags);
  return n;
}

bool beaconStreamable(const Device* d) {
  return d && d->isActiveVisible() && d->isPosCalculatedCurrentSubmap() && d->isBeacon();
}

// Walks the device list on from iterator and collects up to most streamable beacons;
// the iterator stays on the last one taken.
uint8_t collectBeacons(uint8_t& iterator, uint8_t most, StreamBeacon* items) {
  uint8_t k = 0;
  const uint8_t count = router.getDevicesCount();
  uint8_t index = iterator;
  for (uint8_t step = 1; step < count && k < most; step++) {
    index = nextDeviceIndex(index);
    const Device* d = router.getDevice(index);
    if (!beaconStreamable(d)) continue;
    const PointInt pos = d->getOutputPos();
    items[k++] = {d->address, pos.x, pos.y, pos.z};
    iterator = index;
  }
  st.lastFrameStamp = getWorkTimeStampMs();
  return k;
}

uint8_t beaconsPayload(uint16_t dataCode, uint8_t* out) {
  if (!streamLocationsEnabled()) return 0;
  const bool mm = dataCode == SDC_BEACONS_MM;
  StreamBeacon items[STREAM_BEACONS_MAX_CM];
  const uint8_t k = collectBeacons(st.beaconsIterator, mm ? STREAM_BEACONS_MAX_MM : STREAM_BEACONS_MAX_CM, items);
  return streamBeaconsPayload(items, k, mm, out);
}

uint8_t imuPayload(uint16_t dataCode, uint8_t* out) {
  const StreamIMUData& rec = IMUDataForStream;
  const bool rawCode = dataCode == SDC_IMU_RAW || dataCode == SDC_IMU_RAW_GLOBAL;
  if (rawCode != (rec.isRaw != 0)) return 0;
  st.lastFrameStamp = rec.timestamp;
  st.lastDeviceAddress = rec.address;
  return streamImuPayload(rec, dataCode & SDC_GLOBAL_TIME_BIT, getSystemTimeGlobal(rec.timestamp), out);
}

// Copies and consumes, in ring order, the streamed mobile's entries of the ring.
StreamRawDistances takeRawDistances() {
  StreamRawDistances d;
  d.address = st.nimbetAddress;
  d.stamp = st.posStamp;
  d.globalStamp = getSystemTimeGlobal(st.posStamp);
  d.age = streamAgeMs(st.posStamp, getWorkTimeStampMs());
  for (uint8_t i = 0; i < LAST_US_RANGES_RING && d.count < STREAM_RAW_DISTANCE_ITEMS; i++) {
    tdevices_us_range_simple& e =
        router.router_last_us_ranges_stream[(router.router_last_us_ranges_iterator_stream + i) % LAST_US_RANGES_RING];
    if (e.tx_adr != d.address) continue;
    d.items[d.count++] = {e.rx_adr, e.range_mm};
    e.tx_adr = 0;
  }
  return d;
}

uint8_t rawDistancesPayload(uint16_t dataCode, bool isUdp, uint8_t* out) {
  if (st.nimbetAddress == 0) return 0;
  RawDistancesCopy& c = st.rawDistances;
  const StreamPath path = pathOf(isUdp);
  if (c.size == 0 || c.taken[path]) {
    c.size = streamRawDistancesPayload(takeRawDistances(), dataCode & SDC_GLOBAL_TIME_BIT, c.bytes);
    c.taken[STREAM_PATH_UART] = c.taken[STREAM_PATH_UDP] = false;
  }
  c.taken[path] = true;
  std::memcpy(out, c.bytes, c.size);
  st.lastFrameStamp = st.posStamp;
  return c.size;
}

uint8_t telemetryPayload(bool isUdp, uint8_t* out) {
  const StreamPath path = pathOf(isUdp);
  if (!st.telemetryDue[path]) return 0;
  st.telemetryDue[path] = false;
  const Device* d = router.findDevice(st.telemetryAddress);
  if (!d) return 0;
  uint16_t mv = d->beaconShortTelemetry.vcc_mv;
  const uint8_t type = d->version.device_type;
  if (type == STREAM_QUARTER_MV_TYPE_A || type == STREAM_QUARTER_MV_TYPE_B) mv = static_cast<uint16_t>(mv * 4u);
  st.lastFrameStamp = getWorkTimeStampMs();
  st.lastDeviceAddress = d->address;
  return streamTelemetryPayload(mv, streamRssiToDbm(d->beaconShortTelemetry.rssi, d->radioChipType), d->address,
                                out);
}

// The quality byte of the streamed mobile's previous position, in the inverse system.
uint8_t previousQualityByte() {
  if (!isInverseSystem()) return 0;
  const MobileDevice* m = dynamic_cast<const MobileDevice*>(get_stream_serial_nimbet());
  return m ? m->prevPosition.quality : 0;
}

uint8_t qualityPayload(bool isUdp, uint8_t* out) {
  uint8_t& index = st.qualityIndex[pathOf(isUdp)];
  if (index >= st.qualityNum) return 0;
  const uint8_t address = st.qualityList[index++];
  const Device* d = address ? router.findDevice(address) : nullptr;
  if (!streamableMobile(d)) return 0;
  StreamQuality q;
  q.address = address;
  q.trust = d->map_data.posGlobal.trustPercents;
  q.zoneIndex = d->geofencingZoneIndex;
  q.ready = d->getMapPosState() != notReady;
  q.prevQuality = previousQualityByte();
  st.lastFrameStamp = getWorkTimeStampMs();
  return streamQualityPayload(q, out);
}

uint8_t userPayload(bool isUdp, uint8_t* out) {
  uint8_t address = 0;
  const uint8_t n = getStreamUserPayload(out, isUdp ? USER_PAYLOAD_STREAM_UDP : USER_PAYLOAD_STREAM_SERIAL, &address);
  st.lastFrameStamp = getWorkTimeStampMs();
  if (n) st.lastDeviceAddress = address;
  return n;
}

uint8_t payloadOf(uint16_t dataCode, bool isUdp, uint8_t* out) {
  switch (dataCode) {
    case SDC_POSITION_CM:
    case SDC_POSITION_MM:
    case SDC_POSITION_GLOBAL: return positionPayload(dataCode, out);
    case SDC_BEACONS_CM:
    case SDC_BEACONS_MM: return beaconsPayload(dataCode, out);
    case SDC_IMU_RAW:
    case SDC_IMU_RAW_GLOBAL:
    case SDC_IMU_FUSED:
    case SDC_IMU_FUSED_GLOBAL: return imuPayload(dataCode, out);
    case SDC_RAW_DISTANCES:
    case SDC_RAW_DISTANCES_GLOBAL: return rawDistancesPayload(dataCode, isUdp, out);
    case SDC_TELEMETRY: return telemetryPayload(isUdp, out);
    case SDC_QUALITY: return qualityPayload(isUdp, out);
    case SDC_USER_PAYLOAD: return userPayload(isUdp, out);
    default: return 0;
  }
}

}  // namespace

void stream_frames_init() {
  st = StreamFramesState();
  streamNimbetPosExecuted = false;
}

uint8_t prepare_serial_output_frame(uint8_t packetType, uint16_t dataCode, uint8_t* buf, bool isUdp) {
  const uint8_t n = payloadOf(dataCode, isUdp, buf + STREAM_HEADER_SIZE);
  if (n) streamPutHeader(buf, packetType, dataCode, n);
  return n;
}

uint32_t stream_frames_last_stamp() { return st.lastFrameStamp; }

uint8_t stream_frames_last_device_address() { return st.lastDeviceAddress; }

uint8_t stream_udp_beacons_payload(uint8_t* out) {
  if (!streamLocationsEnabled()) return 0;
  StreamBeacon items[STREAM_UDP_BEACONS_MAX];
  const uint8_t k = collectBeacons(st.udpBeaconsIterator, STREAM_UDP_BEACONS_MAX, items);
  return streamUdpBeaconsPayload(items, k, out);
}


bool streamNimbetPosExecutedGet() { return streamNimbetPosExecuted; }
void streamNimbetPosExecutedClear() { streamNimbetPosExecuted = false; }

// ---- the streamed mobile --------------------------------------------------------------

void set_stream_serial_nimbet(Device* mobile) {
  st.nimbetAddress = mobile ? mobile->address : 0;
  if (mobile) st.nimbetsCount++;
  setNimbetPosTimestamp();
}

Device* get_stream_serial_nimbet() { return st.nimbetAddress ? router.findDevice(st.nimbetAddress) : nullptr; }

bool streamableMobile(const Device* d) {
  return d && d->isActiveVisible() && d->isMobile() && d->goodQuality4Streaming(minSignalQuality());
}

Device* serial_output_nimbet_device() {
  Device* d = get_stream_serial_nimbet();
  return streamableMobile(d) ? d : nullptr;
}

bool stream_selected_position(StreamPosition* out) {
  const Device* d = serial_output_nimbet_device();
  if (d) *out = positionOf(d);
  return d != nullptr;
}

void reset_stream_nimbets_counter() { st.nimbetsCount = 0; }
uint8_t get_stream_nimbets_number() { return st.nimbetsCount; }

// ---- time stamps ---------------------------------------------------------------------------

void setUltrasoundTxTimestamp(uint32_t stamp) {
  st.usTxStampPrev = st.usTxStamp;
  st.usTxStamp = stamp;
}

uint32_t getUltrasoundTxTimestamp() { return st.usTxStamp; }

void setNimbetPosTimestamp() {
  const bool afterNext = isInverseSystem() && router.curUsTransmitTimingMode == calcPosAfterNextTimeReset;
  st.posStamp = afterNext ? st.usTxStampPrev : st.usTxStamp;
}

// ---- quality list ----------------------------------------------------------------------------

void stream_quality_list_add(uint8_t address) {
  if (st.qualityNum < STREAM_QUALITY_LIST_MAX) st.qualityList[st.qualityNum++] = address;
}

uint8_t stream_quality_list_remaining(StreamPath path) {
  const uint8_t index = st.qualityIndex[path];
  return index < st.qualityNum ? static_cast<uint8_t>(st.qualityNum - index) : 0;
}

void reset_serial_buf_nimbets() {
  st.qualityNum = 0;
  st.qualityIndex[STREAM_PATH_UART] = st.qualityIndex[STREAM_PATH_UDP] = 0;
  st.udpPending &= static_cast<uint8_t>(~SUF_QUALITY);
}

// ---- frames waiting for the UDP copies ----------------------------------------------------

void stream_udp_pending_set(uint8_t flags) { st.udpPending |= flags; }

bool stream_udp_pending_take(uint8_t flag) {
  const bool set = st.udpPending & flag;
  st.udpPending &= static_cast<uint8_t>(~flag);
  return set;
}

// ---- telemetry hand-over ---------------------------------------------------------------------

void stream_telemetry_select(bool uartTakesTelemetry) {
  if (uartTakesTelemetry && st.telemetryDue[STREAM_PATH_UART]) return;
  if (router.getDevicesCount() < 2) return;
  st.telemetryIterator = nextDeviceIndex(st.telemetryIterator);
  Device* d = router.getDevice(st.telemetryIterator);
  if (!d || !d->getDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED)) return;
  d->setDeviceFlag(DEV_FLAG_TELEMETRY_NEEDED, false);
  st.telemetryAddress = d->address;
  st.telemetryDue[STREAM_PATH_UART] = uartTakesTelemetry;
  st.telemetryDue[STREAM_PATH_UDP] = true;
}

bool stream_telemetry_due(StreamPath path) { return st.telemetryDue[path]; }
