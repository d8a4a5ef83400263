// What a host or a project file may hand the plug-in that is wrong: it is refused or ignored,
// and the instance plays on.

#include <gtest/gtest.h>

#include "Lv2Rig.h"
#include "Signal.h"

CORVAN_LV2_LEAK_SUPPRESSIONS
