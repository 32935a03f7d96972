// The ring both user payload modules keep: fixed items laid out as the host and the
// devices see them, one item always free, and a full ring that drops its unread items
// for the new one. Item bytes (multi-byte fields little-endian), n data bytes:
//   0: n + 6   1: device address   2: n + 4   3..2+n: data   3+n..6+n: work-time stamp ms
#pragma once

#include <cstdint>
#include <cstring>

#include "utils/le_bytes.h"

template <uint8_t ItemCount, uint8_t MaxData>
class UserPayloadRing {
 public:
  static constexpr uint8_t kHeader = 3;  // n + 6, address, n + 4
  static constexpr uint8_t kStamp = 4;

  struct Item {
    uint8_t size;                       // n + 6: the bytes in buf
    uint8_t buf[MaxData + kStamp + 2];  // address, n + 4, data, stamp
  };

  static uint8_t dataLength(const Item& item) { return static_cast<uint8_t>(item.size - (kStamp + 2)); }

  bool dataReady() const { return writePos_ != readPos_; }

  // Stores a block (cut to MaxData bytes) with its stamp; size 0 stores nothing and
  // returns null. Returns the item stored.
  const Item* write(uint8_t address, uint8_t size, const uint8_t* data, uint32_t stamp) {
    if (size == 0 || data == nullptr) return nullptr;
    if (next(writePos_) == readPos_) writePos_ = readPos_;  // full: only the new block stays unread
    const uint8_t n = size > MaxData ? MaxData : size;
    Item& item = items_[writePos_];
    item.size = static_cast<uint8_t>(n + kStamp + 2);
    item.buf[0] = address;
    item.buf[1] = static_cast<uint8_t>(n + kStamp);
    std::memcpy(item.buf + 2, data, n);
    le_put32(item.buf + 2 + n, stamp);
    writePos_ = next(writePos_);
    return &item;
  }

  // Takes the oldest item out; null when the ring is empty.
  const Item* take() {
    if (!dataReady()) return nullptr;
    const Item* item = &items_[readPos_];
    readPos_ = next(readPos_);
    return item;
  }

  void clear() { writePos_ = readPos_ = 0; }

  static uint32_t stampOf(const Item& item) { return le_get32(item.buf + 2 + dataLength(item)); }

 private:
  static uint8_t next(uint8_t pos) { return static_cast<uint8_t>((pos + 1u) % ItemCount); }

  Item items_[ItemCount] = {};
  uint8_t writePos_ = 0;
  uint8_t readPos_ = 0;
};
