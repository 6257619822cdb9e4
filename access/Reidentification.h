#pragma once

// A new connection identifies itself again as the last successful
// PasswortPruefen of the program did (after the idle close, a switch-over):
// the personnel record opened by the same id, the password checked, closed.

#include "Link.h"

namespace horavist {

struct Reidentification
{
    int open = -1, check = -1, close = -1; // the link's entries; -1: nothing remembered
};

// Sends the requests ahead on the link when it sends ahead (right behind the
// greeting), else only notes that there is something to repeat.
Reidentification announceReidentification(TcpClientFactory::Link &link, const RememberedLogin &login);
// Takes the replies (or, without sending ahead, makes the exchange now);
// forgets a login the server refused. Throws Error when the connection fails.
void finishReidentification(TcpClientFactory::Link &link, RememberedLogin &login, const Reidentification &r);

} // namespace horavist
