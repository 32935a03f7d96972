#include "router/router_core_dev_com_link.h"

// Placeholder until the router core's mode predicates land: never frozen-cycle mode.
bool router_dev_com_frozen_cycle_mode() { return false; }
