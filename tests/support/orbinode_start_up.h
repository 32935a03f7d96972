// End-to-end fixture for what the orbinode binary does at start-up with the files in
// its working directory: the simulated motherboard with radio settings and a voltage,
// one run to the main loop and a stop, and the files written beforehand.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace qxtest {

class OrbinodeStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(dir.path()));
    ASSERT_TRUE(sim.ok("set radio 01010200000200960000000000000000000000000000"));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
  }

  // Starts the program, waits for its main loop and stops it; returns its console.
  std::string runOnce() {
    EXPECT_TRUE(node.start(dir.path(), &sim));
    EXPECT_TRUE(node.waitStarted()) << node.console();
    node.signal(SIGTERM);
    node.waitExit();
    return node.console();
  }

  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir.file(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  TempDir dir;
  MbsimProcess sim;
  OrbinodeProcess node;
};

}  // namespace qxtest
