#pragma once

#include <stdexcept>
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
    // Before the connection, not yet identified, answers that company and
    // login name no user; may wait (the same delay as a wrong password).
    virtual void unknownLogin(const std::string &firma, const std::string &login) = 0;
};

// The server cannot take this identification now (its queue of password
// checks is full, or the address has too many waiting out the slowdown):
// the request gets an error, the client may try again shortly.
struct IdentificationBusy : std::runtime_error
{
    IdentificationBusy() : std::runtime_error("Zu viele Anmeldungen zugleich; bitte gleich noch einmal") {}
};

} // namespace tavrimd
