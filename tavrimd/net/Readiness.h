#pragma once

#include <string>

// How tavrimd serve tells whoever started it that it accepts connections, in a
// form a program reads (the log line is for people and may change):
//  - the descriptor given with --ready-fd gets the port as one line "PORT\n"
//    and is closed; closed without a line means the server did not come up;
//  - under systemd (Type=notify) READY=1 once the database is recovered and
//    the listener takes real connections (its port is bound earlier and
//    answers with the refusal "recovery" until then), STOPPING=1 when it begins to shut down, and the
//    current step as STATUS=.
namespace tavrimd {

// Takes the --ready-fd argument: the descriptor must be open for writing. It is
// kept from every process tavrimd starts.
void setReadyDescriptor(int fd);

// In a process forked to help during start-up: closes the descriptor without a
// word, so that only serve itself tells whether it came up.
void dropReadyDescriptor();

// The step tavrimd is at, as systemd shows it (systemctl status).
void announceStatus(const std::string &text);

// The listener is bound to ADDRESS:PORT and takes connections.
void announceReady(const std::string &address, int port);

// The listener takes no new connections and waits for the running ones.
void announceStopping();

} // namespace tavrimd
