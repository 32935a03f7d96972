// The UDP API: host requests as datagrams on one port, served by the host request
// protocol on the main thread, and their replies. A thread of its own receives and
// sends; it shares one record with the main loop under one mutex, and each critical
// section is a copy, never a protocol step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocols/mb_slave.h"
#include "protocols/stream_options.h"

// Replies waiting for the thread to send them.
constexpr size_t UDP_API_REPLY_QUEUE = 8;
constexpr uint8_t UDP_API_IDLE_MAX = 200;

// Opens (or re-opens) the API socket on port with the access keys of opts; the first
// opening starts the thread, later ones only replace the socket.
void init_udp_api_port(int port, const StreamOptions& opts);
// The socket part of an opening: false (and no socket) when it failed.
bool udp_api_init_main(int port, const StreamOptions& opts);

// Every main-loop pass: serves the waiting request, if any.
void api_udp_service();
// The modem's own answer to a request that came from peer (sender byte 255).
void api_udp_modem_reply(const uint8_t* answer, uint8_t m, const HostPeer& peer);
// A device's answer to a request of peer that was forwarded to it, relayed with the
// device's address as sender; answers over 255 bytes are refused with a line.
void api_udp_device_reply(uint8_t sender, const uint8_t* answer, uint16_t m, const HostPeer& peer);
// 100-ms tick: every tenth raises the idle-seconds count.
void api_udp_passed_100ms();
// Start-up, before the thread exists: no request, no reply, not idle.
void api_udp_preinit();
// End of the main loop: the thread sends what is queued and ends; the next opening is
// a first one again.
void api_udp_stop();
// Sends the queued replies now, from the calling thread: before an exit or a reboot
// that does not pass the end of the main loop, so the host still gets its answer.
void api_udp_flush_replies();

// ---- what tests and the benchmark look at ----
bool api_udp_thread_running();
// Port of the open API socket, 0 when none.
uint16_t api_udp_local_port();
uint8_t api_udp_idle_seconds();
size_t api_udp_replies_queued();
// One round of the thread's work without its sleep: receive (waiting at most 1 ms) and
// send what is queued. For tests that run no thread.
void api_udp_thread_step();
// The thread's sleep before its next round, in ms, for an idle count.
uint32_t api_udp_sleep_ms(uint8_t idleSeconds);
