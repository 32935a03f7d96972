#include "main/main_beacon.h"

#include <cstdio>

namespace qxrobot {

QuorvantixNimbet* nimbet_1 = nullptr;
QuorvantixNimbet* nimbet_2 = nullptr;
std::atomic<QuorvantixNimbet*> nimbet_main{nullptr};

int chooseMainBeacon(uint8_t address0, bool working0, uint8_t address1, bool working1) {
  if (address0 == 0 && address1 == 0) return -1;
  if (!working0 && !working1) return -1;
  if (!working0) return 1;
  if (!working1) return 0;
  return address1 > address0 ? 1 : 0;
}

namespace {
struct ReaderView {
  uint8_t address = 0;
  bool working = false;
};

ReaderView view(QuorvantixNimbet* n) {
  ReaderView v;
  if (!n) return v;
  std::lock_guard<std::mutex> guard(n->lock_);
  v.address = n->address;
  v.working = n->isWorking;
  return v;
}
}  // namespace

void updateMainNimbet() {
  ReaderView r0 = view(nimbet_1);
  ReaderView r1 = view(nimbet_2);
  int choice = chooseMainBeacon(r0.address, r0.working, r1.address, r1.working);
  QuorvantixNimbet* chosen = choice == 0 ? nimbet_1 : choice == 1 ? nimbet_2 : nullptr;
  QuorvantixNimbet* before = nimbet_main.exchange(chosen);
  if (chosen && chosen != before) std::printf("Main nimbet: %d \r\n", choice == 0 ? r0.address : r1.address);
}

}  // namespace qxrobot
