// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A jack is a named handle on a port (several jacks may share one port); a wire is a cable
// between two jacks. The graph owns both.

#include <string>

#include "Port.h"

class Jack {
public:
    std::string name;
    Port* port;
    Port::PortType type;

    Jack(const std::string& name, Port* port, Port::PortType type) : name(name), port(port), type(type) {}
};

class Wire {
public:
    Jack* first;
    Jack* second;
    std::string colour;

    Wire(Jack* first, Jack* second, const std::string& colour);
};
