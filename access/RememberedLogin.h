#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace horavist {

// The identification that last succeeded through the client factory: the
// personnel record's id and the password that passed PasswortPruefen, so that
// a new connection (after the idle close) can identify itself again. Held in
// guarded memory that is unreadable between uses and wiped when released.
class RememberedLogin
{
public:
    RememberedLogin();
    ~RememberedLogin();
    RememberedLogin(const RememberedLogin &) = delete;
    RememberedLogin &operator=(const RememberedLogin &) = delete;

    void remember(std::string_view id, std::string_view password);
    void forget();
    // Calls use with id and password while they are readable; false (use not
    // called) when nothing is remembered.
    template <class Use> bool use(Use &&use) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_data)
            return false;
        const Open open(*this);
        use(open.id, open.password);
        return true;
    }

private:
    struct Open
    {
        explicit Open(const RememberedLogin &login);
        ~Open();
        const RememberedLogin &login;
        std::string_view id, password;
    };

    mutable std::mutex m_mutex;
    unsigned char *m_data = nullptr; // id length (4 bytes), id, password
    std::size_t m_size = 0;
};

// Overwrites a text that held a secret before it goes.
void wipe(std::string &text);

} // namespace horavist
