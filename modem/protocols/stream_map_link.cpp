#include "protocols/stream_map_link.h"

// Placeholders until the stream frames are built: nothing is sent.
void set_stream_serial_nimbet(Device* /*mobile*/) {}
void serialSendFrameAfterMapUpdate() {}
bool streamNimbetPosExecutedGet() { return false; }
void streamNimbetPosExecutedClear() {}
void stream_serial_send_no_data_frame() {}
