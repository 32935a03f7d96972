/*
 * Checks how a settings reset combines hard defaults with the user defaults stored in the same
 * record. A user-default block counts only when its CRC matches; for modes and router a 64-bit
 * mask then selects the fields to copy, while floors are taken as a whole. Tests therefore write
 * the field values and the mask first and seal the block with its CRC last. A reset called with
 * true starts from the hard defaults, and one called with false keeps the live values and applies
 * just the selected fields.
 */
#include "settings_fixture.h"

namespace {

// Offsets in the file: the user-default field, the live field it restores (0 = none).
struct FieldCase {
  int bit;
  uint16_t defaultOfs;
  // Offset 0 belongs to the outer signature and can never be a restored field, which leaves 0 free
  // to mean none.
  uint16_t liveOfs;
  uint8_t size;
};

// The stored fields lie in mask-bit order without gaps, but the live ones do not: bit 3 goes to 12
// and bit 4 to 11.
const FieldCase modeFields[] = {
    {0, 306, 8, 1},  {1, 307, 9, 1},  {2, 308, 10, 1}, {3, 309, 12, 1},
    {4, 310, 11, 1}, {5, 311, 15, 1}, {6, 312, 16, 1}, {7, 313, 17, 1},
    {8, 314, 18, 1}, {9, 315, 19, 1}, {10, 316, 20, 1},
};

// The stored fields are packed, so some wide ones sit at odd offsets such as 361, while the live
// ones are aligned. Bit 18 has no live field, and selecting it must leave the plain defaults.
const FieldCase routerFields[] = {
    {0, 327, 28, 1},  {1, 328, 30, 2},  {2, 330, 32, 4},  {3, 334, 36, 4},  {4, 338, 40, 4},
    {5, 342, 44, 1},  {6, 343, 45, 1},  {7, 344, 46, 1},  {8, 345, 47, 1},  {9, 346, 48, 1},
    {10, 347, 49, 1}, {11, 348, 50, 1}, {12, 349, 51, 1}, {13, 350, 52, 1}, {14, 351, 53, 1},
    {15, 352, 54, 1}, {16, 353, 55, 1}, {17, 354, 56, 1}, {18, 355, 0, 1},  {19, 356, 60, 4},
    {20, 360, 64, 1}, {21, 361, 66, 2}, {22, 363, 68, 2}, {23, 365, 70, 2},
};

struct Block {
  // A block ends with eight mask bytes and two CRC bytes. For modes that is 306 + 11 = 317 for the
  // mask, 325 for the CRC and 327 for the next block.
  uint16_t ofs, size, maskOfs;  // size includes the CRC
  uint16_t liveOfs, liveSize;
};
const Block modesBlock = {306, 21, 317, 4, 20};
const Block routerBlock = {327, 50, 367, 24, 52};

// The CRC covers the mask too, so setMask has to run before this.
void sealBlock(const Block& b) { set_crc16(liveBytes() + b.ofs, static_cast<uint8_t>(b.size - 2)); }

void setMask(const Block& b, uint64_t mask) {
  // The lowest byte comes first, so mask bit 19 lands in the third byte as bit 3.
  for (int i = 0; i < 8; i++) liveBytes()[b.maskOfs + i] = static_cast<uint8_t>(mask >> (8 * i));
}

class UserDefaults : public SettingsStoreTest {
 protected:
  // Puts a distinct value into one user-default field, selects it alone and checks that a
  // hard reset changes exactly the live field the layout names, with those bytes.
  void checkField(const Block& block, const FieldCase& f, void (*reset)(bool)) {
    SCOPED_TRACE(testing::Message() << "field " << f.bit);
    std::memset(&saveable_data_cflash, 0, sizeof saveable_data_cflash);
    uint8_t value[4];
    // Bytes differ within a field and between neighbouring fields, so a wrong width, order or
    // source shows. The four bytes for bit 2 are A3, B3, C3 and D3.
    for (int i = 0; i < f.size; i++) value[i] = static_cast<uint8_t>(0xA1 + f.bit + 16 * i);
    std::memcpy(liveBytes() + f.defaultOfs, value, f.size);
    setMask(block, uint64_t{1} << f.bit);
    sealBlock(block);

    reset(true);

    Bytes expected = expectedDefaultImage();
    if (f.liveOfs != 0) std::memcpy(expected.data() + f.liveOfs, value, f.size);
    Bytes live = liveImage();
    // The comparison stops at the block that was reset, because the rest of the live record is
    // still zero from the memset.
    EXPECT_TRUE(std::equal(live.begin() + block.liveOfs, live.begin() + block.liveOfs + block.liveSize,
                           expected.begin() + block.liveOfs));
  }
};

TEST_F(UserDefaults, EachModesMaskBitRestoresItsOwnField) {
  for (const FieldCase& f : modeFields) checkField(modesBlock, f, cflash_set_default_modes);
}

TEST_F(UserDefaults, EachRouterMaskBitRestoresItsOwnField) {
  for (const FieldCase& f : routerFields) checkField(routerBlock, f, cflash_set_default_router);
}

TEST_F(UserDefaults, RouterMask0x10TakesOnlyTheControlWordAndABadCrcIsIgnored) {
  saveable_data_cflash.defaultRouter.controlWord = 0x00C0FFEE;
  saveable_data_cflash.defaultRouter.updateRateIndex = 9;
  // Bit 4 selects the control word. The 9 stored for updateRateIndex is not selected, so the hard
  // default 4 must win.
  setMask(routerBlock, 0x10);
  sealBlock(routerBlock);

  cflash_set_default_router(true);
  EXPECT_EQ(saveable_data_cflash.router_saveable.controlWord, 0x00C0FFEEu);
  EXPECT_EQ(saveable_data_cflash.router_saveable.updateRateIndex, 4);

  // Offset 350 holds a field the mask does not select, but the CRC covers the whole block. The
  // mismatch discards the selected control word as well, which falls back to 10.
  liveBytes()[350] ^= 1;  // one byte of the block changed after its CRC was taken
  cflash_set_default_router(true);
  EXPECT_EQ(saveable_data_cflash.router_saveable.controlWord, 10u);
}

TEST_F(UserDefaults, MaskBitsBeyondTheLastFieldAreIgnored) {
  saveable_data_cflash.defaultModes.nmeaNimbet = 42;
  // Modes have 11 user-default fields, bits 0 to 10. The 53 higher bits must select nothing.
  setMask(modesBlock, ~uint64_t{0});
  sealBlock(modesBlock);
  cflash_set_default_modes(true);
  EXPECT_EQ(saveable_data_cflash.mode_saveable.nmeaNimbet, 42);
  EXPECT_EQ(saveable_data_cflash.mode_saveable.mode_b14, 30);  // no user default for it
  EXPECT_EQ(saveable_data_cflash.mode_saveable.nmeaFramesMask, 0);  // copied as stored, unchecked
}

TEST_F(UserDefaults, SoftResetKeepsLiveValuesAndOnlyTheRouterChecksumMoves) {
  // Hard resets first give both blocks known values and checksums to compare with later.
  cflash_set_default_modes(true);
  cflash_set_default_router(true);
  saveable_data_cflash.mode_saveable.telemetryInterval = 5;
  saveable_data_cflash.mode_saveable.nmeaNimbet = 9;
  saveable_data_cflash.router_saveable.rssi_trust = 5;
  saveable_data_cflash.defaultModes.nmeaNimbet = 3;
  // Bit 5 is nmeaNimbet, so the soft reset replaces the live 9 with 3 and leaves telemetryInterval
  // at 5.
  setMask(modesBlock, 1u << 5);
  sealBlock(modesBlock);
  const uint16_t modesBefore = saveable_data_cflash.checksums.modes_checksum;
  const uint16_t routerBefore = saveable_data_cflash.checksums.router_checksum;

  cflash_set_default_modes(false);
  cflash_set_default_router(false);

  EXPECT_EQ(saveable_data_cflash.mode_saveable.telemetryInterval, 5);
  EXPECT_EQ(saveable_data_cflash.mode_saveable.nmeaNimbet, 3);
  EXPECT_EQ(saveable_data_cflash.router_saveable.rssi_trust, 5);
  // The modes block did change, yet its stored checksum keeps the old value. The router checksum
  // is taken again and now includes the edited rssi_trust.
  EXPECT_EQ(saveable_data_cflash.checksums.modes_checksum, modesBefore);
  EXPECT_NE(saveable_data_cflash.checksums.router_checksum, routerBefore);
  EXPECT_EQ(saveable_data_cflash.checksums.router_checksum, getRouterChecksum());
}

TEST_F(UserDefaults, ValidFloorsBlockReplacesFlagsAndAllFloors) {
  DefaultFloors& d = saveable_data_cflash.defaultFloors;
  d.flags = 6;
  for (int i = 0; i < 16; i++) {
    d.floors[i].baseLevel_mm = -1000 * i;
    d.floors[i].height_mm = 2000 + i;
    d.floors[i].flags = static_cast<uint8_t>(i);
  }
  // The CRC covers the 145 bytes from 377 to 521 and sits at 522, at the very end of the image.
  // There is no mask here, so a valid block replaces the flags and all 16 floors.
  set_crc16(liveBytes() + 377, 145);

  cflash_set_default_floors();
  const tfloors_saveable& fl = saveable_data_cflash.floors_saveable;
  EXPECT_EQ(fl.flags, 6);
  EXPECT_EQ(fl.floors[15].baseLevel_mm, -15000);
  EXPECT_EQ(fl.floors[15].height_mm, 2015);
  EXPECT_EQ(fl.floors[7].flags, 7);
  EXPECT_EQ(saveable_data_cflash.checksums.floors_checksum, getFloorsChecksum());

  // One changed byte invalidates the block, and the next reset returns to the hard defaults, with
  // floor 15 at 15 * 3500 = 52500. The reference fl sees the new values directly.
  liveBytes()[400] ^= 1;
  cflash_set_default_floors();
  EXPECT_EQ(fl.flags, 1);
  EXPECT_EQ(fl.floors[15].baseLevel_mm, 15 * 3500);
  EXPECT_EQ(fl.floors[7].height_mm, 3500);
}

TEST_F(UserDefaults, RepairAtLoadAppliesStoredUserDefaults) {
  Bytes file = expectedDefaultImage();
  // The damage is needed: user defaults come in through the repair, and an intact router block
  // would be loaded as stored.
  file[24] ^= 1;             // router block damaged
  put32(file, 356, 0x19);    // user default controlWord2 (bit 0 set)
  file[369] = 1 << 3;        // mask bit 19: third mask byte, bit 3
  // The 48 bytes are the router block of 50 without its CRC.
  set_crc16(file.data() + 327, 48);
  writeFile("settings.bin", file);

  cflash_init();

  EXPECT_EQ(saveable_data_cflash.router_saveable.controlWord2, 0x18u);  // bit 0 cleared at load
  EXPECT_EQ(readFile("settings.bin"), liveImage());
}

}  // namespace
