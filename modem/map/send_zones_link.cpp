#include "map/send_zones_link.h"

// Placeholders until the zone sender is built.
void sendZonesIncBeaconsRepliesWait() {}
void sendZonesDecBeaconsRepliesWait() {}
void sendZonesConfirmRequest(bool) {}
