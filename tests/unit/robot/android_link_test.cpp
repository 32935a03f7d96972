// The Android link's connect, switch, passes, replies, faults and release against the
// simulated phone.
#include <condition_variable>
#include <thread>

#include "android_fixture.h"
#include "main/cpu_id.h"
#include "motors_fixture.h"

using namespace qxrobot;
using qxsim::PhoneFaults;
using qxsim::PhoneMode;

TEST_F(AndroidLinkTest, NoPhoneAsksForReconnectEvery31Passes) {
  capture();
  EXPECT_FALSE(androidConnectTry());
  // The link puts up with 30 passes without a reply; the 31st gives up and asks for a reconnect.
  passes(30);
  EXPECT_FALSE(androidReconnectNeeded());
  passes(1);
  EXPECT_TRUE(androidReconnectNeeded());
  // Makes one connect attempt and withdraws the request even though the attempt fails. Calling it
  // again without a new request does nothing, so the console shows two failed attempts: this one
  // and the first.
  androidPassed1Sec();
  EXPECT_FALSE(androidReconnectNeeded());
  androidPassed1Sec();  // nothing asked: no attempt
  std::string out = console();
  EXPECT_EQ(count(out, "Android: problem acquireing handle\nAFailed init libusb\n"), 2);
  EXPECT_EQ(count(out, " ---------------- Libusb init OK \n"), 1);
  EXPECT_EQ(count(out, "--- No Android conection. Reconnecting...\r"), 1);
  EXPECT_FALSE(androidIsConnected());
  EXPECT_EQ(usb.inits(), 1);
}

TEST_F(AndroidLinkTest, FailedLibusbInitIsTriedAgainAndNeverExited) {
  usb.failInit(true);
  capture();
  EXPECT_FALSE(androidConnectTry());
  EXPECT_FALSE(androidConnectTry());
  std::string out = console();
  EXPECT_EQ(count(out, " ---------------- Libusb init failed \nAFailed init libusb\n"), 2);
  EXPECT_EQ(usb.inits(), 2);
  androidDisconnect();
  // No init succeeded, so there is nothing for libusb's exit to end.
  EXPECT_EQ(usb.exits(), 0);
}

TEST_F(AndroidLinkTest, SwitchesANormalPhoneIntoAccessoryMode) {
  phone.setMode(PhoneMode::normal);
  capture();
  ASSERT_TRUE(androidConnectTry());
  std::string out = console();
  EXPECT_NE(out.find("Android: verion code device: 2\nAndroid: accessory identification sent\n"
                     "Android: attempted to put device into accessory mode\n"
                     "Android: interface claimed, ready to transfer data\nAndroid connect done, no errors\n"),
            std::string::npos);
  EXPECT_TRUE(androidIsConnected());
  EXPECT_EQ(phone.mode(), PhoneMode::accessory);
  std::vector<qxsim::PhoneControl> c = phone.controls();
  // Request 51 reads the protocol version, six requests 52 send the texts and request 53 starts
  // accessory mode: 1 + 6 + 1 = 8. ASSERT, because c[7] is read below.
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0].requestType, 0xC0);
  EXPECT_EQ(c[0].request, 51);
  const char* texts[6] = {"Quorvantix", "Cubbot", "Cubbot", "1.0", "https://quorvantix.example/cubbot", "1234"};
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[1 + i].requestType, 0x40);
    EXPECT_EQ(c[1 + i].request, 52);
    EXPECT_EQ(c[1 + i].index, i);
    EXPECT_EQ(phone.identification(i), std::string(texts[i], std::strlen(texts[i]) + 1));
  }
  EXPECT_EQ(c[7].request, 53);
  EXPECT_TRUE(c[7].data.empty());
  for (const qxsim::PhoneControl& k : c) EXPECT_EQ(k.timeoutMs, 1000u);
  EXPECT_EQ(usb.openHandles(), 1);  // the normal-mode handle is closed
}

TEST_F(AndroidLinkTest, PhoneAlreadyInAccessoryMode) {
  phone.setMode(PhoneMode::accessory);
  capture();
  ASSERT_TRUE(androidConnectTry());
  EXPECT_NE(console().find("Android already in accessory mode\nAndroid connect done, no errors\n"),
            std::string::npos);
  EXPECT_TRUE(phone.controls().empty());
}

TEST_F(AndroidLinkTest, PhoneGoneDuringSwitchReleasesAndReportsTheError) {
  phone.setMode(PhoneMode::normal);
  PhoneFaults f;
  f.controlDelayUs = 7;  // the phone goes away while the first control transfer runs
  phone.setFaults(f);
  // The 7 us delay marks the control transfer: the hook knows it by that number and removes the
  // phone in the middle. This replaces the fixture's hook, so the link's pauses do not move the
  // fake clock here.
  platform_set_sleep_hook([this](uint32_t us) {
    if (us == 7) phone.setMode(PhoneMode::absent);
  });
  capture();
  EXPECT_FALSE(androidConnectTry());
  std::string out = console();
  // D1 to D5 are the marks the release prints, so a failed switch gives its handle back by itself.
  EXPECT_NE(out.find("\nError: LIBUSB_ERROR_NO_DEVICE\nNo such device (it may have been disconnected).\n"
                     "Error setting up accessory\nD1D2D3D4D5"),
            std::string::npos);
  EXPECT_FALSE(androidIsConnected());
  EXPECT_EQ(usb.openHandles(), 0);
}

TEST_F(AndroidLinkTest, StatePacketCarriesTelemetryAndLidars) {
  connectIn(PhoneMode::accessory);
  phone.setReply(0x0F, 0);
  {
    // The lock ends with this block, before the update calls. std::mutex is not recursive, so a
    // callee that took motorsLock as well would otherwise block for good.
    std::lock_guard<std::mutex> g(motorsLock);
    // The packet carries finer units: 74 x 100 mV becomes 7400 mV (E8 1C), 150 x 10 mA becomes
    // 1500 mA (DC 05) and 300 cm becomes 3000 mm.
    telemetryPacket1.vbat_x100mv = 74;
    telemetryPacket1.robot_pos_x_cm = -12;
    telemetryPacket1.robot_pos_y_cm = 300;
    telemetryPacket1.ibat_x10ma = 150;
    telemetryPacket1.left_odo_speed_mms = -40;
  }
  lidars_data[3] = {1234, 2};
  androidUpdateTelemetry();
  androidUpdateLidars();
  passes(1);
  ASSERT_GE(phone.packets().size(), 1u);
  Bytes p = phone.packets()[0];
  ASSERT_EQ(p.size(), 71u);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 13), hexBytes("FF 47 31 00 40 E8 1C DC 05 88 FF FF FF"));
  EXPECT_EQ(get_int32(p.data() + 5 + 8), 3000);
  EXPECT_EQ(get_int16(p.data() + 5 + 18), -40);
  // Lidar 3 sits at 22 + 2 x 3 in the data. Its first value, 1234, is in the low 12 bits and the
  // second in the top 4: 1234 + 8192 = 9426.
  EXPECT_EQ(get_uint16(p.data() + 5 + 22 + 6), 1234 | (2 << 12));
  EXPECT_EQ(phone.badPackets(), 0);
}

TEST_F(AndroidLinkTest, VersionsUntilAllThreeAccepted) {
  connectIn(PhoneMode::accessory);
  struct Case {
    uint8_t flags;
    int versionsPerPass;
  };
  // Each value but 0x0F leaves at least one of the three unaccepted, so versions go out with each
  // pass; only 0x0F stops them.
  const Case cases[] = {{0x00, 1}, {0x07, 1}, {0x0B, 1}, {0x0F, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    phone.setReply(c.flags, 0);
    passes(1);  // the reply to this pass's state packet sets the flags
    phone.clearCaptures();
    passes(3);
    EXPECT_EQ(packetsOf(ANDROID_ID_STATE), 3);
    EXPECT_EQ(packetsOf(ANDROID_ID_VERSIONS), 3 * c.versionsPerPass);
  }
  // A radio change asks for versions again even though they were accepted. The mark is taken down
  // on the way, so two passes bring one packet.
  nimbetRadioChanged.store(true);
  phone.clearCaptures();
  passes(2);
  EXPECT_EQ(packetsOf(ANDROID_ID_VERSIONS), 1);  // once more after a radio change
  EXPECT_FALSE(nimbetRadioChanged.load());
}

TEST_F(AndroidLinkTest, VersionsDataFromIdentitiesAndReaders) {
  connectIn(PhoneMode::accessory);
  QuorvantixNimbet reader0;
  reader0.radioSettings = {21, 4, 1};
  reader0.address = 21;
  nimbet_1 = &reader0;
  std::strcpy(cpu_id_short, "A1B2C3D4");
  {
    std::lock_guard<std::mutex> g(motorsLock);
    std::strcpy(odo_cpu_id_short, "00BEEF");
    odo_cpu_id_received = true;
  }
  passes(1);
  ASSERT_EQ(packetsOf(ANDROID_ID_VERSIONS), 1);
  // Packet 0 is the state; the versions follow in the same pass. The short id A1B2C3D4 is cut to 6
  // characters, and nimbet_1's radio lands in the second radio place, 15 04 01 for 21, 4, 1.
  Bytes v = phone.packets()[1];
  EXPECT_EQ(Bytes(v.begin() + 5, v.begin() + 5 + 18),
            hexBytes("41 31 42 32 43 33 30 30 42 45 45 46 00 00 00 15 04 01"));
  EXPECT_EQ(reader0.radio_needed, 3);  // untouched: settings agree with the stream
  std::strcpy(cpu_id_short, "000000");
}

TEST_F(AndroidLinkTest, RadioRereadsAtMostEvery11Seconds) {
  connectIn(PhoneMode::accessory);
  QuorvantixNimbet reader0, reader1;
  reader0.radioSettings = {21, 4, 1};
  reader0.address = 22;  // the stream says another address
  reader1.radioSettings = {30, 4, 1};
  reader1.address = 30;
  nimbet_1 = &reader0;
  nimbet_2 = &reader1;
  nimbet_main.store(&reader1);
  capture();
  int retries = 0;
  for (int i = 0; i < 30; i++) {
    // Set to 0 before each pass, so a 3 found after it was written by that pass. Reader 0 alone
    // disagrees with its stream, yet both readers are asked to read again.
    reader0.radio_needed = reader1.radio_needed = 0;
    passes(1);  // each pass with versions lasts about 0.2 s of the fake clock
    clock.advance(0.5);
    if (reader0.radio_needed == 3) {
      EXPECT_EQ(reader1.radio_needed, 3);
      retries++;
    }
  }
  std::string out = console();
  EXPECT_EQ(count(out, "---- Retry nimbets radio read \r"), retries);
  // About 21 s of passes: at the first pass, after 11 s and after 22 s at most.
  EXPECT_EQ(retries, 2);
  Bytes v = phone.packets().back();
  // nimbet_main points to reader 1, so its radio (0x1E = 30) comes first and reader 0's (0x15 =
  // 21) second.
  EXPECT_EQ(Bytes(v.begin() + 5 + 12, v.begin() + 5 + 18), hexBytes("1E 04 01 15 04 01"));
}

TEST_F(AndroidLinkTest, ButtonsFollowTheReplyAndClearWhenTheLinkIsLost) {
  connectIn(PhoneMode::accessory);
  phone.setReply(0x0F, 0x0008);
  passes(1);
  EXPECT_EQ(getAndroidButtonsFlags(), 0x0008u);
  phone.setReply(0x0F, 0x0220);
  passes(1);
  EXPECT_EQ(getAndroidButtonsFlags(), 0x0220u);
  PhoneFaults silent;
  silent.silent = true;
  phone.setFaults(silent);
  passes(30);
  EXPECT_EQ(getAndroidButtonsFlags(), 0x0220u);  // still within the link's patience
  passes(1);
  EXPECT_EQ(getAndroidButtonsFlags(), 0u);
  EXPECT_TRUE(androidReconnectNeeded());
  EXPECT_FALSE(androidIsConnected());
}

TEST_F(AndroidLinkTest, NothingIsSentOnceTheLinkIsDeclaredLost) {
  connectIn(PhoneMode::accessory);
  PhoneFaults silent;
  silent.silent = true;
  phone.setFaults(silent);
  passes(31);  // versions are still wanted: nothing was ever accepted
  EXPECT_TRUE(androidReconnectNeeded());
  EXPECT_EQ(packetsOf(ANDROID_ID_STATE), 31);
  EXPECT_EQ(packetsOf(ANDROID_ID_VERSIONS), 30);  // not after the pass that gave up
  passes(5);
  // 31 state packets and 30 versions make 61. The five passes after the loss add none: sending
  // waits for a new connection.
  EXPECT_EQ(phone.packets().size(), 61u);
}

TEST_F(AndroidLinkTest, ReleaseClearsTheButtons) {
  connectIn(PhoneMode::accessory);
  phone.setReply(0x0F, 0x0080);
  passes(1);
  ASSERT_EQ(getAndroidButtonsFlags(), 0x0080u);
  deInit();
  EXPECT_EQ(getAndroidButtonsFlags(), 0u);
}

TEST_F(AndroidLinkTest, Id66ReplyResetsFailuresButChangesNoFlag) {
  connectIn(PhoneMode::accessory);
  phone.setReply(0x0F, 0x0008);
  passes(1);
  PhoneFaults silent;
  silent.silent = true;
  phone.setFaults(silent);
  passes(30);
  phone.setFaults({});
  // This reply breaks the row of failures at 30, so the link lives through 61 passes. Its flags
  // 0x00 and buttons 0x0002 are ignored because of the id 66.
  phone.setReply(0x00, 0x0002, 66);
  passes(1);  // resets the count: 30 more silent passes are still patience
  phone.setFaults(silent);
  passes(30);
  EXPECT_FALSE(androidReconnectNeeded());
  EXPECT_EQ(getAndroidButtonsFlags(), 0x0008u);
  EXPECT_EQ(packetsOf(ANDROID_ID_VERSIONS), 0);  // flags still all accepted
}

TEST_F(AndroidLinkTest, BadRepliesCountAsNone) {
  struct Case {
    const char* name;
    PhoneFaults faults;
    int crcLines;      // per pass
    int readsPerPass;  // bulk reads the phone saw
  };
  PhoneFaults badCrc, shortReply;
  badCrc.badCrc = true;
  shortReply.shortReply = true;
  // A pass holds two exchanges, state and versions. A bad CRC gives one line and two reads in
  // each, a short reply no line and one read.
  const Case cases[] = {{"bad crc", badCrc, 2, 4}, {"short", shortReply, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    androidInit();
    phone.setFaults({});
    connectIn(PhoneMode::accessory);
    phone.setFaults(c.faults);
    capture();
    passes(30);
    EXPECT_FALSE(androidReconnectNeeded());
    passes(1);
    std::string out = console();
    EXPECT_TRUE(androidReconnectNeeded());
    // Half of each pass is the versions exchange, which the pass that gives up skips.
    EXPECT_EQ(count(out, "Android CRC failed \r"), 31 * c.crcLines - c.crcLines / 2);
    // For a bad CRC that is 31 x 4 - 2 = 122 reads, for a short reply 31 x 2 - 1 = 61.
    EXPECT_EQ(phone.reads(), 31 * c.readsPerPass - c.readsPerPass / 2);
    EXPECT_EQ(getAndroidButtonsFlags(), 0u);
  }
}

TEST_F(AndroidLinkTest, UnpluggedPhoneIsReconnectedWhenBack) {
  connectIn(PhoneMode::accessory);
  phone.setReply(0x0F, 0x0008);
  PhoneFaults unplug;
  unplug.unplugAfter = 4;
  phone.setFaults(unplug);
  passes(4);
  EXPECT_EQ(phone.mode(), PhoneMode::absent);
  // The link gives up at 31 failures in a row, so one of the first four passes must have failed
  // already.
  passes(30);
  EXPECT_TRUE(androidReconnectNeeded());
  EXPECT_EQ(getAndroidButtonsFlags(), 0u);
  phone.setMode(PhoneMode::accessory);
  capture();
  androidPassed1Sec();
  std::string out = console();
  // The lost link kept its handle; the reconnect releases it, printing D1 to D5, before it
  // connects.
  EXPECT_NE(out.find("--- No Android conection. Reconnecting...\rD1D2D3D4D5"), std::string::npos);
  EXPECT_TRUE(androidIsConnected());
  phone.clearCaptures();
  passes(1);
  EXPECT_EQ(packetsOf(ANDROID_ID_STATE), 1);
}

TEST_F(AndroidLinkTest, EveryThirdReleaseOfAnOpenHandleResetsTheDevice) {
  phone.setMode(PhoneMode::accessory);
  capture();
  for (int i = 0; i < 6; i++) {
    ASSERT_TRUE(androidConnectTry());
    deInit();
    deInit();  // already released: only the marker
  }
  std::string out = console();
  // Six open handles were released, and the third and sixth release reset the device. The second
  // deInit() of each turn prints D1 but not D5 and does not count towards the three: 12 times D1,
  // 6 times D5.
  EXPECT_EQ(phone.resets(), 2);
  EXPECT_EQ(count(out, "Reset Android device\r"), 2);
  EXPECT_EQ(count(out, "D1"), 12);
  EXPECT_EQ(count(out, "D5"), 6);
  EXPECT_EQ(usb.openHandles(), 0);
}

TEST_F(AndroidLinkTest, DisconnectEndsLibusbOnceAfterAGoodInit) {
  phone.setMode(PhoneMode::accessory);
  ASSERT_TRUE(androidConnectTry());
  androidDisconnect();
  EXPECT_EQ(usb.exits(), 1);
  EXPECT_EQ(usb.openHandles(), 0);
  androidDisconnect();
  EXPECT_EQ(usb.exits(), 1);
}

// The link thread against the phone: state packets flow until the program stops it.
TEST_F(AndroidLinkTest, ThreadSendsUntilStopped) {
  // Replaces the hook that moves the fake clock, which the link's own thread would otherwise
  // change while this thread runs.
  platform_set_sleep_hook([](uint32_t) { std::this_thread::yield(); });
  phone.setMode(PhoneMode::normal);
  phone.setReply(0x0F, 0x0008);
  capture();
  androidConnect();
  // The bound of 200000 turns lets a thread that never sends fail the checks below instead of
  // hanging the test.
  for (int i = 0; i < 200000 && (packetsOf(ANDROID_ID_STATE) < 5 || getAndroidButtonsFlags() != 8); i++)
    std::this_thread::yield();
  androidDisconnect();
  std::string out = console();
  EXPECT_GE(packetsOf(ANDROID_ID_STATE), 5);
  EXPECT_EQ(getAndroidButtonsFlags(), 0u);  // released at the end
  EXPECT_NE(out.find("Android connect done, no errors\n"), std::string::npos);
  EXPECT_NE(out.find("Close Android thread \r"), std::string::npos);
  EXPECT_EQ(usb.exits(), 1);
  EXPECT_EQ(phone.badPackets(), 0);
}
