// What the map update asks of the stream output: after a mobile's position changed, it
// becomes the device of the next serial stream frame, and that frame goes out.
#pragma once

class Device;

void set_stream_serial_nimbet(Device* mobile);
void serialSendFrameAfterMapUpdate();
// The position-built flag of the stream output (set once a frame was built for the
// mobile of this update).
bool streamNimbetPosExecutedGet();
void streamNimbetPosExecutedClear();
// Sends the frame that tells the host a mobile has no position this cycle.
void stream_serial_send_no_data_frame();
