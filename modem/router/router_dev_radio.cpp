// The radio driver of the device requests: it takes the queued requests and the time
// resets to the air. Placeholders until the driver is built: nothing is sent.
#include "router/router_dev_com.h"

bool router_dev_com_send_needed_radio_request() { return false; }
void sendNextDeviceRequestIfNeeded() {}
void sendRequestToDeviceAfterRequestToModem() {}
bool waitingForReplyOnBroadcast() { return false; }
void sendTimeResetForDevice(Device*) {}
void set_oscill_read_us_range_requests() {}
