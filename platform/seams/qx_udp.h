// The UDP sockets of the modem: one datagram socket per use, addresses and ports in
// network byte order for addresses and host order for ports. Thin over the system's
// sockets, so the modules above never include socket headers and tests run them on
// loopback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int PLATFORM_UDP_NONE = -1;

// A new datagram socket, or PLATFORM_UDP_NONE.
int platform_udp_open();
// Binds to address (0: every local address) and port; false on failure.
bool platform_udp_bind(int fd, uint32_t address, uint16_t port);
// The port the socket is bound to, 0 when unknown.
uint16_t platform_udp_local_port(int fd);
// Waits at most timeoutUs for one datagram and reads at most cap bytes of it; returns
// the bytes read (the rest of a longer datagram is lost) or -1 when none came.
int platform_udp_receive(int fd, uint8_t* buf, size_t cap, uint32_t timeoutUs, uint32_t* fromAddress,
                         uint16_t* fromPort);
// Sends one datagram; false when it did not go out whole.
bool platform_udp_send(int fd, uint32_t address, uint16_t port, const uint8_t* data, size_t size);
void platform_udp_close(int& fd);
// Dotted text of an address in network byte order.
std::string platform_udp_address_text(uint32_t address);
