#include "soft_functions/map_file_link.h"

// Placeholder until the map file module is built: no load ever runs.
bool mapFileIsLoading() { return false; }
