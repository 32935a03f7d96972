// Inverse-system reply schedules and map uploads to mobile beacons.
#pragma once

#include <cstdint>

class Device;

void planScheduleRequests(bool owlsOnly);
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
