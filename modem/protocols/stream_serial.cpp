#include "protocols/stream_serial.h"

#include <cstdio>
#include <cstring>

#include "Device/device.h"
#include "main/adjust_sys.h"
#include "main/localtime.h"
#include "main/mboard_gpio.h"
#include "main/network.h"
#include "main/wifi_scan.h"
#include "protocols/nmea_output.h"
#include "protocols/pi2mboard.h"
#include "protocols/stream_udp.h"
#include "router/router.h"
#include "router/router_nia.h"
#include "router/router_ia.h"
#include "soft_functions/cc_radio.h"
#include "soft_functions/cflash.h"

bool sendTimingsNeeded = false;

namespace {

constexpr uint8_t kSerialModeNmea = 1;
constexpr uint8_t kSerialModeWithTimings = 6;
constexpr uint16_t kCommandFrameMax = 255;  // command 14 carries an 8-bit size
constexpr uint8_t kRecordBuffer = 128;

struct StreamSerialState {
  uint8_t deferred = 0;
  bool beaconsDue = false;
  bool netStatusDue = false;
  // Work-time ms; 0 fires on the first pass, telemetry -1 likewise.
  int64_t nextBeaconsMs = 0;
  int64_t nextNetStatusMs = 0;
  int64_t nextTelemetryMs = -1;
  int64_t nextDebugMs = 0;
  uint32_t lastPassMs = 0;
};

StreamSerialState ss;
uint8_t txBuffer[STREAM_TX_BUFFER_SIZE];
StreamLogSink logSink = streamLogAdd;
StreamUdpPositionSink udpPositionSink = stream_udp_position;

void logRecord(uint8_t type, uint32_t stamp, const uint8_t* data, uint16_t size) {
  if (size > STREAM_LOG_RECORD_MAX) {
    std::printf("Stream log record 0x%02X too long: %u bytes \r\n", type, static_cast<unsigned>(size));
    return;
  }
  StreamLogItem item;
  item.dataType = type;
  item.timestamp = stamp;
  item.dataSize = static_cast<uint8_t>(size);
  item.dataPtr = data;
  logSink(&item);
}

uint8_t deferBit(uint8_t dataType) {
  switch (dataType) {
    case SDT_POSITION: return SDF_POSITION;
    case SDT_BEACONS: return SDF_BEACONS;
    case SDT_IMU: return SDF_IMU;
    case SDT_TELEMETRY: return SDF_TELEMETRY;
    case SDT_USER_PAYLOAD: return SDF_USER_PAYLOAD;
    default: return 0;  // quality and raw distances only follow a position
  }
}

uint16_t globalOr(uint16_t code) {
  return isGlobalStreamingTimestamp() ? static_cast<uint16_t>(code | SDC_GLOBAL_TIME_BIT) : code;
}

uint16_t positionCode() {
  if (isGlobalStreamingTimestamp()) return SDC_POSITION_GLOBAL;
  return router.isHighResolutionMode() ? SDC_POSITION_MM : SDC_POSITION_CM;
}

// A position goes out: the frames that follow it are marked for both paths.
void markFramesAfterPosition() {
  const Device* mobile = get_stream_serial_nimbet();
  stream_quality_list_add(mobile ? mobile->address : 0);
  if (cflash_QualityStreamEnabled()) {
    ss.deferred |= SDF_QUALITY;
    stream_udp_pending_set(SUF_QUALITY);
  }
  if (streamRawDistancesEnabled()) {
    ss.deferred |= SDF_RAW_DISTANCES;
    stream_udp_pending_set(SUF_RAW_DISTANCES);
  }
  if (streamTelemetryEnabled()) {
    ss.deferred |= SDF_TELEMETRY;
    stream_udp_pending_set(SUF_TELEMETRY);
  }
}

void sendDataType(uint8_t dataType) {
  switch (dataType) {
    case SDT_POSITION:
      markFramesAfterPosition();
      stream_serial_send_frame_uart(STREAM_PACKET_DATA, positionCode());
      break;
    case SDT_BEACONS:
      stream_serial_send_frame_uart(STREAM_PACKET_DATA,
                                    router.isHighResolutionMode() ? SDC_BEACONS_MM : SDC_BEACONS_CM);
      break;
    case SDT_IMU:
      stream_serial_send_frame_uart(STREAM_PACKET_DATA, globalOr(IMUDataForStream.isRaw ? SDC_IMU_RAW : SDC_IMU_FUSED));
      break;
    case SDT_QUALITY: stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_QUALITY); break;
    case SDT_RAW_DISTANCES: stream_serial_send_frame_uart(STREAM_PACKET_DATA, globalOr(SDC_RAW_DISTANCES)); break;
    case SDT_TELEMETRY: stream_serial_send_frame_uart(STREAM_PACKET_DATA, SDC_TELEMETRY); break;
    case SDT_USER_PAYLOAD: stream_serial_send_frame_uart(STREAM_PACKET_USER_PAYLOAD, SDC_USER_PAYLOAD); break;
    default: break;
  }
}

// Sends the first deferred frame in bit order; false when none could go this pass.
bool drainOneDeferred() {
  static const uint8_t kOrder[] = {SDF_POSITION, SDF_BEACONS,   SDF_IMU,         SDF_QUALITY,
                                   SDF_RAW_DISTANCES, SDF_TELEMETRY, SDF_USER_PAYLOAD};
  static const uint8_t kType[] = {SDT_POSITION,      SDT_BEACONS,   SDT_IMU,         SDT_QUALITY,
                                  SDT_RAW_DISTANCES, SDT_TELEMETRY, SDT_USER_PAYLOAD};
  if (!ss.deferred || motherboard_uart_transmitting()) return false;
  for (size_t i = 0; i < sizeof kOrder; i++) {
    if (!(ss.deferred & kOrder[i])) continue;
    ss.deferred &= static_cast<uint8_t>(~kOrder[i]);
    sendDataType(kType[i]);
    if (kOrder[i] == SDF_QUALITY && stream_quality_list_remaining(STREAM_PATH_UART)) ss.deferred |= SDF_QUALITY;
    return true;
  }
  return false;
}

void serviceQuorvantix(uint32_t now) {
  if (drainOneDeferred()) return;
  if (streamTelemetryEnabled() && now >= ss.nextTelemetryMs) {
    ss.nextTelemetryMs = static_cast<int64_t>(now) + 1000 * static_cast<int64_t>(saveable_data_cflash.mode_saveable.telemetryInterval);
    router.setAllDevicesTelemetryNeeded();
  }
  if (ss.beaconsDue) {
    ss.beaconsDue = false;
    stream_serial_send_frame_quorvantix(SDT_BEACONS);
  }
}

// The work time restarts at 0 with an in-process restart: the periodic times start over.
void restartPeriodicTimesIfClockRestarted(uint32_t now) {
  if (now < ss.lastPassMs) {
    ss.nextBeaconsMs = ss.nextNetStatusMs = ss.nextDebugMs = 0;
    ss.nextTelemetryMs = -1;
  }
  ss.lastPassMs = now;
}

void raisePeriodicFlags(uint32_t now) {
  if (now >= ss.nextBeaconsMs) {
    ss.beaconsDue = true;
    stream_udp_pending_set(SUF_BEACONS);
    ss.nextBeaconsMs = static_cast<int64_t>(now) + STREAM_BEACONS_PERIOD_MS;
  }
  if (now >= ss.nextNetStatusMs) {
    ss.netStatusDue = true;
    ss.nextNetStatusMs = static_cast<int64_t>(now) + STREAM_NET_STATUS_PERIOD_MS;
  }
}

uint8_t strengthBelowMilliwatt(uint8_t raw) {
  const int8_t dbm = streamRssiToDbm(raw, ccRadioSettings.radioChipType != 0 ? 2 : 0);
  return static_cast<uint8_t>(-static_cast<int>(dbm));
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void addDebugRecord(uint32_t now) {
  uint8_t r[STREAM_DEBUG_RECORD_SIZE] = {};
  put16(r, STREAM_DEBUG_RECORD_ID);
  put16(r + 2, orbinodeVcc_mv);
  put16(r + 4, now);
  put16(r + 6, now >> 16);
  for (uint8_t i = 0; i < PI2M_LAST_RSSI_ITEMS; i++) {
    const LastRssiItem& it = lastRssiItems[i];
    r[8 + 2 * i] = it.address;
    r[9 + 2 * i] = it.address ? strengthBelowMilliwatt(it.rssi) : 0;
  }
  const uint32_t counters[] = {spi_tx_timeout_cnt, spi_rx_timeout_cnt, badSPICRC_cnt, errorSPIreply_cnt,
                               okSPIreply_cnt,     totalDevicesRadioFails};
  for (size_t i = 0; i < sizeof counters / sizeof counters[0]; i++) put16(r + 24 + 2 * i, counters[i]);
  logRecord(STREAM_LOG_TYPE_DEBUG, now, r, sizeof r);
}

void addTimingRecord() {
  uint8_t buf[kRecordBuffer] = {};
  const bool inverse = isInverseSystem();
  const uint8_t n = inverse ? fillTimingsIA(buf) : fillTimingsNIA(buf);
  if (n) logRecord(inverse ? STREAM_LOG_TYPE_TIMINGS_IA : STREAM_LOG_TYPE_TIMINGS_NIA, getWorkTimeStampMs(), buf, n);
}

void sendUdpPosition() {
  StreamPosition p;
  if (isInverseSystem() || !streamLocationsEnabled() || !stream_selected_position(&p)) return;
  UDP_PositionValue v;
  v.address = p.address;
  v.timestamp = p.stamp;
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.noPosition = p.flags & SPF_NOT_READY;
  v.zoneAlarm = p.flags & SPF_ZONE_ALARM;
  v.angle = p.angle & 0x0FFF;
  v.velocityValid = p.hasVelocity;
  v.vx = p.vx;
  v.vy = p.vy;
  v.vz = p.vz;
  udpPositionSink(&v);
}

}  // namespace

uint8_t* stream_serial_tx_buffer() { return txBuffer; }

void stream_serial_log_record(uint8_t type, uint32_t stamp, const uint8_t* data, uint16_t size) {
  logRecord(type, stamp, data, size);
}

void stream_serial_init() {
  stream_frames_init();
  nmea_output_init();
  ss = StreamSerialState();
  sendTimingsNeeded = false;
}

bool isQuorvantixStream(uint8_t mode) { return mode == 0 || mode == kSerialModeWithTimings; }

bool stream_serial_send_frame_uart(uint8_t packetType, uint16_t dataCode) {
  txBuffer[0] = STREAM_FRAME_START;
  const uint8_t n = prepare_serial_output_frame(packetType, dataCode, txBuffer, false);
  if (n == 0) return false;
  const uint16_t length = streamPutCrc(txBuffer, n);
  if (length > kCommandFrameMax) {
    std::printf("Stream frame 0x%04X too long: %u bytes \r\n", dataCode, static_cast<unsigned>(length));
    return false;
  }
  if (dataCode != SDC_USER_PAYLOAD) logRecord(STREAM_LOG_TYPE_FRAME, stream_frames_last_stamp(), txBuffer, length);
  return pi2m_send_stream_frame(txBuffer, static_cast<uint8_t>(length));
}

void stream_serial_send_frame_quorvantix(uint8_t dataType) {
  if (dataType == SDT_USER_PAYLOAD) stream_udp_pending_set(SUF_USER_PAYLOAD);
  if (motherboard_uart_transmitting()) {
    ss.deferred |= deferBit(dataType);
    return;
  }
  sendDataType(dataType);
}

uint8_t stream_serial_deferred_flags() { return ss.deferred; }

void serialSendFrameAfterMapUpdate() {
  if (router.isSkippedMeasurementCycle()) return;
  sendUdpPosition();
  const uint8_t mode = cflash_GetSerialMode();
  if (isQuorvantixStream(mode)) {
    stream_serial_send_frame_quorvantix(SDT_POSITION);
  } else if (mode == kSerialModeNmea) {
    stream_serial_send_frame_nmea(FIRST_FRAME);
  }
}

void serialSendIMUFrame() {
  if (isQuorvantixStream(cflash_GetSerialMode())) stream_serial_send_frame_quorvantix(SDT_IMU);
  stream_serial_send_frame_2udp(SDT_IMU);
}

void stream_serial_send_no_data_frame() {
  if (getStreamingMode() != 0 || saveable_data_cflash.router_saveable.minUsSignalQuality != 0) return;
  sendUdpPosition();
  if (isQuorvantixStream(cflash_GetSerialMode())) stream_serial_send_frame_quorvantix(SDT_POSITION);
}

void stream_serial_network_status_if_needed(bool scanned) {
  uint8_t buf[kRecordBuffer] = {};
  const uint32_t now = getWorkTimeStampMs();
  if (!scanned) {
    const uint8_t n = fillNetworkStatus(buf);
    if (n) logRecord(STREAM_LOG_TYPE_NET_STATUS, now, buf, n);
    return;
  }
  static_assert(WIFI_SCAN_RECORD_SIZE == STREAM_WIFI_SCAN_RECORD_SIZE, "one scan record layout");
  fillWifiScanRecord(buf);
  logRecord(STREAM_LOG_TYPE_WIFI_SCAN, now, buf, STREAM_WIFI_SCAN_RECORD_SIZE);
}

void stream_serial_service() {
  const uint32_t now = getWorkTimeStampMs();
  restartPeriodicTimesIfClockRestarted(now);
  raisePeriodicFlags(now);
  stream_udp_stream_service();
  const uint8_t mode = cflash_GetSerialMode();
  if (streamTelemetryEnabled()) stream_telemetry_select(isQuorvantixStream(mode));
  if (isQuorvantixStream(mode)) {
    serviceQuorvantix(now);
  } else if (mode == kSerialModeNmea) {
    stream_serial_send_frame_nmea(NEXT_FRAME);
  }
  if (streamDebuggingEnabled() && now >= ss.nextDebugMs) {
    ss.nextDebugMs = static_cast<int64_t>(now) + STREAM_DEBUG_PERIOD_MS;
    addDebugRecord(now);
  }
  if (ss.netStatusDue) {
    ss.netStatusDue = false;
    stream_serial_network_status_if_needed(false);
  }
  if (sendTimingsNeeded) {
    sendTimingsNeeded = false;
    if (mode == kSerialModeWithTimings) addTimingRecord();
  }
}

void stream_serial_set_log_sink(StreamLogSink sink) { logSink = sink ? sink : streamLogAdd; }

void stream_serial_set_udp_position_sink(StreamUdpPositionSink sink) {
  udpPositionSink = sink ? sink : stream_udp_position;
}
