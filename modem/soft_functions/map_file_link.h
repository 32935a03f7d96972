// What the router asks of the map, zones and frozen-distances files. The map file
// module replaces these bodies when it lands.
#pragma once

// "map.bin" is being loaded: saves requested meanwhile are dropped.
bool mapFileIsLoading();
// Saves "map.bin" now.
void mapFileSave();
// Saves the frozen ranges ("distances.bin") now.
void mapFileSaveFrozenRanges();
// Reloads the frozen ranges from "distances.bin".
void mapFileLoadFrozenRanges();
