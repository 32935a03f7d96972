// The zone sender's count of awaited zone replies from mobile beacons.
#pragma once

void sendZonesIncBeaconsRepliesWait();
void sendZonesDecBeaconsRepliesWait();
// The zone sender's result of its last zone request (false: failed, counted towards
// the end of the zone).
void sendZonesConfirmRequest(bool ok);
