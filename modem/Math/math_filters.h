// Small array helpers.
#pragma once

#include <cstdint>

// Sorts the array in place and returns its median: 0 for no values, the mean rounded
// down for two, else the element at count / 2 of the sorted array.
float medianFilter(uint16_t* array, uint8_t count);
// Divides every element by the sum of all, unless that sum is 0.
void normalize(float* array, uint8_t count);
