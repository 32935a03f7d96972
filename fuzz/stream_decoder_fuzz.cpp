// The stream decoder against any bytes: every input byte lands in exactly one item, in
// order, whatever pieces the input arrives in; a frame item is a whole frame whose CRC
// checks and decodes alone to the same fields; every line is one bounded line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/stream/stream_control.h"
#include "sim/stream/stream_decoder.h"
#include "utils/gen_utils.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkLine(const std::string& line) {
  require(!line.empty() && line.size() < 2048);
  require(line.find('\n') == std::string::npos);
}

void checkItem(const qxsim::StreamItem& it) {
  checkLine(qxsim::describeStreamItem(it));
  if (it.kind != qxsim::StreamItemKind::Frame) return;
  require(it.raw.size() == it.frame.payload.size() + qxsim::STREAM_DECODER_MIN_FRAME);
  require(calc_crc16(it.raw.data(), static_cast<uint16_t>(it.raw.size())) == 0);
  const qxsim::StreamItem again = qxsim::decodeStreamFrame(it.raw.data(), it.raw.size());
  require(again.kind == qxsim::StreamItemKind::Frame && again.frame.code == it.frame.code &&
          again.frame.payload == it.frame.payload);
}

std::vector<qxsim::StreamItem> split(const uint8_t* data, size_t size, size_t piece) {
  qxsim::StreamSplitter s;
  std::vector<qxsim::StreamItem> items;
  qxsim::StreamItem it;
  for (size_t at = 0; at < size; at += piece) {
    s.feed(data + at, size - at < piece ? size - at : piece);
    while (s.next(&it)) items.push_back(it);
  }
  if (s.finish(&it)) items.push_back(it);
  require(!s.finish(&it));
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  const std::vector<qxsim::StreamItem> whole = split(data, size, size);
  const std::vector<qxsim::StreamItem> pieces = split(data, size, piece);
  std::vector<uint8_t> joined;
  for (const qxsim::StreamItem& it : whole) {
    require(!it.raw.empty());
    checkItem(it);
    joined.insert(joined.end(), it.raw.begin(), it.raw.end());
  }
  require(joined == std::vector<uint8_t>(data, data + size));
  require(pieces.size() == whole.size());
  for (size_t i = 0; i < whole.size(); i++) require(pieces[i].kind == whole[i].kind && pieces[i].raw == whole[i].raw);
  const qxsim::StreamItem capture = qxsim::decodeStreamCapture(std::vector<uint8_t>(data, data + size));
  checkItem(capture);
  require(capture.kind != qxsim::StreamItemKind::Junk);
  return 0;
}
