// What the device request layer asks of sleep and wake-up.
#pragma once

// True while a wake-up sending period runs: the radio then carries the wake-up
// packets and new requests are answered busy.
bool sleep_dev_com_wakeup_sending_period();
