#pragma once

#include "net/ByteStream.h"
#include "session/SessionEvents.h"
#include "WireProtocol.h"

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
    void unknownLogin(const std::string &firma, const std::string &login) override;
    // The check announced before was not made: the check pool was busy.
    void checkNotMade(const std::string &firma, const std::string &login);

    // Until identified: tells the listener whose turn it is. Only a
    // connection that has waited for its client a while may lose its place
    // to a newcomer; one the server itself is slow to serve never does.
    void awaitClient();
    void working();
    // Time the connection spent in the server's own waits (the slowdown,
    // the queue of password checks) is added to the time it has to identify.
    void addWaited(std::chrono::milliseconds time) { m_waited += time; }

    // Identified and holding a licence.
    bool identified() const { return m_identified; }
    // Identified, but the listener had no licence left: the connection ends.
    bool licenceRefused() const { return m_licenceRefused; }
    // What the slowdown has made this connection wait in all; the time a
    // client has to identify is longer by that much.
    std::chrono::milliseconds waited() const { return m_waited; }

private:
    // Asks the listener how long to wait, and waits; throws IdentificationBusy when it says busy.
    void waitAsTold(const tavrim::wire::Message &question);

    int m_control;
    bool m_identified = false;
    bool m_licenceRefused = false;
    std::chrono::milliseconds m_waited{0};
};

} // namespace tavrimd
