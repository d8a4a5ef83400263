// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Usage-event hooks that screens and panels call at notable moments. They record nothing in this
// system, so callers may call them from anywhere, as often as they like.

#include <string>

class ZVAppEvents {
public:
    static void configureBackends(const std::string& /*backends*/, const std::string& /*options*/) {}
    static void logControllerEvent(const std::string& /*event*/) {}
    static void logImportEvent(const std::string& /*event*/) {}
    static void logManualEvent(const std::string& /*event*/) {}
    static void logPresetEvent(const std::string& /*event*/) {}
    static void logQuickstartEvent(const std::string& /*event*/) {}
    static void logReviewEvent(const std::string& /*event*/) {}
    static void logShareEvent(const std::string& /*event*/) {}
    static void logTutorialPresetEvent(const std::string& /*event*/) {}
    static void logUIEvent(const std::string& /*event*/) {}
};
