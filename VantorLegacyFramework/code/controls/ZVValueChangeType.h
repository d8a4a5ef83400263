// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phases of a user change that controls report to their delegates.

enum class ZVValueChangeType : int { touched = 1, changed = 2, released = 3, instant = 4 };
