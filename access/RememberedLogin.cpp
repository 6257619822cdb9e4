#include "RememberedLogin.h"

#include <cstring>
#include <new>
#include <sodium.h>

namespace horavist {

RememberedLogin::RememberedLogin()
{
    if (sodium_init() < 0)
        throw std::bad_alloc();
}

RememberedLogin::~RememberedLogin()
{
    forget();
}

void RememberedLogin::remember(std::string_view id, std::string_view password)
{
    std::lock_guard lock(m_mutex);
    if (m_data)
        sodium_free(m_data); // wipes it
    m_size = 4 + id.size() + password.size();
    m_data = static_cast<unsigned char *>(sodium_malloc(m_size));
    if (!m_data) {
        m_size = 0;
        return; // not remembered: the next connection is not identified, no worse than that
    }
    const auto n = std::uint32_t(id.size());
    std::memcpy(m_data, &n, 4);
    std::memcpy(m_data + 4, id.data(), id.size());
    std::memcpy(m_data + 4 + id.size(), password.data(), password.size());
    sodium_mprotect_noaccess(m_data);
}

void RememberedLogin::forget()
{
    std::lock_guard lock(m_mutex);
    if (m_data)
        sodium_free(m_data);
    m_data = nullptr;
    m_size = 0;
}

RememberedLogin::Open::Open(const RememberedLogin &l) : login(l)
{
    sodium_mprotect_readonly(login.m_data);
    std::uint32_t n = 0;
    std::memcpy(&n, login.m_data, 4);
    const char *p = reinterpret_cast<const char *>(login.m_data);
    id = std::string_view(p + 4, n);
    password = std::string_view(p + 4 + n, login.m_size - 4 - n);
}

RememberedLogin::Open::~Open()
{
    sodium_mprotect_noaccess(login.m_data);
}

void wipe(std::string &text)
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace horavist
