// Oscilloscope mode: while the host keeps reading traces (at least every 2 s) only the
// chosen transmitter emits, the chosen receiver listens in the oscilloscope role and is
// asked ('Z') before each time reset for the signal it heard: eight 32-byte parts and a
// part of 32 additional bytes, which the host then reads part by part. The
// self-oscillogram variant asks one device for a trace of its own emission.
// Main thread only.
#pragma once

#include <cstdint>

constexpr uint8_t OSCILL_NO_RECEIVER = 255;
constexpr uint8_t OSCILL_PART_SIZE = 32;
constexpr uint8_t OSCILL_PARTS = 8;
constexpr uint16_t OSCILL_DATA_SIZE = OSCILL_PART_SIZE * OSCILL_PARTS;
constexpr uint8_t OSCILL_ADDITIONAL_PART = 8;
constexpr uint16_t OSCILL_MASK_NOTHING = 0x1FF;  // bits 0-8: no part received yet
// A trace packet's payload: 32 data bytes, the part index, the extra byte.
constexpr uint8_t OSCILL_PACKET_PAYLOAD = OSCILL_PART_SIZE + 2;
// The host's answer data: 32 bytes, the extra value, the stage byte.
constexpr uint8_t OSCILL_ANSWER_SIZE = OSCILL_PART_SIZE + 2;
constexpr uint8_t OSCILL_REQUEST_SIZE = 10;
constexpr uint8_t OSCILL_REQUEST_CODE = 'Z';

// Back to the state of a fresh program (start-up and in-process restart).
void oscill_init();

// ---- host side ---------------------------------------------------------------------------
// A host trace request for the receiver; request is the host frame (byte 2 selects, byte
// 5 is the transmitter or the options), answer takes OSCILL_ANSWER_SIZE bytes (it may be
// the same buffer). True when a trace of this receiver is ready (the host answers the
// data, else error 3); either way the self-oscillogram window ends.
bool oscill_process_usb_request(uint8_t receiverAddress, const uint8_t* request, uint8_t* answer);
// A host self-oscillogram request: keeps request bytes 2 and 5 for the register read.
void oscill_process_usb_request_selfrcv(uint8_t address, const uint8_t* request);
uint8_t oscill_self_request_offset();     // byte 2 of the last self-oscillogram request
uint8_t oscill_self_request_parameter();  // its byte 5
// The router-parameters write: shift in cm = bytes 0-1 little-endian, scale = byte 2 + 1.
void oscill_set_shift_and_scale(const uint8_t* bytes);

// ---- device side ---------------------------------------------------------------------------
// Builds the 'Z' request for the receiver in buffer[0..9]; returns its length. Also
// starts a new trace (mask reset) and waits for the transmitter's confirmation.
uint8_t oscill_prepare_request(uint8_t address, uint8_t* buffer);
// One trace packet of `size` payload bytes from sender; false when it is not taken.
bool oscill_process_data_packet(uint8_t sender, const uint8_t* payload, uint8_t size);
void oscill_us_range_received();
// Keeps what arrived of the current trace as the last complete one.
void oscill_received_data_save();

// ---- router side ---------------------------------------------------------------------------
bool oscill_active_mode();     // the mode runs and this measurement is not skipped
bool oscill_active_timeout();  // the mode runs
bool isSkipOscillMeasure();
bool isSkipOscillPartialMode();
bool oscill_get_multitx_locked();
bool oscill_extended_delay_set();
bool oscillDataReceiving();  // trace packets are arriving: requests wait
bool oscill_transmitter_device(uint8_t address);
bool oscill_receiver_device(uint8_t address);
// The oscilloscope's receiver, 0 when none is selected.
uint8_t get_oscill_receiver_device();
bool selfOscillMode();        // a receiver is set and it is the transmitter itself
bool selfOscillWasRecently();  // a self-oscillogram was requested within 3 s
void stopSelfOscill();
bool oscillMeasureStage();
// Each time reset for a transmitter: decides whether partial mode skips it.
void oscillSetTimeResetCounter(uint32_t counter);
// Measuring distance in metres for the receiver's submaps, 0 when none has a limit.
uint32_t get_oscill_r_m();
// Main loop: ends the mode 2 s after the last host trace request.
void oscill_service();

// ---- what the host reads -------------------------------------------------------------------
const uint8_t* oscill_trace();             // OSCILL_DATA_SIZE bytes, the last complete trace
const uint8_t* oscill_additional_trace();  // OSCILL_PART_SIZE bytes
uint16_t oscill_saved_mask();
uint8_t oscill_mode_code();
uint8_t oscill_transmitter();
