// Router state and actions the stream output needs and the router does not offer yet.
// Each stands for the router function named in its comment.
#pragma once

#include <cstdint>

// fillTimingsIA: the timing record of the last inverse cycle into buf (at least 128
// bytes); returns its length, 0 when there is none. The non-inverse record is
// fillTimingsNIA of the non-inverse cycle.
uint8_t fillTimingsIA(uint8_t* buf);
