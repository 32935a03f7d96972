// Key frames of the inverse-system time resets: every tenth time reset, or the next one
// once forced, carries the full state.
#pragma once

void key_frames_init();
void keyFrameForce();
// Called once per time reset: true when this one is a key frame.
bool keyFrameSendNeeded();
