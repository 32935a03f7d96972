// Reads the radio counters of routed devices over the host's USB road (0x5002 of each
// device's record) with qx_hostreplay against the simulator of a test's scratch folder,
// so that an end-to-end test can tell whether any radio request failed. Host only: it
// forks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/host/host_replay.h"
#include "support/orbinode_process.h"
#include "support/qx_host_run.h"
#include "support/temp_dir.h"
#include "utils/gen_utils.h"

namespace qxtest {

// Requests sent to a device and those that failed.
struct RadioCounters {
  unsigned requests = 0, fails = 0;
};

// Each address's counters in *out, in the order given; false when a read got no whole
// answer.
inline bool readRadioCounters(const TempDir& dir, const std::vector<uint8_t>& addresses,
                              std::vector<RadioCounters>* out) {
  std::string script;
  for (uint8_t a : addresses) {
    std::vector<uint8_t> rq = {a, 0x03, 0x02, 0x50, 0x02, 0x00};
    const uint16_t crc = calc_crc16(rq.data(), static_cast<uint16_t>(rq.size()));
    rq.push_back(static_cast<uint8_t>(crc));
    rq.push_back(static_cast<uint8_t>(crc >> 8));
    script += "usb";
    for (uint8_t b : rq) {
      char t[4];
      std::snprintf(t, sizeof t, " %02x", b);
      script += t;
    }
    script += "\nanswer 00\n";  // one answer awaited: the replay goes on once it came
  }
  std::ofstream(dir.file("counters.txt")) << script;
  std::string text, why;
  runHostProgram("qx_hostreplay", dir.path(), {dir.file("counters.txt"), dir.file("counters_recorded.txt")},
                 "counters_out.txt", &text, 20000);
  std::vector<qxsim::ReplayStep> steps;
  if (!qxsim::parseReplayScript(readFile(dir.file("counters_recorded.txt")), &steps, &why)) return false;
  constexpr size_t kRequestsAt = 3 + 6, kFailsAt = 3 + 8, kAnswerSize = 3 + 28 + 2;
  out->clear();
  for (const qxsim::ReplayStep& step : steps) {
    if (step.answers.size() != 1 || step.answers[0].size() != kAnswerSize) return false;
    const qxsim::Bytes& a = step.answers[0];
    out->push_back({static_cast<unsigned>(a[kRequestsAt] | a[kRequestsAt + 1] << 8),
                    static_cast<unsigned>(a[kFailsAt] | a[kFailsAt + 1] << 8)});
  }
  return out->size() == addresses.size();
}

// Every device given was sent some radio requests and none of them failed.
inline void expectNoRadioFailure(const TempDir& dir, const std::vector<uint8_t>& addresses) {
  std::vector<RadioCounters> counters;
  ASSERT_TRUE(readRadioCounters(dir, addresses, &counters));
  for (size_t i = 0; i < addresses.size(); i++) {
    EXPECT_GT(counters[i].requests, 0u) << int(addresses[i]);
    EXPECT_EQ(counters[i].fails, 0u) << int(addresses[i]) << " of " << counters[i].requests;
  }
}

}  // namespace qxtest
