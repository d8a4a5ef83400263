// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Main-thread checks: the main thread is the main queue's thread (MainQueue::setMainThread).

#include "MainQueue.h"

namespace platform {

inline bool isMainThread() { return MainQueue::shared().isMainThread(); }

}  // namespace platform
