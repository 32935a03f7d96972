// Inverse-system reply schedules and map uploads to mobile beacons.
#pragma once

#include <cstdint>

class Device;
class Submap;

// Schedule kinds (the byte after the function code) and their lengths.
constexpr uint8_t INV_OWL = 0, INV_NIMBET = 1;
constexpr uint8_t INV_OWL_SCHEDULE_SIZE = 14, INV_NIMBET_SCHEDULE_SIZE = 17;

// Raises the schedule request for every listed device (index 1 on), or for the
// stationary beacons only; counts the scheduled ones of a trackable submap into the
// map and draws a new owlsChecksum.
void planScheduleRequests(bool owlsOnly);
// The two jitter bytes every schedule carries.
void fillJitterSettings(uint8_t* bytes);
// Air time of a mobile's short reply (4 bytes) plus its gap, us.
uint32_t getTimeOfNimbetShortReply();
// Upload to one active-visible mobile beacon: the owl cursor restarts at the first
// stationary beacon of a trackable submap, the submap cursor at the first active
// submap, each raising its request for the mobile (false: nothing to send); the zones
// are queued for it alone; the ulto map restarts at offset 0.
bool planSendFirstOwlPosRequestFor1Nimbet(Device* dev);
bool planSendFirstSubmapFor1Nimbet(Device* dev);
bool planSendZonesRequestsFor1Nimbet(Device* dev);
bool planSendFirstUltoMapFor1Nimbet(Device* dev);
// Broadcast planning after the map broadcast time has passed.
void planSendDevicesPosRequests();
void planSendSubmapsSettingsRequests();
void planSendZonesRequests();
// After a zone broadcast: plan the mobile beacons' replies to it.
void planInvNimbetsZoneSetingsReplies();
// An individual upload to one mobile beacon moves on once the device confirmed its
// last step: the next owl position, submap settings or ulto-map chunk. The ulto map
// ends (its request cleared, false) once the offset reached the buffer's size.
bool planSendNextOwlPosRequestFor1Nimbet(Device* dev);
bool planSendNextSubmapFor1Nimbet(Device* dev);
bool planSendNextUltoMapFor1Nimbet(Device* dev);

// Confirmations of what the scheduler sent; frame as received, at least 3 bytes long,
// byte 2 the device's status (0 accepted). True when accepted.
bool schedulerRequestProcessReply(uint8_t address, const uint8_t* frame);
// mobilePosition: the confirmed command carried a mobile beacon's own position.
bool owlPosConfirmProcessReply(uint8_t address, const uint8_t* frame, bool mobilePosition);
bool submapSettingsConfirmProcessReply(uint8_t address, const uint8_t* frame);
bool zoneSettingsConfirmProcessReply(uint8_t address, const uint8_t* frame);
// After an owl position or submap settings broadcast: plan the mobile beacons' replies
// (their request raised on each) and open the window of their confirmations.
void planInvNimbetsOwlPosReplies(Device* owl);
void planInvNimbetsSubmapSettingsReplies(uint8_t submapId);
// The reply schedule of a stationary (kind 0) or mobile (kind 1) beacon into bytes;
// returns its length, 0 when there is none.
uint8_t fillScheduleRequest(Device* dev, uint8_t kind, uint8_t* bytes);
// The owl and submap that requests 42 and 43 send now (0 and 255 when none).
uint8_t getCurrentOwlPosAddress();
uint8_t getCurrentSubmapSettingsId();

// The window after a broadcast in which the mobile beacons confirm it (monotonic
// seconds): while open no other device request goes out.
bool nimbetsReadoutTimeNow();
double nimbetsReadoutTimeout();
// Which position the last owl position command to a destination carried: its own
// (request 45) or a stationary beacon's (42). A broadcast records 42 for every mobile
// raised; the confirmation clears by what was recorded for the confirming device.
void recordOwlPosCommand(uint8_t destination, bool mobilePosition);
bool owlPosCommandCarriedMobilePosition(uint8_t address);
// Forgets the uploads' cursors, window and records.
void router_upload_ia_init();
