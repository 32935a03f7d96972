// The odometry (motors) board's firmware update from an image file: read whole into
// memory, then one step per main-loop pass through the positioning API library: the
// flash address, 32-byte chunks, the start; the drive's marker after success.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxrobot {

enum OdoFwUpdateStage : uint8_t { fwu_none = 0, fwu_starting = 1, fwu_progress = 2, fwu_finishing = 3 };

constexpr size_t ODO_FW_MAX = 500000;
constexpr uint32_t ODO_FW_ADDRESS = 0x8000;
constexpr size_t ODO_FW_CHUNK = 32;

// Start values: no transfer, no image.
void odoFwUpdateInit();
// Takes the image (system paths; a file that cannot be read or is over ODO_FW_MAX bytes
// changes nothing); the marker is touched after a successful update.
void startOdoFWUpdate(const std::string& fileName, const std::string& markerName);
bool odoFwUpdating();
OdoFwUpdateStage odoFwUpdateStage();
// One step; waits while no motors port is open.
void odoFwUpdateContinue();
// The chunk at offset of an image: its bytes, 0xFF past its end.
void odoFwChunk(const uint8_t* image, size_t size, uint32_t offset, uint8_t* out32);

// Each main-loop pass.
void continue_fw_updates();

}  // namespace qxrobot
