// Preset file reader and writer.

#include "CorvanGraph.h"

bool CorvanGraph::readPreset(const std::string&, std::string& description, std::string& bank, std::string& name,
                             bool, bool) {
    description.clear();
    bank.clear();
    name.clear();
    return false;
}

bool CorvanGraph::writePreset(const std::string&, const std::string&, const std::string&, const std::string&) {
    return false;
}
