// SPDX-License-Identifier: GPL-3.0-or-later
#include "Jack.h"

// An empty colour falls back to orange, so a new wire's colour is never blank.
Wire::Wire(Jack* a, Jack* b, const std::string& c) : first(a), second(b), colour(c.empty() ? "orange" : c) {}
