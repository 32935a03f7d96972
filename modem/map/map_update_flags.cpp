/*
 * Defines two global switches that Map's update functions set before positioning.
 */
#include "map/map.h"

bool dontCheckDistCount = false;
bool dontCheckTrustCoef = false;
