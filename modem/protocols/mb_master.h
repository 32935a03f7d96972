// The device radio protocol's request senders: they gather a frame's inputs from the
// router, devices and buffered data, build it with the pure builders of
// mb_master_frames.h into the one master buffer and hand it to the motherboard.
// Main thread only: one frame is built and handed over before the next.
#pragma once

#include <cstdint>
#include <vector>

#include "protocols/mb_master_frames.h"

class Device;
class Submap;

// The register code whose answer is awaited (0xFFFE not a register access, 0xFFFF none).
constexpr uint16_t MB_PROCESSING_NOT_REGISTER = 0xFFFE;
constexpr uint16_t MB_PROCESSING_NONE = 0xFFFF;
constexpr uint8_t MB_NO_DEVICE_REMOVAL = 255;

// radioModifiedOptions bits, acted on when the write is confirmed.
constexpr uint8_t MB_RADIO_MOD_PROFILE = 0x01;
constexpr uint8_t MB_RADIO_MOD_CHANNEL = 0x02;
constexpr uint8_t MB_RADIO_MOD_MODEM_ADDRESS = 0x08;

// ---- module state ------------------------------------------------------------------
uint16_t mb_master_processing_request_get();
void mb_master_processing_request_set(uint16_t code);
void mb_master_processing_request_cancel();
uint8_t mb_master_modbus_cmd();
uint8_t mb_master_read_request_address();
uint8_t getRemoveDeviceAfterExchange();
void setRemoveDeviceAfterExchange(uint8_t address);
uint8_t mb_master_radio_modified_options();
// The pending address change of a radio-parameters write (commandType 1).
bool mb_master_address_change_pending();
uint8_t mb_master_address_for_change();
void mb_master_clear_address_change();
uint8_t mb_master_tiny_wake_index();
// The last owl position command carried a mobile beacon's own position.
bool mb_master_pos_command_for_nimbet();
void mb_master_set_pos_command_for_nimbet(bool v);
// The cycle's transmitter confirmed its emission (cleared by each time reset).
bool mb_master_oscill_tx_answered();
void mb_master_set_oscill_tx_answered(bool v);
// The inputs of the list masks and picks, in list order (index 0 the modem).
std::vector<MbListedDevice> mb_master_listed_devices();
// The one master buffer: every sender builds its frame here, then hands it over.
MbMasterFrame& mb_master_buffer();
// Start-up and restart: every field back to its start value.
void mb_master_init();
// The motherboard link's view of the request in flight: an exchange timed out (drop the
// awaited register), the register code being sent (0xFFFE not a register access, 0xFFFF
// none) and the function code of the frame last handed over.
void dev_radio_cancel_pending();
uint16_t dev_radio_processing_request_get();
uint8_t dev_radio_last_function_code();

// ---- hand-overs ----------------------------------------------------------------------
// Hands the master buffer to the radio: false when the motherboard refused it, then no
// radio counter or after-transmit step runs, and a request to one device is booked as
// timed out (result 11) so the request layer retries it.
bool mb_master_start_sending(uint8_t flags = 0);
// The same as a waking packet (always broadcast, no request id or after-transmit step).
bool mb_master_start_wake_sending();

// ---- register requests ---------------------------------------------------------------
// Hands over the frame a builder just made in the master buffer (false when it refused
// its inputs), awaiting the register `processing`.
bool mb_master_send_built(bool built, uint16_t processing);
bool mb_master_send_read_request(uint8_t address, uint16_t code, uint8_t addressing, uint8_t p1, uint8_t p2);
bool mb_master_send_read_standard_rq(uint8_t address, uint16_t code);
bool mb_master_send_read_standard_rq_p(uint8_t address, uint16_t code, uint8_t p1, uint8_t p2);
bool mb_master_send_write_request_wres(uint8_t address, uint16_t code, const uint8_t* data, uint8_t size,
                                       uint8_t addressing, uint8_t reserved0, uint8_t reserved1);
bool mb_master_send_write_request(uint8_t address, uint16_t code, const uint8_t* data, uint8_t size,
                                  uint8_t addressing);
bool mb_master_send_write_force_reset(uint8_t address);
bool mb_master_send_writeflash_start(uint8_t address);
bool mb_master_send_writeflashadr(uint8_t address);
bool mb_master_send_writeflashbuf32(uint8_t address);
bool mb_master_send_write_stop_movement_program(uint8_t address);
// The buffered radio parameters (option items) to the device. Every such write first
// drops a pending address change; a new address already in use (or 0 or 255) is refused
// and nothing is sent.
bool mb_master_send_write_cc1101_params(uint8_t address);
// The buffered misc command, with its after-send actions (reconfiguration reads, the
// modem's own radio settings, the ultrasound delay).
bool mb_master_send_write_misc_command(uint8_t address);

// ---- buffered register writes (mb_master_writes.cpp) --------------------------------------
// Request ids whose buffered data name the device they are meant for.
constexpr uint8_t MB_RQ_WRITE_US_PARAMS = 5;
constexpr uint8_t MB_RQ_WRITE_CTRL_PARAMS = 10;
constexpr uint8_t MB_RQ_WRITE_SELFCTRL_PARAMS = 27;
constexpr uint8_t MB_RQ_WRITE_FILE = 47;
// False when the buffered data of the request are meant for another device; the writes
// of such data then send nothing and return true.
bool mb_master_buffered_for(uint8_t address, uint8_t requestId);
// The device takes the ultrasound settings it is sent, then the ulto map follows.
bool mb_master_send_write_ultrasound_params(uint8_t address);
// Notes a radio profile or band change, takes the control settings into the device
// record and asks for its versions again.
bool mb_master_send_write_control_params(uint8_t address);
bool mb_master_send_write_selfcontrol_parameters(uint8_t address);
// The buffered robot-control page (request 29), when it is meant for this device.
bool mb_master_send_write_move_ctrl(uint8_t address);
bool mb_master_send_write_imu_parameters(uint8_t address);
bool mb_master_send_write_us_ampl_selfcal_cmd(uint8_t address);
bool mb_master_send_write_zones_cmd(uint8_t address);
bool mb_master_send_write_routed_device_parameters(uint8_t address);
// Sleep modes 0 and 1 put the destination (address 0: every listed device) to sleep and
// clear its request 14; mode 1 then removes a single destination from the net.
bool mb_master_send_write_force_sleep(uint8_t address);

// ---- lists, waking, broadcasts ---------------------------------------------------------
bool mb_master_send_write_devices_list();
bool mb_master_send_write_sleeping_devices_list();
// True when a tiny wake went out.
bool mb_master_send_tiny_wake_if_needed();
bool mb_master_send_broadcast_message(uint8_t message, const uint8_t* payload, uint8_t size);
bool mb_master_send_user_payload_2b(uint8_t address, const uint8_t* payload, uint8_t size);

// The zones packet the zone sender built, to destination (0 = broadcast); a broadcast
// also plans the mobile beacons' zone replies.
bool mb_master_send_write_global_zones_cmd_buf(uint8_t destination, const uint8_t* bytes, uint8_t size);
// A cycle request ('S', 'V', ...): `bytes` from the function code on, to destination
// (0 = broadcast); the exchange takes this function code's own time-out.
bool mb_master_send_cycle_request(uint8_t destination, const uint8_t* bytes, uint8_t size, uint32_t timeoutMs);

// ---- the request dispatch ---------------------------------------------------------------
// A parameter page read (0x0301, 0x1201), in its long form when `extended`.
bool mb_master_send_read_params(uint8_t address, uint16_t code, bool extended);
// One line of a remote text file; a file index of 0x1000 or more is refused (false,
// nothing sent).
bool mb_master_send_read_file(uint8_t address, uint16_t fileIndex, uint16_t line);

// ---- more reads and writes of the dispatch ----------------------------------------------
// The part of the self-oscillogram the host asked for (the oscilloscope keeps its bytes).
bool mb_master_send_read_self_oscill(uint8_t address);
// The buffered file line (request 47) when it is meant for this device; a file index of
// 0x1000 or more is refused.
bool mb_master_send_write_file(uint8_t address);
// Versions and CPU id of a device that announced itself (0xFE01).
bool mb_master_send_read_versions_cpu_id(uint8_t address);

// ---- firmware relay ----------------------------------------------------------------------
// Both keep the radio with the update for 3 s from now.
bool mb_master_send_multi_fw_update_packet(const uint8_t* packet, uint8_t size);
bool mb_master_send_multi_fw_update_status(uint8_t address);

// ---- map and positions (mb_master_map.cpp) ----------------------------------------------------
// A mobile's coordinates to every device, when it is a DSP device or its position is good
// enough to stream (else nothing is sent, true).
bool mb_master_send_new_coordinates(Device* mobile);
// The next beacon of the coordinates round from list index first; stores the round's
// next index (0 once the end of the list was reached).
bool mb_master_send_beacons_coordinates_pack_nia(uint8_t first);
// A beacon's or mobile beacon's position to destination (0 every device); refused for
// another kind of device.
bool mb_master_send_owl_pos_command(uint8_t destination, Device* dev);
bool mb_master_send_submap_settings(uint8_t destination, const Submap* sm);
// The destination's next ulto-map chunk; false with no buffer or nothing left.
bool mb_master_send_ultomap(uint8_t destination);
// A beacon's reply schedule (inverse system; elsewhere nothing is sent, true).
bool mb_master_send_scheduler_command(uint8_t address);
