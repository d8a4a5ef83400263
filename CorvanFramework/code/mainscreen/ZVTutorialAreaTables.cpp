// The tutorial key tables. Built once; nothing changes them at run time.

#include "ZVTutorialAreaTables.h"

const std::unordered_map<std::string, std::string>& ZVTutorialSectionAreas() {
    static const std::unordered_map<std::string, std::string> table{};
    return table;
}

const std::unordered_map<std::string, std::string>& ZVTutorialControlAreas() {
    static const std::unordered_map<std::string, std::string> table{};
    return table;
}
