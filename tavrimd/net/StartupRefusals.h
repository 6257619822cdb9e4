#pragma once

#include <sys/types.h>

typedef struct ssl_ctx_st SSL_CTX;

namespace tavrimd {

// While serve brings the database into service (recovery after a crash and
// the other start-up steps), a process of its own answers each client on the
// already bound port with the refusal "recovery", over TLS like every answer,
// so that a client can tell a server starting up from no server. A few
// refusal processes at a time, each ending within seconds; beyond them a
// connection is closed unanswered. Stopping leaves the connections still
// waiting on the socket to the listener that takes it over.
class StartupRefusals
{
public:
    StartupRefusals(int listener, SSL_CTX *tls);
    ~StartupRefusals() { stop(); }
    StartupRefusals(const StartupRefusals &) = delete;
    StartupRefusals &operator=(const StartupRefusals &) = delete;

    // Ends the answering process and waits for it; refusals it started finish on their own.
    void stop();

private:
    pid_t m_pid = -1;
    int m_stop = -1; // its end closed: the process stops (also when serve dies)
};

} // namespace tavrimd
