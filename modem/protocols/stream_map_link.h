// What the map update asks of the stream output: after a mobile's position changed, it
// becomes the device of the next serial stream frame, and that frame goes out.
#pragma once

class Device;

void set_stream_serial_nimbet(Device* mobile);
void serialSendFrameAfterMapUpdate();
