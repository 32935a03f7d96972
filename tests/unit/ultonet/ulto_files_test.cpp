// Files between modems: items received, acknowledged and applied when complete, and this
// modem's live map served on request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "unit/ultonet/ulto_net_fixture.h"

namespace {

// Feeds file frames to the modem's reply handler and checks three results: the packets sent back,
// the console text, and the store or map file afterwards. The receiving tests enter the network
// first, since items are ignored outside it, and set the map id beforehand so that entry itself
// causes no restart. sendFile() plays the sending side, cutting a file into items and catching the
// program end that a completed map can cause. The serving tests send requests instead and read the
// items that go out.
class UltoFilesTest : public UltoNetTest {
 protected:
  // Sends file in items of 100 bytes; the status the last one ended the program with.
  int sendFile(uint16_t id, const Bytes& file, std::string* out = nullptr) {
    int status = 0;
    std::string all;
    for (uint32_t pos = 0; pos < file.size() && status == 0; pos += ULTO_FILE_ITEM_DATA) {
      // The last item carries only the rest: a 250-byte file goes as 100, 100 and 50 bytes.
      const uint32_t len = std::min<uint32_t>(ULTO_FILE_ITEM_DATA, static_cast<uint32_t>(file.size()) - pos);
      std::string text;
      status = exitOf(fileItem(id, static_cast<uint32_t>(file.size()), pos,
                               Bytes(file.begin() + pos, file.begin() + pos + len)),
                      &text);
      all += text;
    }
    // Text of all items is joined, because the save messages appear only with the item that
    // completes the file.
    if (out) *out = all;
    return status;
  }

  bool mapFileExists() const {
    struct stat st;
    return stat(file("map.bin").c_str(), &st) == 0;
  }
};

}  // namespace

TEST_F(UltoFilesTest, AnItemIsAcknowledgedWithOwnCpuIdAndItsHeader) {
  enterAsThird();
  const std::string out = reply(fileItem(2, 250, 0, Bytes(100, 7)));
  EXPECT_EQ(out, "File item 2 250 0  SZ=100\r\n");
  const std::vector<Bytes> acks = sentPackets(ULTO_CODE_FILE_ACK);
  ASSERT_EQ(acks.size(), 1u);
  // An acknowledgement is 13 bytes: the CPU id in three bytes, low byte first, then the item's
  // 10-byte header of id, size and position.
  Bytes expected = le24(kOwnCpuId);
  expected += fileHeader(2, 250, 0);
  EXPECT_EQ(acks[0], expected);
}

TEST_F(UltoFilesTest, ItemsThatDoNotBelongAreDroppedUnacknowledged) {
  enterAsThird();
  // Begins file 2 with 250 bytes, which gives the cases with another id or size something to
  // disagree with.
  reply(fileItem(2, 250, 0, Bytes(100, 7)));
  sim.clearCaptures();
  struct Case {
    const char* what;
    Bytes item;
  };
  // The last two cases sit just over the limit: position 251 in a file of 250, and 200 + 51 = 251
  // bytes. An item ending exactly at the size is not among them.
  const Case cases[] = {
      {"size 4,000,001", fileItem(2, 4000001, 0, Bytes(100, 1))},
      {"size 0", fileItem(2, 0, 0, {})},
      {"shorter than its header", multiModemReply(ULTO_CODE_FILE_ITEM, Bytes(12, 0))},
      {"another file id", fileItem(1, 250, 100, Bytes(100, 1))},
      {"another size", fileItem(2, 251, 100, Bytes(100, 1))},
      {"beyond the size", fileItem(2, 250, 251, {})},
      {"data past the size", fileItem(2, 250, 200, Bytes(51, 1))},
  };
  for (const Case& c : cases) EXPECT_EQ(reply(c.item), "") << c.what;
  EXPECT_TRUE(sim.requests().empty());
  // The file begun before the bad items still accepts its next position, so dropping them did not
  // reset the transfer.
  EXPECT_EQ(reply(fileItem(2, 250, 100, Bytes(100, 1))), "File item 2 250 100  SZ=100\r\n") << "the file goes on";
}

TEST_F(UltoFilesTest, NoItemIsTakenOutsideTheNetwork) {
  EXPECT_EQ(reply(fileItem(2, 250, 0, Bytes(100, 7))), "");
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(UltoFilesTest, ACompleteMapReplacesThatMapAndRestartsWith110) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n[map 9]\n[submap 2]\nMap_ID = 9\n");
  twoBeaconLiveMap();
  const Bytes file = liveMapItems(4);
  // Clears the live map once its bytes are taken, so the map applied below can come only from the
  // received file.
  resetMap();
  ASSERT_GT(file.size(), 100u);
  enterAsThird(4);
  ASSERT_EQ(get_map_id_in_ulto_map(), 4) << "store holds map 4";
  sim.clearCaptures();
  std::string out;
  EXPECT_EQ(sendFile(ULTO_FILE_ONE_MAP, file, &out), ULTO_EXIT_ONE_MAP) << out;
  EXPECT_NE(out.find("Ultomap saved (map)\r"), std::string::npos) << out;
  // The count includes the last item, so its acknowledgement has to go out before the program
  // ends.
  EXPECT_EQ(sentPackets(ULTO_CODE_FILE_ACK).size(), (file.size() + 99) / 100);
  EXPECT_EQ(ultoMap.getBeaconsCount(4), 2);
  EXPECT_EQ(ultoMap.getSubmapsCount(9), 1) << "the other map stays";
  UltoMap saved;
  // Swaps the lists with those of a fresh store, so the beacons counted after the load come from
  // the saved file and not from memory.
  ultoMap.swapLists(saved);
  ASSERT_TRUE(ultoMap.load_ultomap_file());
  EXPECT_EQ(ultoMap.getBeaconsCount(4), 2) << "the store was saved";
  EXPECT_TRUE(mapFileExists());
}

TEST_F(UltoFilesTest, AReceivedStoreWithoutThisModemsMapKeepsTheMapFile) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  ultoMap.createUltoMapBuffer();
  // Copies the bytes out, because the buffer belongs to the store that is reset next.
  const Bytes file(ultoMap.ultoMapBuffer, ultoMap.ultoMapBuffer + ultoMap.ultoMapBufferSize);
  resetStore();
  enterAsThird(7);  // map 7: in no store
  std::string out;
  EXPECT_EQ(sendFile(ULTO_FILE_ULTO_MAP, file, &out), 0) << out;
  EXPECT_NE(out.find("Ultomap saved\r"), std::string::npos) << out;
  EXPECT_NE(out.find("No map 7 in ultomap, map file kept \r\n"), std::string::npos) << out;
  EXPECT_FALSE(mapFileExists());
  EXPECT_EQ(ultoMap.getSubmapsCount(4), 1);
}

TEST_F(UltoFilesTest, TheSameStoreAgainIsNoFailureAndNoRestart) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  // Saving first makes the stored file equal to the one about to arrive, which is the condition
  // for neither saving nor restarting.
  ASSERT_TRUE(ultoMap.save_ultomap_file());
  const Bytes file(ultoMap.ultoMapBuffer, ultoMap.ultoMapBuffer + ultoMap.ultoMapBufferSize);
  enterAsThird(4);
  std::string out;
  EXPECT_EQ(sendFile(ULTO_FILE_ULTO_MAP, file, &out), 0) << out;
  EXPECT_EQ(out.find("fail"), std::string::npos) << out;
  EXPECT_EQ(out.find("Ultomap saved"), std::string::npos) << out;
  EXPECT_FALSE(mapFileExists());
}

TEST_F(UltoFilesTest, AFailedSaveKeepsTheStoreAndTheProgram) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  enterAsThird(4);
  const Bytes file = {0};  // an empty store
  DurableFileOps ops;
  // Makes the save fail at its flush to disk, after the received file has been accepted.
  ops.fsync = [](int) { return -1; };
  durable_file_set_ops(ops);
  std::string out;
  const int status = sendFile(ULTO_FILE_ULTO_MAP, file, &out);
  // The replaced operations are global, so they are put back before any check can end the test
  // early and leave later tests with a failing fsync.
  durable_file_set_ops({});
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Ultomap save fail\r"), std::string::npos) << out;
  EXPECT_EQ(ultoMap.getSubmapsCount(4), 1) << "the store as it was";
  EXPECT_FALSE(mapFileExists());
}

TEST_F(UltoFilesTest, OnlyTheLiveMapIsServedItemByItem) {
  twoBeaconLiveMap();
  const Bytes live = liveMapItems(6);
  ASSERT_GT(live.size(), 100u);
  // Ids 1 and 2 are logged like any request but get no answer; id 3 is the live map.
  EXPECT_EQ(reply(fileRequest(1, 0, 0, {6})), "Get file item 1 0 0  SZ=1\r\n");
  EXPECT_EQ(reply(fileRequest(2, 0, 0, {6})), "Get file item 2 0 0  SZ=1\r\n");
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(reply(fileRequest(3, 0, 0, {6})), "Get file item 3 0 0  SZ=1\r\nSend file item size= 13 100\r\n");
  // Only the request at position 0 names the map; this one has no tail and is served from the
  // buffer built then.
  EXPECT_EQ(reply(fileRequest(3, 0, 100)), "Get file item 3 0 100  SZ=0\r\n" +
                                              std::string("Send file item size= 13 ") +
                                              std::to_string(std::min<size_t>(100, live.size() - 100)) + "\r\n");
  const std::vector<Bytes> items = sentPackets(ULTO_CODE_FILE_SENT);
  ASSERT_EQ(items.size(), 2u);
  Bytes first = le24(kOwnCpuId);
  first += fileHeader(3, static_cast<uint32_t>(live.size()), 0);
  first.insert(first.end(), live.begin(), live.begin() + 100);
  EXPECT_EQ(items[0], first);
  // Skips the 3-byte CPU id and 10-byte header to compare the data alone.
  EXPECT_EQ(Bytes(items[1].begin() + 13, items[1].end()),
            Bytes(live.begin() + 100, live.begin() + std::min<size_t>(200, live.size())));
}

TEST_F(UltoFilesTest, RequestsThatDoNotFitSendNothing) {
  twoBeaconLiveMap();
  // Begins serving file 3, so the requests below are judged against a transfer under way.
  reply(fileRequest(3, 0, 0, {6}));
  sim.clearCaptures();
  EXPECT_EQ(reply(multiModemReply(ULTO_CODE_FILE_REQUEST, Bytes(12, 0))), "");
  EXPECT_EQ(reply(fileRequest(2, 0, 100)), "") << "another file than the one begun";
  EXPECT_EQ(reply(fileRequest(3, 0, 100000)), "Get file item 3 0 100000  SZ=0\r\n") << "past the buffer";
  // Position 0 starts a new transfer and therefore needs the map id byte, even though a buffer
  // already exists.
  EXPECT_EQ(reply(fileRequest(3, 0, 0)), "Get file item 3 0 0  SZ=0\r\nFile request without map id \r\n");
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(UltoFilesTest, AMapFileWithoutAMapIsASaveFailureThatKeepsTheStore) {
  loadIni("[map 4]\n[submap 1]\nMap_ID = 4\n");
  enterAsThird(4);
  std::string out;
  EXPECT_EQ(sendFile(ULTO_FILE_ONE_MAP, {0}, &out), 0) << "an empty map: nothing to replace";
  EXPECT_NE(out.find("Ultomap save fail (map)\r"), std::string::npos) << out;
  EXPECT_EQ(ultoMap.getSubmapsCount(4), 1);
  EXPECT_FALSE(mapFileExists());
}
