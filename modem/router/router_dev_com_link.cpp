#include "router/router_dev_com_link.h"

// Placeholders until the request layer is built: no monitored request, an empty FIFO,
// no request being sent and no buffered misc command.
void router_dev_com_monitor_service() {}
bool router_dev_com_fifo_empty() { return true; }
uint8_t router_dev_com_current_request_id() { return 0; }
uint8_t router_dev_com_buffered_misc_cmd() { return 0; }
