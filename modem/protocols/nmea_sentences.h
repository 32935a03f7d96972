// The NMEA 0183 sentences of one mobile beacon: each builder writes one whole sentence
// ("$..." up to "*hh" CR LF) from the device, the settings and the sentence time, and
// returns its length (0: nothing to send).
#pragma once

#include <cstdint>

#include "protocols/nmea_time.h"

class Device;

// Longest sentence any input can give (every number field at its widest).
constexpr uint8_t NMEA_SENTENCE_MAX = 240;

uint8_t NMEAprepareFrameGPRMC(uint8_t* buf, const Device* d);
uint8_t NMEAprepareFrameGPGGA(uint8_t* buf, const Device* d);
uint8_t NMEAprepareFrameGPVTG(uint8_t* buf, const Device* d);
uint8_t NMEAprepareFrameGPZDA(uint8_t* buf, const Device* d);
uint8_t NMEAprepareFrameGPHDT(uint8_t* buf, const Device* d);

// The sentence time: that of this cycle's ultrasound transmission stamp, taken once per
// set of sentences.
void getCurRealTime();
void nmea_set_sentence_time(const StructTime& t);
const StructTime& nmea_sentence_time();

// XOR of the bytes after '$' up to the '*' (or the end when there is none).
uint8_t nmeaChecksum(const uint8_t* sentence, uint8_t length);
