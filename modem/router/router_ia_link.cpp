#include "router/router_ia_link.h"

#include "Device/device_requests.h"

// Placeholders until the inverse-system cycle is built: no time reset has run, so the
// index and every counter stay 0 and no measuring distance is planned.
uint8_t getTimeResetIndex_ia() { return 0; }
uint8_t get_router_num_ranges_was_read_ia() { return 0; }
uint8_t get_router_num_remained_ranges_to_read_ia() { return 0; }
uint32_t getRangesMeasureCurrentLimitMeters_ia() { return 0; }

// The mismatch is only kept: the cycle that would correct its slots by it is not built.
namespace {
int32_t answerTimeMismatchUs = 0;
}
int32_t answerTimeMismatch_us_ia() { return answerTimeMismatchUs; }
void setAnswerTimeMismatch_us_ia(int32_t us) { answerTimeMismatchUs = us; }

// The flag is the device's own; the cycle's bookkeeping around it is not built yet.
void confirmDeviceTimeResetReply_ia(Device* device) { deviceSetWaitingTRAnswer(device, false); }

// Placeholders until the inverse-system cycle is built: a mobile's answer carries no
// position taken and no ranges counted, so there is no count to clear.
void time_reset_process_nimbet_answer_ia(Device* /*device*/, const uint8_t* /*frame*/, uint8_t /*flags*/,
                                         uint16_t /*size*/) {}
void clear_router_num_ranges_was_read_ia() {}
// Placeholder: with no inverse cycle running there is no timing to plan again.
void calcTimeResetTimingNeeded() {}

// Placeholder until the inverse-system cycle is built: the position is not taken.
void time_reset_process_IMU_pos_answer_ia(MobileDevice*, const uint8_t*) {}
