// The orbinode binary in the inverse system against the simulated motherboard program,
// from scratch: four owls at the corners of a 10 m square and a still mobile beacon that
// holds the owls' positions. Every device is given its reply schedule (the owls one
// cycle of four beacon slots, the mobile its slot start), the time resets follow the
// computed cycle, and every answer to them is processed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/orbinode_process.h"
#include "support/temp_dir.h"
#include "support/text_words.h"

namespace {

using qxtest::words;

const char* const kRadio = "01010200000220a10700000000000000000000000000";  // 500 kbit/s

const char* const kWorld =
    "dev add 1 type 22 announce\n"
    "dev add 2 type 22 announce\n"
    "dev add 3 type 22 announce\n"
    "dev add 4 type 22 announce\n"
    "dev add 20 type 23 announce\n"
    "measure place 1 0 0 0\n"
    "measure place 2 10000 0 0\n"
    "measure place 3 10000 10000 0\n"
    "measure place 4 0 10000 0\n"
    "measure place 20 3000 4000 0\n"
    "inverse owl 1 0 0 0\n"
    "inverse owl 2 10000 0 0\n"
    "inverse owl 3 10000 10000 0\n"
    "inverse owl 4 0 10000 0\n";

constexpr int kInverseTimeReset = 113;

class OrbinodeInverse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.file("world")) << kWorld;
    std::ofstream(dir.file("sys_options")) << "1";
    ASSERT_TRUE(sim.start(dir.path(), "", dir.file("world")));
    ASSERT_TRUE(sim.setBoard(kRadio));
    ASSERT_TRUE(node.start(dir.path(), &sim));
    ASSERT_TRUE(node.waitStarted()) << node.console();
  }

  // The schedule a device keeps: kind, start, slot, cycles, cycle, slot index, checksum.
  std::vector<std::string> schedule(int address) {
    const std::vector<std::string> lines = sim.reportLines("inverse schedule " + std::to_string(address));
    return lines.empty() ? std::vector<std::string>() : words(lines[0]);
  }
  // Times the device heard inverse time resets.
  std::vector<double> timeResetsHeard(int address) {
    std::vector<double> t;
    for (const std::string& l : sim.reportLines("dev " + std::to_string(address) + " heard")) {
      const std::vector<std::string> w = words(l);
      if (w.size() >= 2 && std::stoi(w[1]) == kInverseTimeReset) t.push_back(std::stod(w[0]));
    }
    return t;
  }

  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::OrbinodeProcess node;
};

TEST_F(OrbinodeInverse, DevicesAreScheduledAndEveryAnswerIsProcessed) {
  ASSERT_TRUE(qxtest::waitUntil([&] { return timeResetsHeard(20).size() >= 30; }, 15000)) << node.console();
  std::vector<int> slots;
  for (int a = 1; a <= 4; ++a) {
    const std::vector<std::string> s = schedule(a);
    ASSERT_EQ(s.size(), 7u) << a;
    EXPECT_EQ(s[0], "0") << "an owl schedule for " << a;
    EXPECT_EQ(s[3], "1") << "four owls share one cycle";
    EXPECT_EQ(s[4], "0");
    slots.push_back(std::stoi(s[5]));
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3}));
  const std::vector<std::string> m = schedule(20);
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0], "1");
  EXPECT_GT(std::stoi(m[1]), 500 + 4 * 392) << "the mobile slots come after the four beacon slots";

  // The period of the time resets: the computed cycle of a 10 m square, well under 250 ms.
  const std::vector<double> t = timeResetsHeard(20);
  std::vector<double> gaps;
  for (size_t i = t.size() - 20; i < t.size(); ++i) gaps.push_back(t[i] - t[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_GT(gaps[gaps.size() / 2], 0.08);
  EXPECT_LT(gaps[gaps.size() / 2], 0.25);

  // With debug output on, each answer prints its result: the owls' and the mobile's
  // answers are all taken, none refused.
  ASSERT_TRUE(node.signal(SIGINT));
  ASSERT_TRUE(node.waitForCount("Result code: 0 \r\n", 40, 5000)) << node.console();
  EXPECT_EQ(qxtest::countOf(node.console(), "Result code: 3 \r\n"), 0u);
}

}  // namespace
