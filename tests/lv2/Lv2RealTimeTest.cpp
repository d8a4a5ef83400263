// The plug-in's run() allocates nothing, whatever the block length, rate and events.

#include <gtest/gtest.h>

#include "Lv2Rig.h"

#include "CountingAllocator.h"

CORVAN_LV2_LEAK_SUPPRESSIONS
