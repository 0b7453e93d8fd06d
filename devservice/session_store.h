// Signed-in sessions of the stand-in service: in memory only, bounded in number and lifetime.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vorn::devservice {

class SessionStore {
public:
    using Clock = std::chrono::steady_clock;

    explicit SessionStore(size_t capacity = 1000,
                          Clock::duration lifetime = std::chrono::hours(8));

    // Opens a session for `userName` and returns its random id (64 hexadecimal digits). When
    // the store is full, expired sessions go first, then the oldest.
    std::string Create(const std::string& userName, Clock::time_point now = Clock::now());

    // The user of a live session; nothing for an unknown or expired id.
    std::optional<std::string> UserOf(const std::string& id, Clock::time_point now = Clock::now());

    void Remove(const std::string& id);
    size_t Size() const;

private:
    struct Session {
        std::string userName;
        Clock::time_point expires;
    };

    void MakeRoom(Clock::time_point now);

    const size_t m_capacity;
    const Clock::duration m_lifetime;
    mutable std::mutex m_mutex;
    std::map<std::string, Session> m_sessions;
};

}  // namespace vorn::devservice
