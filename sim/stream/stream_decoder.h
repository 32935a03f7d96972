// Decoder of the modem's stream frames for tests and the stream dump tool: splits a
// byte stream (a file, standard input) into frames, checks each CRC, and writes one
// text line per frame with its fields, or a line for a bad CRC, a torn frame or bytes
// that belong to no frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

using StreamBytes = std::vector<uint8_t>;

struct StreamFrame {
  uint8_t first = 0;
  uint8_t packetType = 0;
  uint16_t code = 0;
  StreamBytes payload;
};

enum class StreamItemKind {
  Frame,   // a whole frame with a good CRC
  BadCrc,  // a whole frame whose CRC does not match
  Torn,    // a frame cut short (or a command-14 capture with bytes after its frame)
  Junk,    // bytes before the next frame start
};

struct StreamItem {
  StreamItemKind kind = StreamItemKind::Junk;
  StreamFrame frame;  // header and payload as read (Frame and BadCrc)
  StreamBytes raw;    // every byte the item covers
};

// Smallest and largest whole frame (payload size 0 and 255).
constexpr size_t STREAM_DECODER_MIN_FRAME = 7;
constexpr size_t STREAM_DECODER_MAX_FRAME = 262;

// Decodes one frame given whole (header, payload, CRC): Frame, BadCrc or Torn.
StreamItem decodeStreamFrame(const uint8_t* data, size_t n);

// Splits a byte stream that arrives in pieces.
class StreamSplitter {
 public:
  void feed(const uint8_t* data, size_t n);
  // The next complete item; false while more bytes are needed.
  bool next(StreamItem* out);
  // At the end of the input: the bytes left over as a torn frame; false when none.
  bool finish(StreamItem* out);

 private:
  StreamBytes buf_;
};

// One text line, without a line end, for a frame's fields.
std::string describeStreamFrame(const StreamFrame& f);
// One text line for any item.
std::string describeStreamItem(const StreamItem& item);

}  // namespace qxsim
