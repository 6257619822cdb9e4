#pragma once

#include <string>

namespace tavrimd {

// Who a connection has identified as: the personnel record whose password
// it gave, read when the check succeeded.
struct Identity
{
    std::string firma;      // company number
    std::string login;      // login name (the record's key)
    std::string personalNr; // PNR of the record
    std::string group;      // BERGRP of the record, as stored
};

// What a session tells its connection about identification; the connection
// passes it on to the listener, which keeps the slowdown of failed checks
// and the licences.
class SessionEvents
{
public:
    virtual ~SessionEvents() = default;

    // Before a password is checked for company and login; may wait (the
    // delay after earlier failed checks of this login or peer).
    virtual void beforePasswordCheck(const std::string &firma, const std::string &login) = 0;
    // After the check: identified is true when the password was right and
    // the user active, so the connection is now identified as that user.
    virtual void passwordChecked(const std::string &firma, const std::string &login, bool passwordRight,
                                 bool identified) = 0;
};

} // namespace tavrimd
