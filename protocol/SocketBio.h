#pragma once

// OpenSSL's own socket BIO writes with plain write(): to a peer that has gone
// that raises SIGPIPE and ends the process. This one sends with MSG_NOSIGNAL,
// so the write just fails with EPIPE. Header-only and free of Qt, for both
// ends of the connection.

#include <cerrno>
#include <cstdint>
#include <openssl/bio.h>
#include <sys/socket.h>

namespace tavrim {

namespace socketbio {

inline int socketOf(BIO *bio)
{
    return int(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

inline bool again()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

inline int write(BIO *bio, const char *data, int len)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = send(socketOf(bio), data, size_t(len), MSG_NOSIGNAL);
    if (n < 0 && again())
        BIO_set_retry_write(bio);
    return int(n);
}

inline int read(BIO *bio, char *buf, int len)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = recv(socketOf(bio), buf, size_t(len), 0);
    if (n < 0 && again())
        BIO_set_retry_read(bio);
    return int(n);
}

inline long control(BIO *, int command, long, void *)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0; // nothing is buffered here
}

inline int create(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

} // namespace socketbio

// A BIO on the socket (which stays the caller's to close); nothing on failure.
inline BIO *socketBio(int fd)
{
    static BIO_METHOD *const method = [] {
        const int index = BIO_get_new_index();
        BIO_METHOD *m = index < 0
            ? nullptr
            : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE");
        if (m) {
            BIO_meth_set_write(m, socketbio::write);
            BIO_meth_set_read(m, socketbio::read);
            BIO_meth_set_ctrl(m, socketbio::control);
            BIO_meth_set_create(m, socketbio::create);
        }
        return m;
    }();
    BIO *bio = method ? BIO_new(method) : nullptr;
    if (bio)
        BIO_set_data(bio, reinterpret_cast<void *>(std::intptr_t(fd)));
    return bio;
}

} // namespace tavrim
