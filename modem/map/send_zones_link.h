// The zone sender's count of awaited zone replies from mobile beacons.
#pragma once

void sendZonesIncBeaconsRepliesWait();
void sendZonesDecBeaconsRepliesWait();
