#include "router/router_ia_link.h"

// Placeholders until the inverse-system cycle is built: no time reset has run, so the
// index and every counter stay 0 and no measuring distance is planned.
uint8_t getTimeResetIndex_ia() { return 0; }
uint8_t get_router_num_ranges_was_read_ia() { return 0; }
uint8_t get_router_num_remained_ranges_to_read_ia() { return 0; }
uint32_t getRangesMeasureCurrentLimitMeters_ia() { return 0; }
int32_t answerTimeMismatch_us_ia() { return 0; }

// Placeholder until the inverse-system cycle is built: the position is not taken.
void time_reset_process_IMU_pos_answer_ia(MobileDevice*, const uint8_t*) {}
