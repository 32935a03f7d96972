// What the motherboard link asks of the user payload buffers.
#pragma once

// A time reset went on air: the user payloads to the beacons are due.
void user_payload_mb_send_to_beacons();
