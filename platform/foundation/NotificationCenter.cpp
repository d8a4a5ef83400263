// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotificationCenter.h"

#include <algorithm>
#include <memory>

#include "ProcessShared.h"

namespace platform {

// Keeps the observers in one list behind a mutex and delivers each notification in two steps: the
// matching targets are copied out under the lock, then called with the lock released. Removal
// erases the entry and clears the target's live flag, which is how it reaches a post that already
// holds its copy. Shared ownership keeps the target itself valid until that post has finished with
// it.
NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = &ProcessShared::get<NotificationCenter>(
        "NotificationCenter", [] { return new NotificationCenter(); });  // lives through exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbered under the lock, counting up from 1; a removed observer's token is not handed out
    // again.
    const Token t = next_++;
    auto target = std::make_shared<Target>();
    target->call = std::move(observer);
    entries_.push_back(Entry{t, name, std::move(target)});
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      // An unknown or already removed token matches no entry, so
                                      // removing twice changes nothing.
                                      if (e.token != token) return false;
                                      e.target->live.store(false, std::memory_order_release);
                                      return true;
                                  }),
                   entries_.end());
}

void NotificationCenter::removeAllObservers() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_) e.target->live.store(false, std::memory_order_release);
    entries_.clear();
}

void NotificationCenter::post(const Notification& n) {
    // Observers run outside the lock, so they may post, add or remove observers themselves.
    std::vector<std::shared_ptr<Target>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy fixes who is considered for this post: an observer added during delivery first
        // hears the next one.
        for (const Entry& e : entries_)
            if (e.name.empty() || e.name == n.name) targets.push_back(e.target);
    }
    for (auto& t : targets)
        if (t->live.load(std::memory_order_acquire) && t->call) t->call(n);
}

void NotificationCenter::post(const std::string& name, NotificationValue object,
                              std::map<std::string, NotificationValue> userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace platform
