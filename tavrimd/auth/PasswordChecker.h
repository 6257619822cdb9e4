#pragma once

#include <cstdint>
#include <string>

namespace tavrimd {

// A connection process's password checks, made by the server's check pool
// (CheckPool.h) over the channel the listener gave the process: the process
// that runs the client's M lines never sees a hash.
class PasswordChecker
{
public:
    explicit PasswordChecker(int pool); // takes the channel
    ~PasswordChecker();
    PasswordChecker(const PasswordChecker &) = delete;
    PasswordChecker &operator=(const PasswordChecker &) = delete;

    // True when the password matches the hash stored for firma/login
    // (false also when none is stored). Waits its turn in the pool's queue;
    // throws IdentificationBusy when the pool cannot take the check now and
    // std::runtime_error when the pool is gone.
    bool check(const std::string &firma, const std::string &login, const std::string &password);

private:
    int m_fd = -1;
    std::uint32_t m_sequence = 0;
};

} // namespace tavrimd
