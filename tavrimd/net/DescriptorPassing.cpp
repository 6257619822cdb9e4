/*
 * Hands an open descriptor to another process as ancillary data of a single sendmsg call.
 */
#include "net/DescriptorPassing.h"

#include <cstring>
#include <sys/socket.h>

namespace tavrimd {

bool sendWithDescriptor(int socket, std::string_view data, int fd, int flags)
{
    iovec io{const_cast<char *>(data.data()), data.size()};
    // A plain char array lacks the alignment cmsghdr needs. CMSG_SPACE includes the trailing
    // padding, CMSG_LEN below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    return sendmsg(socket, &m, flags | MSG_NOSIGNAL) == ssize_t(data.size());
}

} // namespace tavrimd
