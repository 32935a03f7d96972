#include "protocols/api_udp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/seams/qx_udp.h"
#include "protocols/udp_api_codec.h"

namespace {

constexpr size_t kBufferSize = 1024;
constexpr uint32_t kReceiveTimeoutUs = 1000;
// Senders refused by the allow list that were reported once.
constexpr size_t kReportedMax = 64;
// Requests whose first reply went out: any further reply to them carries index 0.
constexpr size_t kAnsweredMax = 8;

struct UdpReply {
  uint32_t address = 0;
  uint16_t port = 0;
  uint16_t size = 0;
  uint8_t bytes[UDP_API_REPLY_MAX] = {};
};

// The record shared by the main loop and the thread (lock_ guards all but the atomics).
struct tudp_api_data {
  uint8_t input[kBufferSize] = {};
  uint32_t request_index = 0;
  uint16_t request_size = 0;
  bool request_ready = false;
  uint32_t src_address = 0;
  uint16_t src_port = 0;
  UdpReply replies[UDP_API_REPLY_QUEUE];
  uint8_t replyHead = 0;
  uint8_t replyCount = 0;  // send_needed while above 0
  std::mutex lock_;
  std::atomic<uint8_t> noRqCnt{0};
  std::atomic<bool> terminateNeeded{false};
};

// The socket and what the thread needs to read a datagram; socketLock guards them.
struct ApiSocket {
  std::mutex socketLock;
  int fd = PLATFORM_UDP_NONE;
  StreamOptions access;
  std::vector<uint32_t> reported;  // thread only
};

tudp_api_data api;
ApiSocket sock;
std::thread worker;
bool firstOpening = true;
// Main thread only.
uint32_t nextSerial = 0;
uint32_t answered[kAnsweredMax] = {};
size_t answeredNext = 0;
uint8_t tenths = 0;

void reportRefusedOnce(uint32_t address) {
  if (std::find(sock.reported.begin(), sock.reported.end(), address) != sock.reported.end()) return;
  if (sock.reported.size() >= kReportedMax) return;
  sock.reported.push_back(address);
  std::printf("UDP API: request from %s ignored \r\n", platform_udp_address_text(address).c_str());
}

// A received datagram: a request to serve replaces any waiting one.
void acceptDatagram(const uint8_t* d, size_t n, uint32_t address, uint16_t port) {
  UdpApiRequest rq;
  if (!udpApiDecodeRequest(d, n, &rq)) return;
  std::lock_guard<std::mutex> g(api.lock_);
  api.noRqCnt = 0;
  api.src_address = address;
  api.src_port = port;
  api.request_index = rq.index;
  api.request_size = rq.size;
  std::memcpy(api.input, rq.frame, rq.size);
  api.request_ready = true;
}

void receiveOne() {
  uint8_t d[UDP_API_RECEIVE_MAX];
  uint32_t address = 0;
  uint16_t port = 0;
  int n;
  bool allowed;
  {
    std::lock_guard<std::mutex> g(sock.socketLock);
    n = platform_udp_receive(sock.fd, d, sizeof d, kReceiveTimeoutUs, &address, &port);
    allowed = n >= 0 && sock.access.senderAllowed(address);
    if (n >= 0 && !allowed) reportRefusedOnce(address);
  }
  if (allowed) acceptDatagram(d, static_cast<size_t>(n), address, port);
}

void sendQueued() {
  UdpReply out[UDP_API_REPLY_QUEUE];
  uint8_t count = 0;
  {
    std::lock_guard<std::mutex> g(api.lock_);
    for (; count < api.replyCount; count++) out[count] = api.replies[(api.replyHead + count) % UDP_API_REPLY_QUEUE];
    api.replyHead = 0;
    api.replyCount = 0;
  }
  std::lock_guard<std::mutex> g(sock.socketLock);
  for (uint8_t i = 0; i < count; i++) platform_udp_send(sock.fd, out[i].address, out[i].port, out[i].bytes, out[i].size);
}

void threadMain() {
  while (!api.terminateNeeded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(api_udp_sleep_ms(api.noRqCnt)));
    api_udp_thread_step();
  }
  sendQueued();  // replies of the last requests still go out before the program ends
}

// The request index the next reply to peer carries: its own the first time, then 0.
uint32_t indexOnce(const HostPeer& peer) {
  for (uint32_t s : answered)
    if (s == peer.serial) return 0;
  answered[answeredNext] = peer.serial;
  answeredNext = (answeredNext + 1) % kAnsweredMax;
  return peer.requestIndex;
}

void queueReply(uint8_t sender, const uint8_t* answer, uint8_t m, const HostPeer& peer) {
  if (peer.port == 0) return;  // not a request that came over UDP
  UdpReply r;
  r.address = peer.ipv4;
  r.port = peer.port;
  r.size = static_cast<uint16_t>(udpApiBuildReply(indexOnce(peer), sender, answer, m, r.bytes, sizeof r.bytes));
  bool full;
  {
    std::lock_guard<std::mutex> g(api.lock_);
    full = api.replyCount >= UDP_API_REPLY_QUEUE;
    if (!full) api.replies[(api.replyHead + api.replyCount++) % UDP_API_REPLY_QUEUE] = r;
  }
  if (full) std::printf("UDP API reply queue full \r\n");
}

}  // namespace

bool udp_api_init_main(int port, const StreamOptions& opts) {
  std::lock_guard<std::mutex> g(sock.socketLock);
  platform_udp_close(sock.fd);
  sock.access = opts;
  sock.fd = platform_udp_open();
  if (sock.fd == PLATFORM_UDP_NONE) {
    std::printf("UDP API: socket() failed\r\n");
    return false;
  }
  if (!platform_udp_bind(sock.fd, opts.apiBindIp, static_cast<uint16_t>(port))) {
    std::printf("UDP API: bind() failed\r\n");
    platform_udp_close(sock.fd);
    return false;
  }
  std::printf("UDP API opened: port= %d \n", port);
  return true;
}

uint32_t api_udp_sleep_ms(uint8_t idleSeconds) {
  const uint32_t n = idleSeconds <= 2 ? 0 : std::min<uint32_t>(idleSeconds, 20);
  return n * 10 + 1;
}

void init_udp_api_port(int port, const StreamOptions& opts) {
  if (!udp_api_init_main(port, opts) || !firstOpening) return;
  firstOpening = false;
  api.terminateNeeded = false;
  std::printf("UDP API thread starting\r\n");
  worker = std::thread(threadMain);
  // Whatever path ends the process (a host write, a network restart, SIGTERM), the
  // thread is stopped first: one still running when the statics go aborts the process
  // and loses its exit status.
  static const bool stopAtExit = std::atexit(api_udp_stop) == 0;
  (void)stopAtExit;
}

void api_udp_thread_step() {
  receiveOne();
  sendQueued();
}

void api_udp_service() {
  static uint8_t rx[kBufferSize];
  HostPeer peer;
  uint16_t size;
  {
    std::lock_guard<std::mutex> g(api.lock_);
    if (!api.request_ready) return;
    api.request_ready = false;
    size = std::min<uint16_t>(api.request_size, kBufferSize - 1);
    std::memcpy(rx, api.input, size);
    peer.ipv4 = api.src_address;
    peer.port = api.src_port;
    peer.requestIndex = api.request_index;
    peer.serial = ++nextSerial;
  }
  process_modbus_request(MBRQ_UDP, rx, static_cast<uint8_t>(size), peer);
}

void api_udp_modem_reply(const uint8_t* answer, uint8_t m, const HostPeer& peer) {
  queueReply(UDP_API_SENDER_MODEM, answer, m, peer);
}

void api_udp_device_reply(uint8_t sender, const uint8_t* answer, uint16_t m, const HostPeer& peer) {
  if (m > 0xFF) {
    std::printf("Device %d reply of %d bytes too long for UDP \r\n", sender, m);
    return;
  }
  std::printf("Send device %d reply via UDP  %d bytes \r\n", sender, m);
  for (uint16_t i = 0; i < m; i++) std::printf("  %d ", answer[i]);
  std::printf("\r");
  queueReply(sender, answer, static_cast<uint8_t>(m), peer);
}

void api_udp_passed_100ms() {
  if (++tenths < 10) return;
  tenths = 0;
  std::lock_guard<std::mutex> g(api.lock_);
  if (api.noRqCnt < UDP_API_IDLE_MAX) api.noRqCnt++;
}

void api_udp_preinit() {
  std::lock_guard<std::mutex> g(api.lock_);
  api.request_ready = false;
  api.replyHead = 0;
  api.replyCount = 0;
  api.noRqCnt = 0;
}

void api_udp_stop() {
  if (worker.joinable()) {
    api.terminateNeeded = true;
    worker.join();
  }
  firstOpening = true;
  std::lock_guard<std::mutex> g(sock.socketLock);
  platform_udp_close(sock.fd);
  sock.reported.clear();
}

void api_udp_flush_replies() { sendQueued(); }

bool api_udp_thread_running() { return worker.joinable(); }

uint16_t api_udp_local_port() {
  std::lock_guard<std::mutex> g(sock.socketLock);
  return sock.fd == PLATFORM_UDP_NONE ? 0 : platform_udp_local_port(sock.fd);
}

uint8_t api_udp_idle_seconds() { return api.noRqCnt; }

size_t api_udp_replies_queued() {
  std::lock_guard<std::mutex> g(api.lock_);
  return api.replyCount;
}
