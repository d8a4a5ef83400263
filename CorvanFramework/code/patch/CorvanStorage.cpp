// First-run storage set-up.

#include "CorvanGraph.h"

bool CorvanGraph::initStoragePaths() { return true; }
