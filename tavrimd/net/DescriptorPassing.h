#pragma once

#include <string_view>

namespace tavrimd {

// Sends data (at least one byte) with the descriptor fd attached (SCM_RIGHTS)
// as one message on the Unix socket; true when the whole message went. The
// caller keeps fd and closes its copy.
bool sendWithDescriptor(int socket, std::string_view data, int fd, int flags);

} // namespace tavrimd
