// The order in which the robot program's locks nest. A thread that holds one of them
// may take only locks further down this list, never one above it:
//
//   1. android_lock_                      the Android link (android_ctrl.h)
//   2. reader 0's lock_                   QuorvantixNimbet of index 0
//   3. reader 1's lock_                   QuorvantixNimbet of index 1
//   4. one of: the camera item's lock_, the waypoint program lock, the calibration
//      lock (never two of them at once)
//   5. motorsLock                         pending records, telemetry, odometry identity
//   6. sound_lock, buttonsSerial.lock_    leaves: nothing is taken while holding them
//
// The motors lock exists because a reader thread that is not the main reader also
// writes pending records; guarding them by the main reader's lock alone would leave
// that writer unguarded.
#pragma once
