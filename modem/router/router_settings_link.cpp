#include "router/router_settings_link.h"

// Placeholder bodies: the router keeps its control word and its measurement-distances
// context itself once it exists; these become one-line forwards to it.
namespace {
uint32_t heldControlWord = 0;
}

void router_settings_set_control_word(uint32_t word) { heldControlWord = word; }

uint32_t router_settings_control_word() { return heldControlWord; }

bool router_settings_manual_distances_active() { return false; }
