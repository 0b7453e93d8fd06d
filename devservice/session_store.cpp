/*
 * Keeps sessions in a map from random id to user name and expiry, under one mutex that every
 * public method holds while it touches the map. Nothing runs in the background: an expired entry
 * stays, and counts in Size, until its id is looked up or removed, or a full store needs room.
 */
#include "devservice/session_store.h"

#include <algorithm>

#include "devservice/password.h"

namespace vorn::devservice {

SessionStore::SessionStore(size_t capacity, Clock::duration lifetime)
    : m_capacity(std::max<size_t>(capacity, 1)), m_lifetime(lifetime) {}

std::string SessionStore::Create(const std::string& userName, Clock::time_point now) {
    std::string id = RandomHex(32);
    std::lock_guard lock(m_mutex);
    MakeRoom(now);
    m_sessions[id] = Session{userName, now + m_lifetime};
    return id;
}

std::optional<std::string> SessionStore::UserOf(const std::string& id, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end()) return std::nullopt;
    // A session is already over at the exact instant of its expiry, and lookups do not extend it.
    if (found->second.expires <= now) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    return found->second.userName;
}

void SessionStore::Remove(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(id);
}

size_t SessionStore::Size() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

// Called with m_mutex held. One lifetime for all makes the earliest expiry the oldest session, and
// a capacity of at least 1 keeps min_element off an empty map.
void SessionStore::MakeRoom(Clock::time_point now) {
    if (m_sessions.size() < m_capacity) return;
    std::erase_if(m_sessions, [now](const auto& entry) { return entry.second.expires <= now; });
    while (m_sessions.size() >= m_capacity) {
        const auto oldest = std::min_element(
            m_sessions.begin(), m_sessions.end(),
            [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
        m_sessions.erase(oldest);
    }
}

}  // namespace vorn::devservice
