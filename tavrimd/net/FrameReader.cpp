#include "net/FrameReader.h"

#include <algorithm>

namespace tavrimd {

namespace {

// Bytes asked of the stream at a time: the buffer is never more than this
// ahead of what the client has sent.
constexpr std::size_t chunk = 64 * 1024;

} // namespace

bool FrameReader::fill(std::size_t len, Deadline deadline, FrameResult &why)
{
    const std::size_t had = m_buffer.size();
    m_buffer.resize(had + len);
    const long r = m_stream.readSome(m_buffer.data() + had, len, deadline);
    m_buffer.resize(had + std::size_t(std::max(r, 0L)));
    if (r > 0)
        return true;
    why = r < 0 ? FrameResult::TimedOut : FrameResult::Closed;
    return false;
}

FrameResult FrameReader::read(tavrim::wire::Message &out, std::uint32_t maxLength, Deadline deadline)
{
    m_buffer.clear();
    FrameResult why = FrameResult::Closed;
    while (m_buffer.size() < 4)
        if (!fill(4 - m_buffer.size(), deadline, why))
            return why;
    const std::uint32_t length = tavrim::wire::getU32(m_buffer.data());
    if (length == 0)
        return FrameResult::Malformed;
    if (length > maxLength)
        return FrameResult::TooLarge;
    m_buffer.clear();
    while (m_buffer.size() < length)
        if (!fill(std::min<std::size_t>(chunk, length - m_buffer.size()), deadline, why))
            return why;
    std::optional<tavrim::wire::Message> message = tavrim::wire::decode(m_buffer);
    // A large request's buffer is not kept for the connection's lifetime.
    if (m_buffer.capacity() > chunk)
        std::string().swap(m_buffer);
    if (!message)
        return FrameResult::Malformed;
    out = std::move(*message);
    return FrameResult::Frame;
}

} // namespace tavrimd
