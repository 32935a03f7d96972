#include "router/router_settings_access.h"

#include "router/router.h"

void router_settings_set_control_word(uint32_t word) { router.setControlWord(word); }

uint32_t router_settings_control_word() { return router.getControlWord(); }

bool router_settings_manual_distances_active() { return router.measurementDistancesContext.mode == mdmManual; }
