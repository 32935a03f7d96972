// Replay scripts of the simulated host: their text, the byte-by-byte comparison of the
// answers, and a replay against the modem in-process.
#include "host_fixture.h"
#include "sim/host/host_replay.h"
#include "sim/host/sim_host.h"

namespace {

using qxsim::ReplayStep;

// Three steps: a request with spaced hex, the same one unspaced on the other road, and one whose
// last CRC byte is E5 instead of E4. That last step has no answer line, which means silence is
// expected.
const char* const kScript =
    "# the modem's versions\n"
    "usb FF 03 00 FE 00 00 31 E4\n"
    "answer FF 03 08 42 07 00 00 86 2E 01 00 19 C4\n"
    "\n"
    "rs485 FF0300FE000031E4\n"
    "answer FF 03 08 42 07 00 00 86 2E 01 00 19 C4\n"
    "# bad CRC: no answer\n"
    "usb FF 03 00 FE 00 00 31 E5\n";

TEST(HostReplayScript, ParsesRoadsRequestsAnswersAndComments) {
  std::vector<ReplayStep> steps;
  std::string why;
  ASSERT_TRUE(qxsim::parseReplayScript(kScript, &steps, &why)) << why;
  ASSERT_EQ(steps.size(), 3u);
  // The line number is that of the request, not of the comment above it.
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[0].comment, "# the modem's versions\n");
  EXPECT_EQ(steps[0].road, qxsim::HOST_ROAD_USB);
  EXPECT_EQ(steps[0].request, hexOf("FF 03 00 FE 00 00 31 E4"));
  ASSERT_EQ(steps[0].answers.size(), 1u);
  EXPECT_EQ(steps[0].answers[0], hexOf("FF 03 08 42 07 00 00 86 2E 01 00 19 C4"));
  EXPECT_EQ(steps[1].road, qxsim::HOST_ROAD_RS485);
  EXPECT_EQ(steps[1].line, 5);
  EXPECT_EQ(steps[1].comment, "");
  EXPECT_TRUE(steps[2].answers.empty());

  // Formatting and parsing again must keep everything that matters to a replay. Line numbers are
  // not compared, since the written text may be laid out differently.
  std::vector<ReplayStep> again;
  ASSERT_TRUE(qxsim::parseReplayScript(qxsim::formatReplayScript(steps), &again, &why)) << why;
  ASSERT_EQ(again.size(), steps.size());
  for (size_t i = 0; i < steps.size(); i++) {
    EXPECT_EQ(again[i].comment, steps[i].comment);
    EXPECT_EQ(again[i].road, steps[i].road);
    EXPECT_EQ(again[i].request, steps[i].request);
    EXPECT_EQ(again[i].answers, steps[i].answers);
  }
}

TEST(HostReplayScript, ABadLineIsNamedAndNothingIsTaken) {
  struct Case {
    std::string text;
    const char* why;
  };
  // Two hex digits make a byte, so 2 * 256 digits are one byte over the request limit and 2 * 261
  // one over the answer limit. Where the bad line comes second, the good first line must not be
  // taken either.
  const Case cases[] = {
      {"answer FF 03\n", "line 1: answer before any request"},
      {"usb FF 03\nudp FF 03\n", "line 2: unknown word udp"},
      {"usb F\n", "line 1: bad hex"},
      {"usb zz\n", "line 1: bad hex"},
      {"rs485\n", "line 1: no bytes"},
      {"usb 01\n" + std::string("usb ") + std::string(2 * 256, 'a') + "\n", "line 2: more than 255 bytes"},
      {"usb 01\nanswer " + std::string(2 * 261, 'b') + "\n", "line 2: more than 260 bytes"},
  };
  for (const Case& c : cases) {
    // Starts with one element, so a parser that cleared the list or added to it before failing
    // would be noticed.
    std::vector<ReplayStep> steps(1);
    std::string why;
    EXPECT_FALSE(qxsim::parseReplayScript(c.text, &steps, &why)) << c.text;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(steps.size(), 1u) << "left as it was";
  }
}

TEST(HostReplayDiff, NamesEveryDifferingByteAndEveryMissingOrExtraAnswer) {
  const Bytes a = hexOf("FF 03 02 11 22 33 44");
  EXPECT_TRUE(qxsim::diffReplayAnswers(4, {a}, {a}).empty());
  struct Case {
    std::vector<Bytes> got;
    std::vector<std::string> lines;
  };
  // An answer of the wrong length is reported by its size, without naming bytes. In the last case
  // all seven bytes differ, but the limit of 2 passed below names only the first two and then
  // gives the total.
  const Case cases[] = {
      {{hexOf("FF 03 02 11 99 33 44")},
       {"line 4: answer 1 byte 4: expected 22, got 99", "line 4: answer 1 was ff 03 02 11 99 33 44"}},
      {{hexOf("FF 03 02 11 22 33")},
       {"line 4: answer 1 has 6 bytes, expected 7", "line 4: answer 1 was ff 03 02 11 22 33"}},
      {{}, {"line 4: answer 1 missing, expected ff 03 02 11 22 33 44"}},
      {{a, hexOf("FF 7F 00")}, {"line 4: unexpected answer 2: ff 7f 00"}},
      {{hexOf("00 00 00 00 00 00 00")},
       {"line 4: answer 1 byte 0: expected ff, got 00", "line 4: answer 1 byte 1: expected 03, got 00",
        "line 4: answer 1: 7 bytes differ", "line 4: answer 1 was 00 00 00 00 00 00 00"}},
  };
  for (const Case& c : cases) EXPECT_EQ(qxsim::diffReplayAnswers(4, {a}, c.got, 2), c.lines);
}

class HostReplayTest : public HostProtoTest {
 protected:
  // Parses the script and plays it on the in-process host. The report holds the differences found
  // and a recording of what really came, which can be formatted into a new script.
  qxsim::ReplayReport run(const std::string& script) {
    std::vector<ReplayStep> steps;
    std::string why;
    // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(qxsim::parseReplayScript(script, &steps, &why)) << why;
    qxsim::ReplayOptions options;
    options.timeoutSec = 0.2;
    options.settleSec = 0;  // in-process every answer is in once its request was served
    qxsim::ReplayReport report;
    quiet([&] { report = qxsim::replayScript(host, steps, options); });
    return report;
  }

  // Must stay declared before the host, which is built from it; members are initialised in the
  // order of declaration.
  qxsim::MbInProcessTransport transport{sim, [] { pi2m_poll_status(); }};
  qxsim::SimHost host{transport};
};

TEST_F(HostReplayTest, AScriptOfTheModemsAnswersReplaysWithoutDifference) {
  const qxsim::ReplayReport r = run(kScript);
  EXPECT_EQ(r.failed, 0u);
  // The streamed text is evaluated only when the check fails, so an empty list is not indexed.
  EXPECT_TRUE(r.lines.empty()) << r.lines[0];
  ASSERT_EQ(r.recorded.size(), 3u);
  EXPECT_EQ(r.recorded[1].answers, std::vector<Bytes>{hexOf("FF 03 08 42 07 00 00 86 2E 01 00 19 C4")});
}

TEST_F(HostReplayTest, AWrongExpectedByteAndAnUnexpectedAnswerAreReported) {
  const std::string script =
      "usb FF 03 00 FE 00 00 31 E4\n"
      "answer FF 03 08 42 07 00 00 86 2F 01 00 19 C4\n"
      "usb FF 05 00 00 00 00 D8 14\n";
  const qxsim::ReplayReport r = run(script);
  // Steps are counted here, not lines. The first step gives two lines, the differing byte and the
  // full answer, and the second gives one.
  EXPECT_EQ(r.failed, 2u);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "line 1: answer 1 byte 8: expected 2f, got 2e");
  // Function 5 is refused with exception 1, and since the script expects nothing there, even a
  // correct refusal counts as a difference.
  EXPECT_EQ(r.lines[2], "line 3: unexpected answer 1: ff 85 01 e2 a0");
  // What came is recorded, so the recorded script replays without difference.
  EXPECT_EQ(run(qxsim::formatReplayScript(r.recorded)).failed, 0u);
}

}  // namespace
