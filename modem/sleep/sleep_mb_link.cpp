/*
 * Answers the motherboard link's wake-up question with a constant no.
 */
#include "sleep/sleep_mb_link.h"

bool sleep_mb_wakeup_in_progress() { return false; }
