// The two best per-submap positions of up to two tracked mobile beacons, for the host.
#include "map/map.h"
#include "router/router.h"

// Puts every slot back to its defaults: address 0, no valid case, readout counter 0.
void Map::clearAllNimbetSubmapCases() {
  for (NimbetSubmapCases& slot : nimbetSubmapCases) slot = NimbetSubmapCases();
}

// Returns an index that is always inside the table, with the slot's cases emptied but its
// readoutCnt kept, so the alternation in getNimbetSubmapCase carries on across updates.
uint8_t Map::clearNimbetSubmapCases(uint8_t addr) {
  uint8_t found = 255;
  uint8_t firstFree = 255;
  // Slots of devices the router no longer knows are freed on the way, up to the match.
  for (uint8_t i = 0; i < NIMBET_CASE_SLOTS && found == 255; ++i) {
    NimbetSubmapCases& slot = nimbetSubmapCases[i];
    // Address 0 marks a free slot, so it must not count as a match.
    if (slot.deviceAddress == addr && addr != 0) {
      found = i;
      continue;
    }
    if (slot.deviceAddress != 0 && !router.findDevice(slot.deviceAddress)) slot.deviceAddress = 0;
    if (firstFree == 255 && slot.deviceAddress == 0) firstFree = i;
  }
  // When both slots belong to devices the router still knows, slot 0 is taken over.
  const uint8_t ind = found != 255 ? found : (firstFree != 255 ? firstFree : 0);
  NimbetSubmapCases& slot = nimbetSubmapCases[ind];
  slot.deviceAddress = addr;
  for (NimbetSubmapCase& c : slot.cases) c = NimbetSubmapCase();
  return ind;
}

void Map::addNimbetSubmapCase_nia(uint8_t ind, const Vector3int* pos, float dist, const Submap* submap) {
  if (ind >= NIMBET_CASE_SLOTS || !pos || !submap) return;
  NimbetSubmapCase* target = nullptr;
  NimbetSubmapCase* cases = nimbetSubmapCases[ind].cases;
  for (uint8_t i = 0; i < NIMBET_CASES_PER_SLOT && !target; ++i)
    if (!cases[i].caseOk) target = &cases[i];
  if (!target) {
    // With both cases filled, the farther one gives way. With 2000 and 3500 stored, a distance of
    // 3000 replaces the 3500 and 4000 is dropped.
    NimbetSubmapCase* worst = cases[1].submapDist > cases[0].submapDist ? &cases[1] : &cases[0];
    if (dist > worst->submapDist) return;
    target = worst;
  }
  target->pos = *pos;
  target->submapDist = dist;
  target->submapId = submap->id;
  target->caseOk = true;
}

void Map::setNimbetSubmapCase(uint8_t ind, uint8_t caseInd, uint8_t addr, const Vector3int* pos, uint8_t submapId) {
  if (ind >= NIMBET_CASE_SLOTS || caseInd >= NIMBET_CASES_PER_SLOT || !pos) return;
  nimbetSubmapCases[ind].deviceAddress = addr;
  NimbetSubmapCase& c = nimbetSubmapCases[ind].cases[caseInd];
  c.caseOk = true;
  c.pos = *pos;
  // Distance 0 ranks this case as the nearest, so addNimbetSubmapCase_nia replaces the other case
  // first.
  c.submapDist = 0.0f;
  c.submapId = submapId;
}

NimbetSubmapCase* Map::getNimbetSubmapCase(uint8_t addr) {
  if (addr == 0) return nullptr;
  for (NimbetSubmapCases& slot : nimbetSubmapCases) {
    if (slot.deviceAddress != addr) continue;
    // The counter moves before the read, so calls alternate: from 0 the first returns case 1, the
    // next case 0. The case may be empty, so callers must check caseOk.
    slot.readoutCnt = static_cast<uint8_t>((slot.readoutCnt + 1) % NIMBET_CASES_PER_SLOT);
    return &slot.cases[slot.readoutCnt];
  }
  return nullptr;
}
