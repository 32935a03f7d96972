// Items the board announces that the link cannot take whole, and failure dumps that
// must stay short, whatever the board sends.
#include "mboard_fixture.h"

namespace {

using qxsim::Bytes;

// One kind of sized item: how the board queues it, its size and read commands, and the
// kind the drop line names.
struct SizedKind {
  const char* name;
  bool (*inject)(qxsim::SimMotherboard&, const Bytes&);
  uint8_t sizeCmd;
  uint8_t readCmd;
  const char* line;
};

bool injectAnswer(qxsim::SimMotherboard& mb, const Bytes& b) { return mb.injectRawDeviceAnswer(b); }
bool injectHost(qxsim::SimMotherboard& mb, const Bytes& b) { return mb.injectRawHostRequest(b); }
bool injectMm(qxsim::SimMotherboard& mb, const Bytes& b) { return mb.injectMultiModemReply(b); }

const SizedKind kKinds[] = {
    {"device answer", injectAnswer, MBC_ANSWER_SIZE, MBC_ANSWER_READ, "Dropped radio answer of %d bytes \r\n"},
    {"host request", injectHost, MBC_HOST_RQ_SIZE, MBC_HOST_RQ_READ, "Dropped external request of %d bytes \r\n"},
    {"multi-modem reply", injectMm, MBC_MM_REPLY_SIZE, MBC_MM_REPLY_READ, "Dropped multi-modem packet of %d bytes \r\n"},
};

std::string dropLine(const SizedKind& k, size_t size) {
  char buf[80];
  std::snprintf(buf, sizeof buf, k.line, static_cast<int>(size));
  return buf;
}

TEST_F(MboardTest, ItemsTooLargeForOneFrameAreDroppedOnceAndTheNextIsServed) {
  const Bytes normal = {1, 0, 255, 3, 0x11};  // good for all three kinds
  for (const SizedKind& k : kKinds) {
    for (size_t size : {size_t{65531}, size_t{65535}}) {
      SCOPED_TRACE(std::string(k.name) + " of " + std::to_string(size));
      sim.clearCaptures();
      ASSERT_TRUE(k.inject(sim, Bytes(size, 0x5A)));
      ASSERT_TRUE(k.inject(sim, normal));
      std::string out;
      for (int i = 0; i < 3; i++) out += console([] { EXPECT_TRUE(pi2m_poll_status()); });
      EXPECT_EQ(countIn(out, dropLine(k, size)), 1u) << out;
      EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
      EXPECT_EQ(sim.queuedItems(), 0u);
      EXPECT_EQ(sim.requestsOf(k.sizeCmd).size(), 2u);  // the large one, then the normal one
      if (k.sizeCmd == MBC_ANSWER_SIZE) {
        // Acknowledged [0][0] without being read; the normal one is read and acknowledged.
        EXPECT_EQ(sim.requestsOf(MBC_ANSWER_READ).size(), 1u);
        auto acks = sim.requestsOf(MBC_ANSWER_ACK);
        ASSERT_EQ(acks.size(), 2u);
        EXPECT_EQ(acks[0].payload, Bytes({0, 0}));
        EXPECT_EQ(motherboard_cc1101_get_received_size(), normal.size() - 2);
      } else {
        EXPECT_EQ(sim.requestsOf(k.readCmd).size(), 2u);
      }
    }
  }
}

TEST_F(MboardTest, SizesThatFitAFrameAreStillReadWhole) {
  // The largest size one frame carries is read into scratch and dropped by its reader.
  ASSERT_TRUE(sim.injectRawDeviceAnswer(Bytes(PI2M_MAX_ANSWER, 1)));
  std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  EXPECT_EQ(out, "Bad radio answer size: 65530 \r\n");
  EXPECT_EQ(sim.requestsOf(MBC_ANSWER_READ).size(), 1u);
  EXPECT_EQ(sim.queuedItems(), 0u);
}

TEST_F(MboardTest, AFailedDropIsTriedAgainAndReportedOnce) {
  ASSERT_TRUE(sim.injectMultiModemReply(Bytes(65533, 7)));
  sim.setFault(MBC_MM_REPLY_READ, qxsim::SimFault{qxsim::SimFaultKind::FailRequestXfer, 0, 8});
  std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  EXPECT_EQ(out, "Failed SPI exchange \r");
  EXPECT_EQ(sim.queuedItems(), 1u);
  out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
  EXPECT_EQ(out, "Dropped multi-modem packet of 65533 bytes \r\n");
  EXPECT_EQ(sim.queuedItems(), 0u);
}

// The numbers a dump line holds, and what follows them.
size_t numbersBefore(const std::string& line, std::string* rest) {
  size_t n = 0, at = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    size_t sp = line.find(' ', at);
    if (sp == std::string::npos) break;
    n++;
    at = sp + 1;
  }
  *rest = line.substr(at);
  return n;
}

TEST_F(MboardTest, FailureDumpShowsTheFirst64BytesAndTheCount) {
  struct Case {
    size_t item;
    size_t shown;
    std::string tail;
  };
  const Case cases[] = {
      {59, 64, "\r\n"},                     // 64 bytes clocked in: all shown
      {60, 64, "... 65 bytes\r\n"},         // one more: cut
      {60000, 64, "... 60005 bytes\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(sim.injectRawDeviceAnswer(Bytes(c.item, 9)));
    sim.setFault(MBC_ANSWER_READ, qxsim::SimFault{qxsim::SimFaultKind::BadCrc, 0, 1});
    std::string out = console([] { EXPECT_TRUE(pi2m_poll_status()); });
    size_t head = out.find("Failed packet \r");
    ASSERT_NE(head, std::string::npos) << out;
    std::string dump = out.substr(head + 15, out.find("Sent packet \r") - head - 15);
    std::string rest;
    EXPECT_EQ(numbersBefore(dump, &rest), c.shown);
    EXPECT_EQ(rest, c.tail);
    EXPECT_NE(out.find("Sent packet \r1 7 0 "), std::string::npos);
    EXPECT_TRUE(pi2m_poll_status());  // read whole this time
    EXPECT_EQ(sim.queuedItems(), 0u);
  }
}

TEST(SimMotherboardItems, SizesBeyondTheSizeFieldAreRefusedAndNothingQueued) {
  const size_t max = qxsim::SimMotherboard::kMaxItemSize;
  for (const SizedKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    qxsim::SimMotherboard mb;
    EXPECT_FALSE(k.inject(mb, Bytes(max + 1, 1)));
    EXPECT_EQ(mb.queuedItems(), 0u);
    ASSERT_FALSE(mb.log().empty());
    EXPECT_NE(mb.log().back().find(" of 65536 bytes refused"), std::string::npos) << mb.log().back();
    EXPECT_TRUE(k.inject(mb, Bytes(max, 1)));
    EXPECT_EQ(mb.queuedItems(), 1u);
  }
  // The forms that add their own head bytes count them too.
  qxsim::SimMotherboard mb;
  EXPECT_FALSE(mb.injectDeviceAnswer(1, 2, Bytes(max - 1, 0)));
  EXPECT_FALSE(mb.injectHostRequest(1, {5}, Bytes(max - 2, 0)));
  EXPECT_EQ(mb.queuedItems(), 0u);
  EXPECT_TRUE(mb.injectDeviceAnswer(1, 2, Bytes(max - 2, 0)));
  EXPECT_EQ(mb.queuedItems(), 1u);
}

}  // namespace
