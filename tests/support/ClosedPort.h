#pragma once

#include <QtGlobal>

namespace horavist::test {

// A loopback port that refuses every connection for as long as this object
// lives: a TCP socket bound to it that never listens. A stopped server's port
// would not do, since another test's server may get it meanwhile.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace horavist::test
