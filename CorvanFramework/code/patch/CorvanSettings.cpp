// Settings file reader and writer.

#include "CorvanGraph.h"

void CorvanGraph::saveSettings() {}
void CorvanGraph::loadSettings() {}
void CorvanGraph::saveSettings(const std::string&) {}
void CorvanGraph::loadSettings(const std::string&) {}
