// The engine statistics table.
#include "engine3d/world/engine_stats.h"

float engineStats[kEngineStatCount] = {};
