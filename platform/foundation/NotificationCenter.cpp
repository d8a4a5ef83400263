#include "NotificationCenter.h"

#include <algorithm>
#include <memory>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives through exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Token t = next_++;
    entries_.push_back(Entry{t, name, std::make_shared<Observer>(std::move(observer))});
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                   entries_.end());
}

void NotificationCenter::removeAllObservers() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

void NotificationCenter::post(const Notification& n) {
    // Observers run outside the lock, so they may post, add or remove observers themselves.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.name.empty() || e.name == n.name) targets.push_back(e.observer);
    }
    for (auto& o : targets)
        if (*o) (*o)(n);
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
