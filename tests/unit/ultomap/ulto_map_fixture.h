// Shared set-up of the ulto map tests: the map-file fixture's router and scratch folder,
// which is also the sandbox root, so "/home/pi/orbinode/ulto_map.*" land inside it; the
// store emptied and this modem's map id back to none before and after each test.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "map/ulto_map.h"
#include "platform/seams/qx_platform.h"
#include "router/ulto_network.h"
#include "support/fake_clock.h"
#include "unit/mapfiles/map_file_fixture.h"

// The settings file of the byte tests: map 2 on channel 3, submap 7 with member 5.
constexpr const char* kSampleIni =
    "[map 2]\n"
    "Radio_channr = 3\n"
    "[submap 7]\n"
    "Map_ID = 2\n"
    "beacon5 = 1\n"
    "Height_beacon5 = 1.2\n"
    "Starting_beacon_0 = 5\n"
    "Submap_rotation = 4550\n"
    "Submap_plane_ex = 0\n"
    "Submap_plane_ey = 0\n"
    "Submap_plane_ez = 0\n"
    "Service_area_X0 = 1.2\n"
    "Service_area_Y0 = -0.5\n"
    "[beacon 5]\n"
    "Position_X = 1.5\n"
    "Position_Y = -2\n"
    "Position_Z = 0.25\n"
    "Nimbet_Height = 0.8\n"
    "Nimbet_mode = 1\n"
    "US_Frequency = 31000\n"
    "US_Number_of_periods = 20\n"
    "US_TDMA_Sequence_size = 2\n"
    "US_TDMA_Sequence_pos = 3\n"
    "Manually_located = 1\n";

class UltoMapTest : public MapFileTest {
 protected:
  void SetUp() override {
    MapFileTest::SetUp();
    platform_set_root(dir_.path());
    mkdir(dir_.file("home").c_str(), 0755);
    mkdir(dir_.file("home/pi").c_str(), 0755);
    mkdir(dir_.file("home/pi/orbinode").c_str(), 0755);
    resetStore();
  }

  void TearDown() override {
    resetStore();
    platform_set_root("");
    MapFileTest::TearDown();
  }

  static void resetStore() {
    ultoMap.clearLists();
    ultoMap.clearUltoMapBuffer();
    ultoMap.fIsFrozen = false;
    ultoMap.saveTime = 0.0;
    set_map_id_in_ulto_map(255, false);
  }

  std::string binPath() const { return dir_.file("home/pi/orbinode/ulto_map.bin"); }
  std::string iniPath() const { return dir_.file("home/pi/orbinode/ulto_map.ini"); }

  void writeIni(const std::string& text) const { writeBytes(iniPath(), Bytes(text.begin(), text.end())); }

  // Reads text as the settings file, with its console line out of the way.
  void loadIni(const std::string& text) const {
    writeIni(text);
    console([] { ultomap_init(); });
  }

  static Bytes storeBuffer() {
    return Bytes(ultoMap.ultoMapBuffer, ultoMap.ultoMapBuffer + ultoMap.ultoMapBufferSize);
  }

  FakeClock clock_;
};
