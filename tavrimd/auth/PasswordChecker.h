#pragma once

#include <string>
#include <sys/types.h>

namespace tavrimd {

// Checks passwords in a small process of its own, forked before the
// connection process starts GT.M and restricts itself: only that process
// opens the hashes' region (see HashStore.h), so no M line of the connection
// can reach a hash, and its memory is out of the connection's reach (another
// Landlock domain).
class PasswordChecker
{
public:
    // Forks the checking process; throws std::runtime_error when it cannot.
    PasswordChecker();
    ~PasswordChecker();
    PasswordChecker(const PasswordChecker &) = delete;
    PasswordChecker &operator=(const PasswordChecker &) = delete;

    // True when the password matches the hash stored for firma/login
    // (false also when none is stored). Throws when the checker is gone.
    bool check(const std::string &firma, const std::string &login, const std::string &password);

private:
    int m_fd = -1;
    pid_t m_pid = -1;
};

} // namespace tavrimd
