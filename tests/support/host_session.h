// End-to-end fixture: the real orbinode against the simulated motherboard (optionally
// with a radio world), asked by the simulated host application (qx_host) over USB. It
// restarts the program in the same folder, so what the program keeps in its files
// can be checked across a start. Host only: it forks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace qxtest {

class HostSession : public ::testing::Test {
 protected:
  static constexpr const char* kAck = "ff 10 ";
  static constexpr const char* kRefused = "ff 90 03";

  void TearDown() override { stopNode(); }

  // The simulator, with the world file's lines when world is not empty, and the radio
  // settings the board reports.
  void startSim(const std::string& world = "",
                const std::string& radio = "01010200000200960000000000000000000000000000") {
    std::string file;
    if (!world.empty()) {
      file = dir.file("world");
      std::ofstream(file) << world;
    }
    ASSERT_TRUE(sim.start(dir.path(), "", file));
    ASSERT_TRUE(sim.ok("set radio " + radio));
    ASSERT_TRUE(sim.ok("set voltage 3300"));
  }
  // Starts the program afresh; its console file goes first, so that a wait never finds
  // the lines of an earlier run.
  void launchNode() {
    std::remove(dir.file("console.txt").c_str());
    ASSERT_TRUE(node.start(dir.path(), &sim));
  }
  void startNode() {
    launchNode();
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }
  // Ends a running program with SIGTERM; its exit status (-1 when none ran).
  int stopNode() {
    if (!node.running()) return -1;
    node.signal(SIGTERM);
    return node.waitExit();
  }

  // A folder under the program's sandbox root ("/home/pi"), with its parents.
  void makeRootFolder(const std::string& rel) {
    ::mkdir(rootFile("").c_str(), 0755);
    for (size_t at = rel.find('/', 1);; at = rel.find('/', at + 1)) {
      ::mkdir(rootFile(rel.substr(0, at)).c_str(), 0755);
      if (at == std::string::npos) break;
    }
  }
  std::string rootFile(const std::string& rel) const { return dir.file("root") + rel; }
  void writeRootFile(const std::string& rel, const std::string& text) {
    std::ofstream(rootFile(rel), std::ios::binary) << text;
  }

  // What qx_host printed for one request; its exit status checked when wantStatus >= 0.
  std::string host(std::vector<std::string> args, int wantStatus = 0) {
    std::vector<std::string> argv = {std::string(QX_BUILD_DIR) + "/qx_host", dir.file("mb.ctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p;
    const std::string file = dir.file("host" + std::to_string(runs_++) + ".txt");
    EXPECT_TRUE(p.start(argv, dir.path(), file, {}));
    const int status = p.waitExit(10000);
    if (wantStatus >= 0) {
      EXPECT_EQ(status, wantStatus) << readFile(file) << node.console();
    }
    return readFile(file);
  }
  // The modem's answer (CRC and size as received) to a read or write of code, with the
  // request's mode and option bytes; empty when none came.
  qxsim::Bytes read(uint16_t code, uint8_t mode = 0, uint8_t option = 0) {
    return answerOf(host({"read", "255", std::to_string(code), std::to_string(mode), std::to_string(option)}, -1));
  }
  qxsim::Bytes write(uint16_t code, const qxsim::Bytes& data, uint8_t mode = 0, uint8_t option = 0) {
    const std::string hex = data.empty() ? "-" : qxsim::toHex(data);
    std::string packed;
    for (char c : hex)
      if (c != ' ') packed += c;
    return answerOf(
        host({"write", "255", std::to_string(code), std::to_string(mode), packed, std::to_string(option)}, -1));
  }
  // A misc command (0xB007): its id, the complement and the parameters, padded to the
  // ten data bytes the write table asks for.
  qxsim::Bytes misc(uint8_t id, const qxsim::Bytes& params = {}) {
    qxsim::Bytes data(params.size() < 4 ? 10 : 6 + params.size(), 0);
    const uint8_t head[6] = {0x4D, 0x53, 0x43, 0x21, id, static_cast<uint8_t>(~id)};
    std::copy(head, head + 6, data.begin());
    std::copy(params.begin(), params.end(), data.begin() + 6);
    return write(0xB007, data);
  }
  static std::string hexOf(const qxsim::Bytes& b) { return qxsim::toHex(b); }
  static bool startsWith(const qxsim::Bytes& answer, const std::string& hex) {
    return qxsim::toHex(answer).rfind(hex, 0) == 0;
  }

  TempDir dir;
  MbsimProcess sim;
  OrbinodeProcess node;

 private:
  // The bytes after "usb id 0 mode 0: " in qx_host's output.
  static qxsim::Bytes answerOf(const std::string& out) {
    const std::string mark = "usb id 0 mode 0: ";
    const size_t at = out.find(mark);
    qxsim::Bytes answer;
    if (at == std::string::npos) return answer;
    const size_t from = at + mark.size();
    if (!qxsim::parseHex(out.substr(from, out.find('\n', from) - from), &answer)) answer.clear();
    return answer;
  }

  int runs_ = 0;
};

}  // namespace qxtest
