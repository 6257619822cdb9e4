/*
 * Reads one reply as a four-byte length followed by its payload, and converts between QString and
 * UTF-8 strings.
 */
#include "Frames.h"

namespace horavist::frames {

Io ioOf(TlsChannel::Io io)
{
    return io == TlsChannel::Io::Ok ? Io::Ok : io == TlsChannel::Io::Timeout ? Io::Timeout : Io::Failed;
}

// One deadline covers both length and payload. After anything but Ok the stream may stand in the
// middle of a reply, so the connection cannot be read on; `reply` is written on success alone.
Io receiveReply(TlsChannel &channel, Message &reply, Clock::time_point deadline)
{
    char head[4];
    if (const Io io = ioOf(channel.receiveAll(head, 4, deadline)); io != Io::Ok)
        return io;
    const std::uint32_t len = tavrim::wire::getU32(head);
    if (len == 0)
        return Io::Failed;
    if (len > maxReply)
        return Io::TooLarge;
    std::string payload(len, '\0');
    if (const Io io = ioOf(channel.receiveAll(payload.data(), len, deadline)); io != Io::Ok)
        return io;
    auto decoded = tavrim::wire::decode(payload);
    if (!decoded)
        return Io::Failed;
    reply = std::move(*decoded);
    return Io::Ok;
}

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString text(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace horavist::frames
