// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealTimeMailbox.h"

namespace platform {

size_t RealTimeMailbox::deliver() {
    std::lock_guard<std::recursive_mutex> hold(consumer_);
    // At most what waits now: a call that posts again runs at the next delivery.
    size_t ran = 0;
    const size_t most = calls_.capacity();
    Record r;
    while (ran < most && calls_.pop(r)) {
        if (r.call && r.target) r.call(r.target, r.a, r.b);
        ++ran;
    }
    return ran;
}

void RealTimeMailbox::cancel(const void* target) {
    std::lock_guard<std::recursive_mutex> hold(consumer_);
    calls_.forEachWaiting([target](Record& r) {
        if (r.target == target) r.target = nullptr;
    });
}

}  // namespace platform
