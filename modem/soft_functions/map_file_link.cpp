#include "soft_functions/map_file_link.h"

// Placeholders until the map file module is built: no load ever runs and nothing is
// written or read.
bool mapFileIsLoading() { return false; }
void mapFileSave() {}
void mapFileSaveFrozenRanges() {}
void mapFileLoadFrozenRanges() {}
