#include "protocols/host_dev_com_link.h"

// Placeholder until the host request protocol is built: there is no host to answer.
void mb_slave_answer_write_ok_preliminary() {}
