// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Notification centres: a process-wide one and private instances. Posting delivers to every
// observer of that name synchronously, on the posting thread, in the order observers were added.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// The small set of values a notification carries as its object or in its user info.
using NotificationValue = std::variant<std::monostate, int, double, bool, std::string>;

struct Notification {
    std::string name;
    NotificationValue object;
    std::map<std::string, NotificationValue> userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = uint64_t;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Observes notifications of one name (an empty name observes all). Returns a token for removal.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void removeAllObservers();

    void post(const Notification& notification);
    void post(const std::string& name, NotificationValue object = {},
              std::map<std::string, NotificationValue> userInfo = {});

    size_t observerCount() const;

private:
    struct Target {
        Observer call;
        // Cleared on removal, so a post already under way skips an observer removed meanwhile
        // (its owner may be gone by then).
        std::atomic<bool> live{true};
    };
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Target> target;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace platform
