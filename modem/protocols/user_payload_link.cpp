#include "protocols/user_payload_link.h"

void user_payload_mb_send_to_beacons() {}
