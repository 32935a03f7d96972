#include "router/router_schedule_ia.h"

// Placeholders until the inverse-system reply scheduler is built: nothing is planned.
void planScheduleRequests(bool /*owlsOnly*/) {}
bool planSendFirstOwlPosRequestFor1Nimbet(Device* /*dev*/) { return false; }
bool planSendFirstSubmapFor1Nimbet(Device* /*dev*/) { return false; }
bool planSendZonesRequestsFor1Nimbet(Device* /*dev*/) { return false; }
bool planSendFirstUltoMapFor1Nimbet(Device* /*dev*/) { return false; }
void planSendDevicesPosRequests() {}
void planSendSubmapsSettingsRequests() {}
void planSendZonesRequests() {}
void planInvNimbetsZoneSetingsReplies() {}
bool planSendNextOwlPosRequestFor1Nimbet(Device* /*dev*/) { return false; }
bool planSendNextSubmapFor1Nimbet(Device* /*dev*/) { return false; }
bool planSendNextUltoMapFor1Nimbet(Device* /*dev*/) { return false; }
void planInvNimbetsOwlPosReplies(Device* /*owl*/) {}
void planInvNimbetsSubmapSettingsReplies(uint8_t /*submapId*/) {}
uint8_t fillScheduleRequest(Device* /*dev*/, uint8_t /*kind*/, uint8_t* /*bytes*/) { return 0; }
uint8_t getCurrentOwlPosAddress() { return 0; }
uint8_t getCurrentSubmapSettingsId() { return 255; }
