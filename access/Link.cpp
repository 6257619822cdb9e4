/*
 * Exchanges requests and replies with the server over one channel and sends announced calls ahead
 * of their use. Announcements become entries in m_plan; pump sends those whose arguments are known
 * and notes them in m_wire, readNext assigns the next reply to the oldest request there, and
 * request or await hands it out. An entry goes from Planned through Sent and Answered to Taken, or
 * is Dropped. Replies are expected in the order of the requests, so even an unwanted one must be
 * read. Fields and m_wire refer to entries by index, so single entries are marked as dropped, not
 * erased.
 */
#include "Link.h"

#include "ErrorNumbers.h"
#include "WireNames.h"

#include <sodium.h>

#include <algorithm>

namespace horavist {

using frames::text;
using frames::utf8;
using tavrim::wire::Op;
using tavrim::wire::Status;

namespace {

// The most announced requests kept for sending ahead.
constexpr qsizetype maxPlanned = 4096;

const QString WindowsClass = QLatin1String(tavrim::names::windowsClass);
const QString PersonnelClass = QLatin1String(tavrim::names::personClass);
const QString PasswordCheck = QLatin1String(tavrim::names::passwordCheckMethod);

bool isMaker(char op)
{
    return op == char(Op::New) || op == char(Op::Open);
}

void wipeFields(TcpClientFactory::Link::Entry &e)
{
    if (e.secret)
        for (auto &f : e.fields)
            wipe(f.text);
}

} // namespace

bool TcpClientFactory::Link::Entry::makesObject() const
{
    return isMaker(op);
}

TcpClientFactory::Link::Link()
{
    if (sodium_init() < 0)
        throw Error(Fehlernummer::InternerFehler, QStringLiteral("libsodium kann nicht starten"));
    randombytes_buf(m_keyKey.data(), m_keyKey.size());
}

// Clears the plan and the wire list, so references and indices to entries held across this call
// are no longer usable. Secret fields are wiped first, since clearing the vector alone would leave
// their characters in memory.
void TcpClientFactory::Link::shut()
{
    channel.reset();
    for (Entry &e : m_plan)
        wipeFields(e);
    m_plan.clear();
    m_wire.clear();
    m_wireBytes = 0;
    m_firstUntaken = m_firstPlanned = 0;
    m_makersInFlight = 0;
    m_sendFailed = false;
}

bool TcpClientFactory::Link::alive()
{
    if (m_sendFailed)
        shut();
    if (!channel)
        return false;
    if (!(m_wire.empty() ? channel->alive() : channel->aliveAwaiting())) {
        shut();
        return false;
    }
    return true;
}

void TcpClientFactory::Link::requireChannel() const
{
    if (!channel)
        throw Error(NotConnected, QStringLiteral("Keine Verbindung zum Server"));
}

// Does not return. The connection is closed before the throw, since a reply that comes late would
// otherwise be taken for the reply to the next request.
void TcpClientFactory::Link::fail(Io io)
{
    shut();
    if (io == Io::Timeout)
        throw Error(
            Timeout,
            QStringLiteral("Keine Antwort des Servers innerhalb von %1 Sekunden").arg(timeouts.requestMs / 1000.0));
    if (io == Io::TooLarge)
        throw Error(Fehlernummer::AntwortZuGroß,
                    QStringLiteral("Die Antwort des Servers ist größer als %1 MiB; die Verbindung wurde getrennt")
                        .arg(frames::maxReply >> 20));
    throw Error(ConnectionLost, QStringLiteral("Die Verbindung zum Server ist unterbrochen"));
}

// An Error reply is the outcome of one call and leaves the connection open; another status, or an
// Error without its number and text, closes it. The fields are moved out, so a reply can be used
// once.
std::vector<std::string> TcpClientFactory::Link::fieldsOf(Message &reply)
{
    if (Status(reply.code) == Status::Ok)
        return std::move(reply.fields);
    if (Status(reply.code) == Status::Error && reply.fields.size() == 2)
        throw Error(std::strtoll(reply.fields[0].c_str(), nullptr, 10), text(reply.fields[1]));
    shut();
    // A stopping server says why it closes the connection.
    if (Status(reply.code) == Status::Refused && reply.fields.size() == 2)
        throw Error(ConnectionLost, text(reply.fields[1]));
    throw Error(ProtocolError, QStringLiteral("Unverständliche Antwort des Servers"));
}

QString TcpClientFactory::Link::single(const Message &m, bool secret)
{
    const auto fields = request(m, secret);
    if (fields.size() != 1)
        throw Error(ProtocolError, QStringLiteral("Unverständliche Antwort des Servers"));
    return text(fields[0]);
}

bool TcpClientFactory::Link::enabled() const
{
    return shared->readAhead.lines > 0;
}

// A keyed hash of the encoded frame stands for a request once its fields are gone, so requests can
// be compared without keeping the password.
TcpClientFactory::Link::Key TcpClientFactory::Link::keyOf(const std::string &frame) const
{
    Key key;
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char *>(frame.data()), frame.size(),
                       m_keyKey.data(), m_keyKey.size());
    return key;
}

// --- Announcing -----------------------------------------------------------

int TcpClientFactory::Link::add(Entry entry)
{
    // The entries it takes a value from keep their values for it.
    for (const Field &f : entry.fields) {
        // A local entry with an object gets no reply and stands for an earlier one, so the chain
        // is followed to the entry whose reply brings the value: if entry 9 stands for entry 4,
        // entry 4 is marked.
        int d = f.from;
        while (d >= 0 && m_plan[size_t(d)].local && m_plan[size_t(d)].object >= 0)
            d = m_plan[size_t(d)].object;
        if (d >= 0)
            m_plan[size_t(d)].referenced = true;
    }
    m_plan.push_back(std::move(entry));
    return int(m_plan.size()) - 1;
}

void TcpClientFactory::Link::announceLines(const QStringList &lines)
{
    if (!channel || windowsHandle.empty() || !enabled()) {
        dropAll();
        return;
    }
    // The announcement is only a hint: what goes beyond a few runs' worth is left out.
    const qsizetype count = std::min<qsizetype>(lines.size(), maxPlanned);
    // What was announced before and is the same keeps its place (and its
    // reply on the way): the lines an identification sent ahead for the run.
    qsizetype same = 0;
    // With A, B, C announced and A, B, X wanted, two entries are kept, the loop stops at C, C and
    // what follows it are dropped, and X is added.
    std::size_t i = m_firstUntaken;
    for (; i < m_plan.size() && same < count; ++i) {
        const Entry &e = m_plan[i];
        if (e.state == State::Taken || e.state == State::Dropped)
            continue;
        const std::string frame = tavrim::wire::encode(Message{char(Op::Xecute), {windowsHandle, utf8(lines[same])}});
        // An entry not yet sent still has its fields and is encoded for the comparison; a sent one
        // has its key alone.
        const bool kept = e.state == State::Planned
            ? resolvable(e) && ready(e) && keyOf(tavrim::wire::encode(resolved(e))) == keyOf(frame)
            : e.key == keyOf(frame);
        if (!kept)
            break;
        ++same;
    }
    if (same == 0)
        dropAll();
    else
        dropFrom(i);
    for (qsizetype k = same; k < count; ++k)
        add(Entry::of(char(Op::Xecute), {{windowsHandle}, {utf8(lines[k])}}));
}

void TcpClientFactory::Link::announce(const QList<ExpectedCall> &calls)
{
    dropAll();
    appendAnnounced(calls);
}

void TcpClientFactory::Link::appendAnnounced(const QList<ExpectedCall> &calls)
{
    if (!enabled())
        return;
    using Kind = ExpectedCall::Kind;
    // Call n of the list must become entry base + n, so a call that is followed adds exactly one
    // entry, even if it sends nothing. With 10 entries in the plan, call 3 is entry 13.
    const int base = int(m_plan.size());
    std::vector<QString> classes; // of the objects the calls make, by call
    const auto index = [&](int call) { return call < 0 ? -1 : base + call; };
    const auto textOf = [&](const ExpectedCall::Text &t) {
        return Field{utf8(t.text), index(t.from), utf8(t.after), t.digits};
    };
    for (const ExpectedCall &c : calls) {
        const int here = int(classes.size());
        classes.emplace_back();
        if (c.object >= here || (c.object < 0 && c.kind != Kind::Open && c.kind != Kind::New)) {
            // Not an announcement this factory can follow: the rest is left out.
            return;
        }
        Entry e;
        e.object = index(c.object);
        e.readOnly = c.readOnly;
        const QString objectClass = c.object >= 0 ? classes[size_t(c.object)] : QString();
        for (const auto &t : c.args)
            if (t.from >= here)
                return;
        switch (c.kind) {
        case Kind::Open:
            e.op = char(Op::Open);
            e.fields = {{utf8(c.name)}};
            for (const auto &t : c.args)
                e.fields.push_back(textOf(t));
            classes.back() = c.name;
            break;
        case Kind::New:
            classes.back() = c.name;
            e.op = char(Op::New);
            e.fields = {{utf8(c.name)}};
            if (c.name == WindowsClass) {
                // One TR.Windows object per connection: a later New of it
                // sends nothing and stands for the first.
                e.local = !windowsHandle.empty();
                // A handle already known serves later fields as this entry's value. When it is
                // empty, the search below looks for an earlier New in this list, and the entry
                // stands for that one.
                e.value = windowsHandle;
                for (int j = base; j < int(m_plan.size()) && !e.local; ++j)
                    if (m_plan[size_t(j)].op == char(Op::New)
                        && m_plan[size_t(j)].fields[0].text == utf8(WindowsClass)) {
                        e.local = true;
                        e.object = j;
                    }
                if (e.local)
                    e.state = State::Taken;
            }
            break;
        case Kind::Property:
            e.op = char(Op::Property);
            // The first field is the object's handle, taken from the entry that makes the object.
            // ready() accepts a guessed handle in this position alone.
            e.fields = {{{}, e.object}, {utf8(c.name)}};
            break;
        case Kind::Call:
            e.op = char(Op::Call);
            e.fields = {{{}, e.object}, {utf8(c.name)}};
            e.secret = objectClass == PersonnelClass && c.name == PasswordCheck;
            for (const auto &t : c.args) {
                if (!e.secret) {
                    e.fields.push_back(textOf(t));
                    continue;
                }
                // No copy of the password stays behind in memory of ours.
                QByteArray bytes = t.text.toUtf8();
                e.fields.push_back(Field{std::string(bytes.constData(), size_t(bytes.size())), index(t.from)});
                bytes.fill('\0');
            }
            break;
        case Kind::Xecute:
            e.op = char(Op::Xecute);
            e.fields = {{{}, e.object}};
            for (const auto &t : c.args)
                e.fields.push_back(textOf(t));
            break;
        case Kind::Close:
            e.op = char(Op::Close);
            e.fields = {{{}, e.object}};
            // TR.Windows is closed on this side.
            if (objectClass == WindowsClass) {
                e.local = true;
                e.state = State::Taken;
            }
            break;
        }
        add(std::move(e));
    }
}

// Sent entries are dropped as well; their replies are still read and then ignored by answered().
// Taken entries keep their values, which later entries may need.
void TcpClientFactory::Link::dropFrom(std::size_t index)
{
    for (std::size_t i = index; i < m_plan.size(); ++i) {
        Entry &e = m_plan[i];
        if (e.state == State::Taken || e.state == State::Dropped)
            continue;
        wipeFields(e);
        e.reply = {};
        e.state = State::Dropped;
    }
}

void TcpClientFactory::Link::dropAll()
{
    // The replies to requests already sent are still to come. Without the reset they would be
    // assigned to entries of the next plan that have the same index.
    for (InFlight &f : m_wire)
        f.entry = -1;
    for (Entry &e : m_plan)
        wipeFields(e);
    m_plan.clear();
    m_firstUntaken = m_firstPlanned = 0;
}

// --- Sending ahead ----------------------------------------------------------

const TcpClientFactory::Link::Entry &TcpClientFactory::Link::through(const Entry &e) const
{
    const Entry *p = &e;
    while (p->local && p->object >= 0)
        p = &m_plan[size_t(p->object)];
    return *p;
}

bool TcpClientFactory::Link::resolvable(const Entry &e) const
{
    // False means the entry can no longer be sent, not that a value is still missing. A result
    // meant for an M line must be digits: "345" passes, while "345 K" or an empty text rules the
    // entry out, as it would change the command.
    for (const Field &f : e.fields) {
        if (f.from < 0)
            continue;
        const Entry &d = through(m_plan[size_t(f.from)]);
        if (d.state == State::Dropped)
            return false;
        const bool known = d.local || d.state == State::Answered || d.state == State::Taken;
        if (f.digits && known && (d.value.empty() || !std::all_of(d.value.begin(), d.value.end(), [](char c) {
                                      return c >= '0' && c <= '9';
                                  })))
            return false;
    }
    return true;
}

bool TcpClientFactory::Link::ready(const Entry &e) const
{
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
        const Field &f = e.fields[i];
        if (f.from < 0)
            continue;
        const Entry &d = through(m_plan[size_t(f.from)]);
        if (d.local || d.state == State::Answered || d.state == State::Taken)
            continue;
        // The handle of an object still being made: the one the server will
        // give it (handles are numbered on). A request on a wrong guess can
        // only meet a handle not given yet, which the server refuses.
        if (i == 0 && f.from == e.object && d.state == State::Sent && d.makesObject())
            continue;
        return false;
    }
    return true;
}

std::string TcpClientFactory::Link::resolve(const Field &f) const
{
    if (f.from < 0)
        return f.text;
    // To be called once ready() is true: what has no value here is taken for a guessed handle.
    // With "S X=", the value 345 and ",Y=1" the field becomes "S X=345,Y=1".
    const Entry &d = through(m_plan[size_t(f.from)]);
    if (d.local || d.state == State::Answered || d.state == State::Taken)
        return f.text + d.value + f.after;
    return f.text + std::to_string(d.predicted) + f.after;
}

frames::Message TcpClientFactory::Link::resolved(const Entry &e) const
{
    Message m{e.op, {}};
    for (const Field &f : e.fields)
        m.fields.push_back(resolve(f));
    return m;
}

bool TcpClientFactory::Link::fits(std::size_t frameSize) const
{
    // A frame of any size may go when nothing is in flight, or one above the byte limit would
    // never be sent ahead. With limits of 8 requests and 4096 bytes, and 7 requests of 4000 bytes
    // in all on the way, a frame of 90 bytes fits and one of 100 does not.
    return m_wire.empty()
        || (int(m_wire.size()) < shared->readAhead.lines
            && m_wireBytes + frameSize <= std::size_t(shared->readAhead.bytes));
}

void TcpClientFactory::Link::queue(int index, std::string &batch)
{
    // The entry must be resolvable and ready. It counts as sent before its bytes leave, so the
    // caller has to send the batch afterwards or give up the connection.
    Entry &e = m_plan[size_t(index)];
    Message m = resolved(e);
    std::string frame = tavrim::wire::encode(m);
    e.key = keyOf(frame);
    e.frameSize = frame.size();
    batch += frame;
    if (e.secret) {
        for (auto &f : m.fields)
            wipe(f);
        wipe(frame);
    }
    wipeFields(e);
    e.fields.clear(); // its key stands for it from now on
    e.state = State::Sent;
    // With 7 as the last handle and nothing being made, two makers are given 8 and 9. Once the
    // reply 8 is in, one is still in flight and the next guess is 8 + 2 = 10.
    if (e.makesObject())
        e.predicted = m_lastHandle + ++m_makersInFlight;
    m_wire.push_back(InFlight{index, e.op, e.frameSize});
    m_wireBytes += e.frameSize;
}

bool TcpClientFactory::Link::sendBatch(std::string &batch, bool secret)
{
    if (batch.empty())
        return true;
    const Io io = frames::ioOf(channel->sendAll(batch.data(), batch.size(), requestDeadline()));
    if (secret)
        wipe(batch);
    return io == Io::Ok;
}

bool TcpClientFactory::Link::pump()
{
    if (!channel || m_sendFailed)
        return !m_sendFailed;
    // Without read-ahead every request waits for the reply of the one before.
    if (!enabled())
        return true;
    while (m_firstPlanned < m_plan.size() && m_plan[m_firstPlanned].state != State::Planned)
        ++m_firstPlanned;
    std::string batch;
    bool secret = false;
    // What waits stays ahead of what may not pass it: a request that changes
    // something keeps its place among all others; a read may pass reads, and
    // closes of other objects, and objects are made in their order (their
    // handles are numbered on).
    bool waiting = false, makerWaiting = false;
    std::vector<int> closing; // the objects of closes waiting
    for (std::size_t i = m_firstPlanned; i < m_plan.size(); ++i) {
        Entry &e = m_plan[i];
        if (e.state != State::Planned)
            continue;
        // A dropped entry makes the entries that use its result unresolvable in turn, as they come
        // later in this same pass.
        if (!resolvable(e)) {
            e.state = State::Dropped;
            continue;
        }
        const int object = e.makesObject() ? int(i) : e.object;
        // While the display of a name waits for the name, the reads of number and department
        // announced after it can still go out. A read announced after a waiting close of its
        // object waits too, or it would reach the server while the object is still open.
        const bool mayPass = !waiting
            || (e.readOnly && !(e.makesObject() && makerWaiting)
                && std::find(closing.begin(), closing.end(), object) == closing.end());
        if (mayPass && ready(e)) {
            // A later, smaller frame is not tried, so the limit does not change the order.
            if (!fits(tavrim::wire::encode(resolved(e)).size()))
                break;
            secret = secret || e.secret;
            queue(int(i), batch);
            continue;
        }
        // What changes something may not be overtaken, not even by reads, so the scan ends here.
        if (!e.readOnly && e.op != char(Op::Close))
            break;
        waiting = true;
        makerWaiting = makerWaiting || e.makesObject();
        if (e.op == char(Op::Close))
            closing.push_back(e.object);
    }
    // A failed send is noted and leaves the entries in place, since callers of readNext hold
    // references to them. Replies already on their way can still be read, and the next request()
    // or alive() closes the connection.
    if (!sendBatch(batch, secret))
        m_sendFailed = true;
    return !m_sendFailed;
}

// --- Replies ----------------------------------------------------------------

void TcpClientFactory::Link::noteHandle(const Message &reply)
{
    if (Status(reply.code) != Status::Ok || reply.fields.size() != 1)
        return;
    char *end = nullptr;
    const unsigned long h = std::strtoul(reply.fields[0].c_str(), &end, 10);
    if (!reply.fields[0].empty() && !*end)
        m_lastHandle = std::uint32_t(h);
}

void TcpClientFactory::Link::answered(int index, Message reply)
{
    Entry &e = m_plan[size_t(index)];
    if (e.state == State::Dropped)
        return;
    const bool ok = Status(reply.code) == Status::Ok;
    if (ok && reply.fields.size() == 1 && e.referenced)
        e.value = reply.fields[0];
    // With 9 guessed and 12 given, requests already sent with handle 9 missed their object. The
    // entry itself stays Answered, so its caller still gets the reply.
    const bool guessedWrong =
        e.makesObject() && ok && (reply.fields.size() != 1 || reply.fields[0] != std::to_string(e.predicted));
    e.reply = std::move(reply);
    e.state = State::Answered;
    // After an error (or a handle other than the one guessed) what was sent
    // after it is no longer wanted: every later request goes on its own.
    if (!ok || guessedWrong)
        dropFrom(size_t(index) + 1);
}

std::optional<frames::Message> TcpClientFactory::Link::readNext()
{
    if (m_wire.empty())
        fail(Io::Failed);
    Message reply;
    if (const Io io = frames::receiveReply(*channel, reply, requestDeadline()); io != Io::Ok)
        fail(io);
    // The oldest request is removed before pump() runs, so its place under the limits is free for
    // the next one.
    const InFlight f = m_wire.front();
    m_wire.pop_front();
    m_wireBytes -= f.frameSize;
    if (isMaker(f.op)) {
        --m_makersInFlight;
        noteHandle(reply);
    }
    if (f.entry >= 0)
        answered(f.entry, std::move(reply));
    // The server works on the next requests while this reply is used.
    pump();
    if (f.own)
        return reply;
    return std::nullopt;
}

int TcpClientFactory::Link::front()
{
    while (m_firstUntaken < m_plan.size()
           && (m_plan[m_firstUntaken].state == State::Taken || m_plan[m_firstUntaken].state == State::Dropped))
        ++m_firstUntaken;
    return m_firstUntaken < m_plan.size() ? int(m_firstUntaken) : -1;
}

std::optional<frames::Message> TcpClientFactory::Link::await(int index)
{
    // The reference stays valid over readNext and pump, as these add and remove no entries; a
    // failure clears the plan but throws.
    Entry &e = m_plan[size_t(index)];
    while (e.state == State::Planned && resolvable(e) && !ready(e) && !m_wire.empty())
        readNext();
    if (e.state == State::Planned && resolvable(e) && ready(e)) {
        std::string batch;
        queue(index, batch);
        if (!sendBatch(batch, e.secret))
            fail(Io::Failed);
        pump();
    }
    while (e.state == State::Sent)
        readNext();
    if (e.state != State::Answered)
        return std::nullopt;
    e.state = State::Taken;
    return std::move(e.reply);
}

std::vector<std::string> TcpClientFactory::Link::request(const Message &m, bool secret)
{
    // A send that failed in pump() is reported now: closing makes requireChannel throw.
    if (m_sendFailed)
        shut();
    requireChannel();
    std::string frame = tavrim::wire::encode(m);
    const Key key = keyOf(frame);
    if (const int k = front(); k >= 0) {
        Entry &e = m_plan[size_t(k)];
        // An announced request whose arguments are still on their way.
        while (e.state == State::Planned && resolvable(e) && !ready(e) && !m_wire.empty())
            readNext();
        bool same = false;
        if (e.state == State::Planned && resolvable(e) && ready(e)) {
            std::string expected = tavrim::wire::encode(resolved(e));
            same = keyOf(expected) == key;
            if (e.secret)
                wipe(expected);
        } else if (e.state == State::Sent || e.state == State::Answered) {
            same = e.key == key;
        }
        if (same) {
            if (secret)
                wipe(frame);
            if (e.state == State::Planned) {
                std::string batch;
                queue(k, batch);
                if (!sendBatch(batch, secret))
                    fail(Io::Failed);
                pump();
            }
            while (e.state == State::Sent)
                readNext();
            if (e.state == State::Answered) {
                e.state = State::Taken;
                Message reply = std::move(e.reply);
                return fieldsOf(reply);
            }
            // Reached when the entry was dropped while its reply was awaited. The request then
            // goes on its own, and as a secret frame was wiped above, it is encoded again.
            frame = tavrim::wire::encode(m);
        }
        dropAll();
    }
    // On its own: the replies of what was sent before it come first.
    const Io io = frames::ioOf(channel->sendAll(frame.data(), frame.size(), requestDeadline()));
    if (secret)
        wipe(frame);
    if (io != Io::Ok)
        fail(io);
    if (isMaker(m.code))
        ++m_makersInFlight;
    m_wire.push_back(InFlight{-1, m.code, 0, true});
    // The request just sent is the last one in m_wire, so the replies before it are used up first;
    // the loop ends with its reply or with the exception from a failure.
    for (;;)
        if (auto reply = readNext())
            return fieldsOf(*reply);
}

} // namespace horavist
