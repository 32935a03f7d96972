// What the motherboard link asks of sleep and wake-up.
#pragma once

// True while a wake-up of sleeping devices runs.
bool sleep_mb_wakeup_in_progress();
