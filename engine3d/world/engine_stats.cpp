// The engine statistics table.
#include "engine3d/engine_stats.h"

float engineStats[kEngineStatCount] = {};
