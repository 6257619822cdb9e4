#pragma once

#include "net/ByteStream.h"
#include "session/SessionEvents.h"

#include <chrono>

namespace tavrimd {

// The connection process's side of its control channel: passes the
// session's identification events to the listener and waits as it says.
class ListenerLink : public SessionEvents
{
public:
    explicit ListenerLink(int control) : m_control(control) {}

    void beforePasswordCheck(const std::string &firma, const std::string &login) override;
    void passwordChecked(const std::string &firma, const std::string &login, bool passwordRight,
                         bool identified) override;

    // Identified and holding a licence.
    bool identified() const { return m_identified; }
    // Identified, but the listener had no licence left: the connection ends.
    bool licenceRefused() const { return m_licenceRefused; }
    // What the slowdown has made this connection wait in all; the time a
    // client has to identify is longer by that much.
    std::chrono::milliseconds waited() const { return m_waited; }

private:
    int m_control;
    bool m_identified = false;
    bool m_licenceRefused = false;
    std::chrono::milliseconds m_waited{0};
};

} // namespace tavrimd
