// The text control interface of the simulated motherboard: one command per line, the
// answer is zero or more lines followed by "ok" or "error <why>". Used by the
// simulator program's control socket and by tests. An item whose size does not fit the
// board's 16-bit size field (over 65,535 bytes) is refused with
// "error item too large for its size field" and nothing is queued.
//
//   status                              boots, state, status word, queued items
//   inject timeout <addr>               queue a radio time-out of a device
//   inject ah <hex 22 bytes>            queue an anybody-home answer
//   inject answer <addr> <rssi> <hex>   queue a device radio answer
//   inject rawanswer <hex>              queue [addr][rssi][packet] as given (any size)
//   inject host <source> <hex extra|-> <hex request>
//   inject rawhost <hex>                queue [source][e][extra][request] as given
//   inject ulto <hex 25 bytes>          queue a ulto time reset
//   inject mm <hex|->                   queue a multi-modem reply ("-" = empty)
//   set fec 0|1 | set voltage <mv> | set search 0|1 | set reboot 0|1
//   set radio <hex 22> | set versions <hex 32> | set mbanswer <id> <byte>
//   fault <cmd> error <code> [n] | fault <cmd> badcrc|badstart|noready [n]
//   fault <cmd> xferfail|ansfail <k> | fault clear | readydelay <reads>
//   captures [cmd]                      "<time> <cmd> <payload hex>" per request
//   radio                               "<time> <cmd> <addr> <flags> <data hex>" per transmission
//   hostout [seq]                       "<seq> <time> <road> <relayed> <id> <mode> <answer hex>"
//                                       per answer for the host from seq on (road 1 USB, 3 RS485)
//   resets | testline | log | clear | quit
//   dev ... | measure ...               forwarded to the radio world (sim/radio/sim_radio_world.h)
//   inverse ...                         forwarded to the radio world's inverse firmware
//   uartbusy <ms> | streams [after]     (sim/stream/stream_control.h)
//   uartudp <port> | uartpty <name>|off (the same)
#pragma once

#include <string>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

// Runs one command line; sets *quit for "quit".
std::string simControlExecute(SimMotherboard& mb, const std::string& line, bool* quit);

}  // namespace qxsim
