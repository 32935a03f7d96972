// The stream options: where the UDP stream copies go and whether the UDP API listens,
// and on which address and for which senders. Parsed from the text of the options file
// by pure functions; each refused line gives one console line and keeps the value in
// force.
//
// Lines are "key=value": the key is the text before the first "=", compared exactly;
// the value is the rest up to CR or LF. Lines without "=" and unknown keys are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The compiled-in destination of the stream copies: a private LAN address.
constexpr const char* STREAM_DEFAULT_DESTINATION_IP = "192.168.1.200";
constexpr int STREAM_DEFAULT_DESTINATION_PORT = 49300;
constexpr int UDP_API_PORT_NONE = -1;
constexpr size_t STREAM_OPTIONS_LINE_MAX = 300;
constexpr size_t UDP_API_ALLOW_MAX = 16;

struct StreamOptions {
  std::string destinationIp = STREAM_DEFAULT_DESTINATION_IP;  // dotted IPv4
  int destinationPort = STREAM_DEFAULT_DESTINATION_PORT;
  int apiPort = UDP_API_PORT_NONE;  // negative: no UDP API
  uint32_t apiBindIp = 0;           // network byte order; 0 = every local address
  // Senders the API serves (network byte order); empty = every sender.
  std::vector<uint32_t> apiAllowIps;

  bool apiEnabled() const { return apiPort >= 0; }
  bool senderAllowed(uint32_t address) const;
};

enum class StreamOptionResult : uint8_t {
  applied,
  ignored,   // no "=" or an unknown key
  refused,   // a known key with a bad value: the value in force is kept
  tooLong,   // a line over STREAM_OPTIONS_LINE_MAX characters, ignored whole
};

// Applies one line (without its line end) to opts. On refusal opts is unchanged and
// *complaint (when given) holds the console line.
StreamOptionResult parseStreamOptionsLine(const std::string& line, StreamOptions& opts, std::string* complaint);
// The lines of a file's text, each without its LF or CR LF.
std::vector<std::string> streamOptionsLines(const std::string& text);
// Applies every line of a file's text; returns the console lines of refused ones.
std::vector<std::string> parseStreamOptions(const std::string& text, StreamOptions& opts);

// Reads "/boot/stream_options", or when that cannot be opened "./stream_options",
// into opts with its console lines; false (opts as they were) when neither exists.
bool readStreamOptions(StreamOptions& opts);

// Parses dotted IPv4 text (inet_pton) into network byte order.
bool streamOptionsParseIpv4(const std::string& text, uint32_t* address);
