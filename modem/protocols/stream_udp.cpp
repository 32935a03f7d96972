#include "protocols/stream_udp.h"

#include <cstdio>

#include "platform/seams/qx_udp.h"
#include "protocols/api_udp.h"
#include "protocols/stream_frames.h"
#include "protocols/stream_serial.h"
#include "protocols/udp_api_codec.h"
#include "router/time_sync.h"
#include "soft_functions/cflash.h"

namespace {

struct StreamUdpState {
  StreamOptions opts;
  int fd = PLATFORM_UDP_NONE;
  bool open = false;
  uint32_t destination = 0;  // network byte order
  bool restartDue = false;
};

StreamUdpState su;

// Packet type and data code of the UDP copy of a data type; false for other types.
bool copyKind(uint8_t dataType, uint8_t* packetType, uint16_t* dataCode) {
  const uint16_t global = isGlobalStreamingTimestamp() ? SDC_GLOBAL_TIME_BIT : 0;
  *packetType = STREAM_PACKET_DATA;
  switch (dataType) {
    case SDT_IMU: *dataCode = static_cast<uint16_t>((IMUDataForStream.isRaw ? SDC_IMU_RAW : SDC_IMU_FUSED) | global); break;
    case SDT_QUALITY: *dataCode = SDC_QUALITY; break;
    case SDT_RAW_DISTANCES: *dataCode = static_cast<uint16_t>(SDC_RAW_DISTANCES | global); break;
    case SDT_TELEMETRY: *dataCode = SDC_TELEMETRY; break;
    case SDT_USER_PAYLOAD:
      *packetType = STREAM_PACKET_USER_PAYLOAD;
      *dataCode = SDC_USER_PAYLOAD;
      break;
    default: return false;
  }
  return true;
}

// Byte 0 of a copy: the device the payload came from, or 0xFF for frames of many.
uint8_t copyAddress(uint8_t dataType) {
  switch (dataType) {
    case SDT_IMU:
    case SDT_TELEMETRY:
    case SDT_USER_PAYLOAD: return stream_frames_last_device_address();
    default: return STREAM_FRAME_START;
  }
}

}  // namespace

const StreamOptions& stream_udp_options() { return su.opts; }
bool stream_udp_is_open() { return su.open; }

void stream_udp_reset() {
  platform_udp_close(su.fd);
  su = StreamUdpState();
}

void stream_udp_init_main() {
  su.open = false;
  platform_udp_close(su.fd);
  su.fd = platform_udp_open();
  if (su.fd == PLATFORM_UDP_NONE) {
    std::printf("socket() failed\r\n");
    return;
  }
  if (!streamOptionsParseIpv4(su.opts.destinationIp, &su.destination))
    streamOptionsParseIpv4(STREAM_DEFAULT_DESTINATION_IP, &su.destination);
  std::printf("UDP opened: address= %s   port= %d \n", su.opts.destinationIp.c_str(), su.opts.destinationPort);
  su.open = true;
}

void stream_udp_init() {
  readStreamOptions(su.opts);
  stream_udp_init_main();
  if (su.opts.apiEnabled()) init_udp_api_port(su.opts.apiPort, su.opts);
}

bool stream_udp_frame(const uint8_t* buf, size_t size) {
  if (!su.open) return false;
  return platform_udp_send(su.fd, su.destination, static_cast<uint16_t>(su.opts.destinationPort), buf, size);
}

bool stream_udp_data(uint8_t address, uint16_t dataCode, const uint8_t* data, uint8_t size) {
  uint8_t d[STREAM_UDP_DATAGRAM_MAX];
  const size_t n = streamUdpBuildDatagram(address, STREAM_PACKET_DATA, dataCode, data, size, d, sizeof d);
  return n && stream_udp_frame(d, n);
}

void stream_udp_position(const UDP_PositionValue* pos) {
  if (!pos || !su.open) return;
  const bool global = isGlobalStreamingTimestamp();
  StreamPosition p;
  p.stamp = pos->timestamp;
  p.globalStamp = global ? getSystemTimeGlobal(pos->timestamp) : 0;
  p.x = pos->x;
  p.y = pos->y;
  p.z = pos->z;
  p.flags = static_cast<uint8_t>(SPF_ALWAYS | (pos->noPosition ? SPF_NOT_READY : 0) | (pos->zoneAlarm ? SPF_ZONE_ALARM : 0));
  p.address = pos->address;
  p.angle = static_cast<uint16_t>(pos->angle & 0x0FFF);
  p.age = 0;
  p.hasVelocity = pos->velocityValid;
  p.vx = pos->vx;
  p.vy = pos->vy;
  p.vz = pos->vz;
  const uint16_t code = global ? SDC_POSITION_GLOBAL : SDC_POSITION_MM;
  uint8_t payload[STREAM_PAYLOAD_MAX];
  stream_udp_data(pos->address, code, payload, streamPositionPayload(p, code, payload));
}

void stream_udp_positions_stationary() {
  if (!su.open || !streamLocationsEnabled()) return;
  uint8_t payload[STREAM_UDP_BEACONS_PAYLOAD_MAX];
  stream_udp_data(STREAM_FRAME_START, SDC_BEACONS_MM, payload, stream_udp_beacons_payload(payload));
}

void stream_serial_send_frame_2udp(uint8_t dataType) {
  uint8_t packetType = 0;
  uint16_t dataCode = 0;
  if (!su.open || !copyKind(dataType, &packetType, &dataCode)) return;
  uint8_t d[STREAM_UDP_DATAGRAM_MAX];
  const uint8_t n = prepare_serial_output_frame(packetType, dataCode, d, true);
  if (n == 0) return;
  d[0] = copyAddress(dataType);
  stream_udp_frame(d, STREAM_UDP_HEADER_SIZE + n);
}

void stream_udp_stream_service() {
  if (!su.open) return;
  if (stream_udp_pending_take(SUF_BEACONS)) stream_udp_positions_stationary();
  if (stream_udp_pending_take(SUF_RAW_DISTANCES)) stream_serial_send_frame_2udp(SDT_RAW_DISTANCES);
  if (stream_udp_pending_take(SUF_QUALITY)) {
    stream_serial_send_frame_2udp(SDT_QUALITY);
    if (stream_quality_list_remaining(STREAM_PATH_UDP)) stream_udp_pending_set(SUF_QUALITY);
  }
  stream_udp_pending_take(SUF_TELEMETRY);
  if (stream_telemetry_due(STREAM_PATH_UDP)) stream_serial_send_frame_2udp(SDT_TELEMETRY);
  // The newest user-payload block goes out once whatever the serial mode.
  stream_udp_pending_take(SUF_USER_PAYLOAD);
  stream_serial_send_frame_2udp(SDT_USER_PAYLOAD);
}

void stream_udp_note_restart(bool networkUp) { su.restartDue = networkUp; }

bool stream_udp_take_restart_due() {
  const bool due = su.restartDue;
  su.restartDue = false;
  return due;
}
