/*
 * Checks what cflash_init makes of settings.bin at start: a good file is taken as it is, while a
 * missing, short or damaged one is repaired with defaults and saved again. Each test prepares the
 * file, and where needed the record in memory, as byte images, runs the load and compares the
 * record, the file and the printed save line. The images come from expectedDefaultImage, and
 * customImage changes one value in each block so that a block put back to its defaults can be told
 * from one that was kept. Memory matters too, because bytes that a short file does not supply stay
 * as they were before the load.
 */
#include <functional>

#include "settings_fixture.h"

namespace {

using SettingsLoad = SettingsStoreTest;

TEST_F(SettingsLoad, MissingFileCreatesTheHardDefaultFile) {
  std::string out = initCapturingOutput();

  EXPECT_EQ(readFile("settings.bin"), expectedDefaultImage());
  EXPECT_EQ(liveImage(), expectedDefaultImage());
  EXPECT_NE(out.find("Save ctrl word: 10 \r\n"), std::string::npos) << out;
  EXPECT_TRUE(cflash_checksums_default());
  // The fixture set this word to 0, so the 10 shows that the load handed the control word on to
  // the router.
  EXPECT_EQ(router_settings_control_word(), 10u);
  EXPECT_FALSE(fileExists("settings.bin.tmp"));
}

TEST_F(SettingsLoad, ChangedLiveFieldNoLongerEqualsTheDefaults) {
  cflash_init();
  saveable_data_cflash.router_saveable.rssi_trust = 7;
  // The sums must be taken again first, so that the changed field is part of what gets compared
  // with the defaults.
  cflash_recalc_current_checksums();
  EXPECT_FALSE(cflash_checksums_default());
}

// A valid image whose blocks each hold a value that differs from its default.
Bytes customImage() {
  // The checksums at 300 to 305 were computed before these changes and stay those of the default
  // image. The load must accept the file all the same.
  Bytes b = expectedDefaultImage();
  b[11] = 3;    // modes: nmeaFramesMask
  b[28] = 5;    // router: temperature_air_minus23
  b[88] = 7;    // second router: oscill_skip_count
  b[96] = 9;    // floors: flags
  b[296] = 4;   // systemProfile
  b[29] = 0xAB; // a router pad byte, carried as it is
  return b;
}

struct RepairCase {
  const char* name;
  std::function<void(Bytes&)> damage;  // applied to customImage(); null = no file
  bool modes, router, router2, floors, profile;  // block back to its default
  // True when the load has to write the file back, which also prints the save line.
  bool saved;
};

// A bad block signature resets that block alone. A bad outer signature resets no block but still
// causes a save. Extra bytes past 524, wrong stored checksums and altered user-default CRCs leave
// both the values and the file alone.
const RepairCase repairCases[] = {
    {"intact", [](Bytes&) {}, false, false, false, false, false, false},
    {"missing", nullptr, true, true, true, true, true, true},
    {"short 80 bytes", [](Bytes& b) { b.resize(80); }, true, true, true, true, true, true},
    {"empty", [](Bytes& b) { b.clear(); }, true, true, true, true, true, true},
    {"oversized", [](Bytes& b) { b.resize(600, 0x5A); }, false, false, false, false, false, false},
    {"outer signature", [](Bytes& b) { b[0] ^= 1; }, false, false, false, false, false, true},
    {"modes signature", [](Bytes& b) { b[7] ^= 0x80; }, true, false, false, false, false, true},
    {"router signature", [](Bytes& b) { b[24] ^= 1; }, false, true, false, false, false, true},
    {"second router signature", [](Bytes& b) { b[79] ^= 1; }, false, false, true, false, false, true},
    {"floors signature", [](Bytes& b) { b[92] ^= 1; }, false, false, false, true, false, true},
    {"profile signature", [](Bytes& b) { b[295] ^= 1; }, false, false, false, false, true, true},
    {"stored checksums", [](Bytes& b) { b[300] ^= 0xFF; b[302] ^= 0xFF; }, false, false, false, false, false, false},
    {"user-default CRCs", [](Bytes& b) { b[325] = 1; b[375] = 1; b[522] = 1; }, false, false, false, false, false, false},
};

TEST_F(SettingsLoad, RepairTable) {
  for (const RepairCase& c : repairCases) {
    SCOPED_TRACE(c.name);
    // Without this, valid blocks left in memory by the previous case would survive the missing and
    // short files, and the floors and the profile would not go back to their defaults.
    std::memset(&saveable_data_cflash, 0, sizeof saveable_data_cflash);
    std::remove("settings.bin");
    Bytes file = customImage();
    // An empty std::function tests false, so the missing case writes no file.
    if (c.damage) {
      c.damage(file);
      writeFile("settings.bin", file);
    }

    std::string out = initCapturingOutput();

    const tsaveable_data_cflash& s = saveable_data_cflash;
    EXPECT_EQ(s.signature, 0x7d73a46cu);
    EXPECT_EQ(s.mode_saveable.nmeaFramesMask, c.modes ? 14 : 3);
    EXPECT_EQ(s.router_saveable.temperature_air_minus23, c.router ? 0 : 5);
    EXPECT_EQ(s.router_saveable2.oscill_skip_count, c.router2 ? 1 : 7);
    EXPECT_EQ(s.floors_saveable.flags, c.floors ? 1 : 9);
    EXPECT_EQ(s.systemProfile, c.profile ? 0 : 4);
    EXPECT_EQ(s.mode_saveable.signature, 0x3b45a799u);
    EXPECT_EQ(s.router_saveable.signature, 0x9e481a1cu);
    EXPECT_EQ(s.router_saveable2.signature, 0x3607da1cu);
    EXPECT_EQ(s.floors_saveable.signature, 0xb6280e15u);
    EXPECT_EQ(s.profileSignature, 0x327a9065u);

    const bool printedSave = out.find("Save ctrl word:") != std::string::npos;
    EXPECT_EQ(printedSave, c.saved) << out;
    if (c.saved) {
      EXPECT_EQ(readFile("settings.bin"), liveImage());
    } else {
      // The file must stay byte for byte as it was, so the oversized one keeps its 600 bytes.
      EXPECT_EQ(readFile("settings.bin"), file);
    }
  }
}

TEST_F(SettingsLoad, RepairKeepsPadBytesReadFromTheFile) {
  Bytes file = customImage();
  file[24] ^= 1;  // router block repaired; its pads are not defaults
  writeFile("settings.bin", file);
  cflash_init();
  // Byte 29 lies between the one-byte field at 28 and the 16-bit field at 30. The repair sets
  // fields and does not clear the block as a whole, so the pad survives in memory and in the saved
  // file.
  EXPECT_EQ(liveImage()[29], 0xAB);
  EXPECT_EQ(readFile("settings.bin")[29], 0xAB);
}

// The 80 bytes end inside the second router block, which starts at 76. Modes and both router
// blocks go to their defaults because the read was short, while floors at 92 and the profile at
// 292 keep the valid contents already in memory.
TEST_F(SettingsLoad, ShortFileAtRestartKeepsFloorsAndProfileHeldInMemory) {
  Bytes running = customImage();
  setLiveImage(running);  // what the record holds before an in-process restart
  Bytes file = customImage();
  file[11] = 6;  // differs from memory: the bytes read do land in the record
  file.resize(80);
  writeFile("settings.bin", file);

  cflash_init();

  const tsaveable_data_cflash& s = saveable_data_cflash;
  EXPECT_EQ(s.mode_saveable.nmeaFramesMask, 14);        // defaulted: the read was short
  EXPECT_EQ(s.router_saveable.temperature_air_minus23, 0);
  EXPECT_EQ(s.router_saveable2.oscill_skip_count, 1);
  EXPECT_EQ(s.floors_saveable.flags, 9);                // kept from memory
  EXPECT_EQ(s.systemProfile, 4);
  EXPECT_EQ(readFile("settings.bin"), liveImage());
}

TEST_F(SettingsLoad, OversizedFileShrinksAtTheNextSave) {
  Bytes file = expectedDefaultImage();
  file.resize(700, 0x77);
  writeFile("settings.bin", file);
  cflash_init();
  // Loading reads the first 524 bytes and does not rewrite the file; the explicit save below is
  // what cuts it to size.
  EXPECT_EQ(readFile("settings.bin").size(), 700u);
  EXPECT_EQ(liveImage(), expectedDefaultImage());
  EXPECT_TRUE(cflash_save_saveable());
  EXPECT_EQ(readFile("settings.bin"), expectedDefaultImage());
}

TEST_F(SettingsLoad, ControlWord2LosesBit0AtEveryLoadAndControlWordGoesToTheRouter) {
  struct Case {
    uint32_t stored, loaded;
  } cases[] = {{3, 2}, {1, 0}, {2, 2}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Bytes file = expectedDefaultImage();
    // Offset 60 holds controlWord2 and offset 40 holds controlWord. The load clears bit 0 of the
    // first, so 3 becomes 2 and 1 becomes 0, and passes the second on unchanged, top bit included.
    put32(file, 60, c.stored);
    put32(file, 40, 0x8000F00Du);
    writeFile("settings.bin", file);

    cflash_init();

    EXPECT_EQ(saveable_data_cflash.router_saveable.controlWord2, c.loaded);
    EXPECT_EQ(router_settings_control_word(), 0x8000F00Du);
    EXPECT_EQ(readFile("settings.bin"), file);  // nothing repaired: the file keeps the bit
  }
}

TEST_F(SettingsLoad, SaveLinePrintsTheControlWordSigned) {
  cflash_init();
  // As a signed 32-bit number 0xFFFFFFFE is -2.
  saveable_data_cflash.router_saveable.controlWord = 0xFFFFFFFEu;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(cflash_save_saveable());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save ctrl word: -2 \r\n");
}

}  // namespace
