/*
 * Answers radio requests in place of one device: pages are read and written, list and firmware
 * broadcasts are heard, and some functions get a confirmation. respond() picks the handler by
 * function, code and destination, then passes a non-empty answer through withFault(), so an
 * injected fault alters the reply but not what the request did. Resets, sleep and new addresses
 * are only noted in a SimDeviceChange; they take effect when apply() is called with it. Until then
 * answers go out under the old address.
 */
#include "sim/radio/sim_radio_device.h"

#include <cstring>

namespace qxsim {
namespace {

constexpr uint8_t kRead = 3, kWrite = 16, kTinyWake = 101;
constexpr uint8_t kOwlPos = 95, kSubmapSettings = 96, kZones = 97, kSchedule = 115, kInternal = 117;
constexpr uint8_t kErrNoRegister = 2, kErrRefused = 3;
constexpr uint16_t kFileBase = 0xF000, kSelfOscillHigh = 0x23;
constexpr uint16_t kDevicesList = 0x3100, kSleepingList = 0x3101;
constexpr size_t kAddressMaskSize = 32;

// Data bytes of a read answer: the total sizes the modem accepts less the address,
// function, count and two CRC bytes.
struct PageSize {
  uint16_t code;
  uint8_t size;
  uint8_t longSize;  // with read parameter 2 = 1
};
constexpr PageSize kPages[] = {
    {0x0001, 36, 36}, {0x0002, 32, 32}, {0x0102, 48, 48}, {0x0301, 32, 46}, {0x0801, 48, 48},
    {0x0806, 8, 8},   {0x1000, 16, 16}, {0x1201, 8, 16},  {0x1202, 16, 16}, {0x1203, 34, 34},
    {0x1320, 40, 40}, {0x5002, 28, 28}, {0xFE00, 8, 8},   {0xFE01, 20, 20},
};
constexpr uint8_t kSelfOscillPart = 32;

const PageSize* pageSize(uint16_t code) {
  for (const PageSize& p : kPages)
    if (p.code == code) return &p;
  return nullptr;
}

// Cuts the old two CRC bytes and frames the rest again, so an altered answer still carries a
// matching CRC. The frame needs at least four bytes.
Bytes resend(Bytes frame) {
  frame.resize(frame.size() - 2);
  return simAnswerFrame(frame[0], frame[1], Bytes(frame.begin() + 2, frame.end()));
}

}  // namespace

SimRadioDevice::SimRadioDevice(const SimDeviceIdentity& identity) : id(identity) {}

Bytes SimRadioDevice::versions(bool withCpuId) const {
  // The record with identity is the device's 32-byte page; byte 4 is its fixed mark.
  Bytes d(withCpuId ? 32 : 8, 0);
  d[4] = 134;
  d[0] = id.minor;
  d[1] = id.major;
  d[2] = id.minor2;
  d[3] = id.options;
  d[5] = id.hardwareType;
  d[6] = id.usecase;
  if (withCpuId) std::memcpy(&d[8], id.cpuId, 12);
  return d;
}

bool SimRadioDevice::readPage(uint16_t code, uint8_t p2, Bytes* data) const {
  // Tested before the file range: both codes lie above kFileBase and would otherwise be read as
  // text lines.
  if (code == 0xFE00 || code == 0xFE01) {
    *data = versions(code == 0xFE01);
    return true;
  }
  auto stored = pages_.find(code);
  if ((code >> 8) == kSelfOscillHigh) {
    *data = stored != pages_.end() ? stored->second : Bytes(kSelfOscillPart, 0);
    return true;
  }
  if (code >= kFileBase) {  // a line of a text file: as written, empty when none was
    *data = stored != pages_.end() ? stored->second : Bytes();
    return true;
  }
  const PageSize* ps = pageSize(code);
  if (!ps) return false;
  *data = stored != pages_.end() ? stored->second : Bytes();
  // Pads a short stored page with zeros and cuts a long one. Code 0x0301 gives 46 bytes when p2 is
  // 1, otherwise 32.
  data->resize(p2 == 1 ? ps->longSize : ps->size, 0);
  return true;
}

Bytes SimRadioDevice::applyWrite(const SimRadioRequest& rq, SimDeviceChange* change) {
  // Checked before the switch, so a refused write leaves both the pages and the change untouched.
  if (!simGuardMatches(rq.code, rq.data)) return simErrorAnswer(id.address, kWrite, kErrRefused);
  switch (rq.code) {
    case 0x0101: {
      const SimRadioOptionChange c = simReadRadioOptions(rq.data);
      // 0 reaches every device and 255 is the modem itself: no device may take them.
      if (c.newAddress == 0 || c.newAddress == 255) return simErrorAnswer(id.address, kWrite, kErrRefused);
      change->newAddress = c.newAddress;
      change->channel = c.channel;
      break;
    }
    case 0xB000: change->reset = true; break;
    // Sleep needs a fifth data byte of 0 or 1; with anything else the write is still acknowledged
    // but the device stays as it is.
    case 0xB006: change->sleep = rq.data.size() > 4 && rq.data[4] <= 1; break;
    default: setPage(rq.code, rq.data); break;
  }
  return simWriteAnswer(id.address, rq);
}

Bytes SimRadioDevice::confirmation(const SimRadioRequest& rq) {
  switch (rq.function) {
    case kOwlPos:
    case kSubmapSettings:
    case kZones:
    case kSchedule: return simAnswerFrame(id.address, rq.function, {confirmStatus});
    case kInternal: {
      SimUltomapChunk c;
      if (!simDecodeUltomapChunk(rq, &c)) return {};
      const Bytes confirm = ultoMap.take(c, confirmStatus);
      return confirm.empty() ? confirm : simAnswerFrame(id.address, kInternal, confirm);
    }
    default: return {};
  }
}

Bytes SimRadioDevice::respond(const SimRadioRequest& rq, SimDeviceChange* change) {
  *change = SimDeviceChange{};
  // Destination 0 is a broadcast.
  const bool single = rq.destination != 0;
  Bytes answer;
  if (rq.function == kRead && single) {
    Bytes data;
    answer = readPage(rq.code, rq.p2, &data) ? simReadAnswer(id.address, data)
                                              : simErrorAnswer(id.address, kRead, kErrNoRegister);
  } else if (rq.function == kWrite && rq.code == kDevicesList && !single) {
    hearDevicesList(rq);
  } else if (rq.function == kWrite && rq.code != kDevicesList && rq.code != kSleepingList) {
    answer = applyWrite(rq, change);
    // Only the answer is dropped; the change stays filled in for apply().
    if (!single) answer.clear();  // a broadcast write is not acknowledged
  } else if (rq.function == kSimFwPacketFunction || rq.function == kSimFwStatusFunction) {
    answer = firmware(rq, single);
  } else if (single) {
    // A list write sent to a single device also ends up here and gets no answer, as confirmation()
    // has no case for writes.
    answer = confirmation(rq);
  }
  return answer.empty() ? answer : withFault(answer, rq.function);
}

Bytes SimRadioDevice::firmware(const SimRadioRequest& rq, bool single) {
  SimFwPacket p;
  if (rq.function == kSimFwPacketFunction) {
    // Packets count only as broadcasts and are never answered; the block mask is given only to a
    // device asked by its own address.
    if (!single && simDecodeFwPacket(rq.fields, &p)) fw.hear(p, id.hardwareType, id.usecase, id.options);
    return {};
  }
  if (!single) return {};
  fw.statusAsked();
  return simFwStatusAnswer(id.address, fw.blockMask());
}

Bytes SimRadioDevice::withFault(Bytes a, uint8_t function) const {
  switch (fault) {
    case SimAnswerFault::Silent: return {};
    case SimAnswerFault::ErrorBit: return simErrorAnswer(id.address, function, kErrRefused);
    case SimAnswerFault::WrongSender:
      a[0] = fakeSender;
      return resend(a);
    case SimAnswerFault::WrongSize: {
      // The size changes without the CRC. With sizeDelta -3, an 8-byte frame shrinks to 6, then 3,
      // gets two filler bytes that resend() cuts again, and leaves with 5. The floor of 2 keeps
      // sender and function.
      a.resize(a.size() - 2);
      const int n = static_cast<int>(a.size()) + sizeDelta;
      a.resize(n < 2 ? 2 : static_cast<size_t>(n), 0);
      a.resize(a.size() + 2);
      return resend(a);
    }
    default: return a;
  }
}

bool SimRadioDevice::wakes(const SimRadioRequest& rq) const {
  if (rq.function == kTinyWake) return rq.fields.size() >= 2 && rq.fields[0] == 1 && rq.fields[1] == id.address;
  if (rq.function != kWrite || rq.code != 0x3101 || rq.data.size() < 32) return false;
  // A clear bit wakes the device, a set one lets it sleep on. Address 10 looks at byte 1, bit 2.
  return (rq.data[id.address / 8] & (1u << (id.address % 8))) == 0;
}

// A list too short for the mask is not taken: the device keeps what it knew.
void SimRadioDevice::hearDevicesList(const SimRadioRequest& rq) {
  if (rq.data.size() < kAddressMaskSize) return;
  listed = (rq.data[id.address / 8] >> (id.address % 8)) & 1;
}

// Reset comes before sleep, so a change with both leaves the device asleep. Negative values for
// address and channel mean no change.
void SimRadioDevice::apply(const SimDeviceChange& c) {
  if (c.reset) {
    resets++;
    asleep = false;
  }
  if (c.sleep) asleep = true;
  // Any of these forgets the listing until another devices list names the device.
  if (c.reset || c.sleep || c.newAddress >= 0) listed = false;
  if (c.newAddress >= 0) id.address = static_cast<uint8_t>(c.newAddress);
  if (c.channel >= 0) channel = c.channel;
}

// Major comes before minor here, the reverse of versions(). Bytes not set stay 0.
Bytes SimRadioDevice::anybodyHomeAnswer() const {
  Bytes a(22, 0);
  a[0] = 22;
  a[3] = id.address;
  a[4] = id.major;
  a[5] = id.minor;
  a[6] = id.hardwareType;
  a[7] = wokenSinceAnnounce ? 1 : 0;
  std::memcpy(&a[8], id.cpuId, 12);
  return a;
}

}  // namespace qxsim
