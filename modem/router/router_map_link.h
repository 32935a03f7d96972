// Router operations the map needs that the router class does not offer yet. Each one
// does what the router member of the same meaning does, over the router's own fields;
// when the router gains the member, its callers switch to it and the function goes.
#pragma once

#include <cstdint>

// Router::removeSubmapFromRemovedDevices.
void router_map_remove_submap_from_removed_devices(uint8_t submapId, uint8_t exceptAddress);
// Router::clearAllDevicesTempFlag (device flag 0x20000).
void router_map_clear_all_devices_temp_flag();
// Empties the router's last-range rings (receiver and transmitter addresses to 0).
void clearLastUsRanges();

struct AxisConnection;
// Router::isFrozenCycleMode: cycles only track mobile beacons. Until the router's
// software-update and oscilloscope states exist: at least two devices listed and no
// temporary unfreeze running.
bool router_map_is_frozen_cycle_mode();
// Router::shiftToAxis: turns the map onto the axis beacons. Placeholder: does nothing
// until the router's map commands are built.
void router_map_shift_to_axis(const AxisConnection& axes);
