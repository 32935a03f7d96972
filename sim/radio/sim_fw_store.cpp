#include "sim/radio/sim_fw_store.h"

#include <cstdio>
#include <cstring>

namespace qxsim {

namespace {

constexpr uint8_t kRxOnlyOption = 0x40;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A mobile variant takes the image of its stationary product.
uint8_t stationaryType(uint8_t type) {
  switch (type) {
    case 23: return 22;
    case 31: return 30;
    case 43: return 42;
    case 45: return 44;
    default: return type;
  }
}

bool forProduct(const SimFwPacket& p, uint8_t type, uint8_t usecase, uint8_t options) {
  if (stationaryType(p.type) != stationaryType(type)) return false;
  if (p.usecase != kSimFwAny && p.usecase != usecase) return false;
  return p.options == kSimFwAny || ((p.options ^ options) & kRxOnlyOption) == 0;
}

}  // namespace

bool simDecodeFwPacket(const Bytes& f, SimFwPacket* out) {
  if (f.size() != kSimFwPacketFields) return false;
  SimFwPacket p;
  p.type = f[0];
  p.number = f[1];
  p.index = le16(&f[2]);
  p.count = le16(&f[4]);
  if (p.index >= p.count) return false;
  std::memcpy(p.data, &f[6], kSimFwPacketData);
  p.usecase = f[38];
  p.options = f[39];
  *out = p;
  return true;
}

Bytes simFwStatusAnswer(uint8_t sender, uint32_t mask) {
  Bytes payload = {0, 0};
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(mask >> (8 * i)));
  return simAnswerFrame(sender, kSimFwStatusFunction, payload);
}

void SimFwStore::setLoss(double rate, uint32_t seed) {
  lossRate_ = rate;
  rng_ = seed ? seed : 1;
  decidedIndex_ = -1;
}


// xorshift32: the same seed loses the same packets.
bool SimFwStore::drawLost(uint16_t index) {
  if (decidedIndex_ == index) return decidedLost_;
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  decidedIndex_ = index;
  decidedLost_ = lossRate_ > 0 && static_cast<double>(rng_ % 1000000u) < lossRate_ * 1e6;
  if (decidedLost_) lost_++;
  return decidedLost_;
}

void SimFwStore::start(const SimFwPacket& p) {
  started_ = true;
  number_ = p.number;
  count_ = p.count;
  held_ = 0;
  lost_ = 0;
  have_.assign(p.count, false);
  image_.assign(static_cast<size_t>(p.count) * kSimFwPacketData, 0xFF);
}

bool SimFwStore::hear(const SimFwPacket& p, uint8_t type, uint8_t usecase, uint8_t options) {
  if (!forProduct(p, type, usecase, options)) return false;
  if (!started_ || p.number != number_ || p.count != count_) start(p);
  if (drawLost(p.index)) return false;
  std::memcpy(&image_[static_cast<size_t>(p.index) * kSimFwPacketData], p.data, kSimFwPacketData);
  if (!have_[p.index]) {
    have_[p.index] = true;
    held_++;
  }
  return true;
}

uint32_t SimFwStore::blockMask() const {
  uint32_t mask = 0;
  const size_t blocks = (count_ + kSimFwPacketsPerBlock - 1u) / kSimFwPacketsPerBlock;
  for (size_t b = 0; b < blocks && b < 32; ++b) {
    bool whole = true;
    for (size_t i = b * kSimFwPacketsPerBlock; i < count_ && i < (b + 1) * kSimFwPacketsPerBlock; ++i)
      whole = whole && have_[i];
    if (whole) mask |= 1u << b;
  }
  return mask;
}

std::string SimFwStore::summary() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "fw number %u packets %u held %u lost %u mask 0x%08x\n", number_, count_, held_,
                static_cast<unsigned>(lost_), static_cast<unsigned>(blockMask()));
  return buf;
}

}  // namespace qxsim
