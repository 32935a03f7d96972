#include "map/ulto_map_link.h"

// Placeholder until the ulto map store exists: nothing to reload, nothing to save.
void ulto_map_settings_file_changed() {}
