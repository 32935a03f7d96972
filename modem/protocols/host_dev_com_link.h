// What the device request layer asks of the host request protocol.
#pragma once

// A write the host does not wait for has gone on air: send the host the preliminary
// write answer.
void mb_slave_answer_write_ok_preliminary();
