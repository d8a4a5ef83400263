// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of layout element names and the classes they make. Every name of the format is in
// the table; a widget class plugs in by registering its factory under its name. A name whose class
// is not registered (and the three wrapper names) creates nothing: its contents attach to the
// enclosing widget.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ZVLayoutValues.h"

class ZVWidget;
class ZVMetalViewRenderer;
class ZVWidgetIntegrationProtocol;

using ZVWidgetFactory = std::function<std::shared_ptr<ZVWidget>(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                                std::weak_ptr<ZVWidgetIntegrationProtocol> wip)>;

struct ZVLayoutElement {
    std::string className;    // empty for UI, Scale and Offset
    ZVWidgetFactory factory;  // empty while the class is not registered
};

class ZVLayoutElements {
public:
    // The 43 element names with their class names; View, MidiLearnPanel and DepthTest come registered.
    static const std::map<std::string, ZVLayoutElement>& xmlElementToClass();
    // Registers (or replaces) the factory of an element of the table, or of a new element name.
    static void registerElement(const std::string& element, const std::string& className, ZVWidgetFactory factory);
    // Undoes registerElement: a name of the format gets its own class back (or none), another
    // name leaves the table.
    static void unregisterElement(const std::string& element);
};
