// What the device request layer needs from the router core that is being built beside
// it. Each stands for the Router member named in its comment; when the router gains
// it, the callers switch and the function goes.
#pragma once

// Router::isFrozenCycleMode: the cycles only track mobile beacons.
bool router_dev_com_frozen_cycle_mode();
