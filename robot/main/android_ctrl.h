// The Android accessory link: switches a plugged-in phone into accessory mode, then a
// thread of its own sends it the robot's state about ten times a second and the robot's
// identities until the phone confirms them; the phone answers with its buttons.
#pragma once

#include <cstdint>
#include <mutex>

namespace qxrobot {

// Guards the robot status, the button flags and the acceptance flags; first in the
// program's lock order (lock_order.h).
extern std::mutex android_lock_;

// Start-up: clears the status and starts the link thread (its first connect is its own).
void androidConnect();
// The main loop's 1 s tick: reconnects when the thread has asked for it.
void androidPassed1Sec();
// After each telemetry read of the motors board: battery, position, odometry.
void androidUpdateTelemetry();
// After each good lidar read.
void androidUpdateLidars();
// End of the program: stops the thread, releases the phone, ends the use of libusb.
void androidDisconnect();
// The phone's last button flags; read without a lock, so a reader of any lock may call it.
uint32_t getAndroidButtonsFlags();

// ---- the link's steps, for the thread and for tests ----------------------------------
// One connect attempt (clears, then on success sets, the connected flag).
bool androidConnectTry();
// One pass of the link thread after its 100.5 ms wait.
void androidLinkPass();
// Releases the phone's handle (every third release of an open handle resets it first).
void deInit();
bool androidIsConnected();
bool androidReconnectNeeded();
// Back to the start values: no handle, libusb not set up, no thread (none may run).
void androidInit();

}  // namespace qxrobot
