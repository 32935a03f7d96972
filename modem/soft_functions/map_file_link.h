// State of the map file that other modules must respect.
#pragma once

// "map.bin" is being loaded: saves requested meanwhile are dropped.
bool mapFileIsLoading();
