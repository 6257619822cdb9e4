#pragma once

// One open connection of the client factory and the requests in flight on
// it. Requests the caller announced go to the server without waiting for the
// replies before them (the server answers in the order of the requests);
// each call still takes exactly the reply of its own request, and a call that
// is not the next one announced drops what is left of the announcement: the
// replies of requests already sent are then read and thrown away.

#include "ClientFactory.h"
#include "Frames.h"
#include "RememberedLogin.h"
#include "TcpClientFactory.h"

#include <array>
#include <deque>
#include <vector>

namespace horavist {

// What the factories made for one program share across connections: the
// decisions about certificates and the identification to repeat.
struct TcpClientFactory::Shared
{
    std::shared_ptr<TrustDecisions> decisions;
    RememberedLogin login;
    TcpClientFactory::ReadAhead readAhead;
};

// Shared with the objects opened through it, so that an object used after a
// disconnect fails cleanly instead of touching a stale socket.
struct TcpClientFactory::Link
{
    using Message = frames::Message;
    using Io = frames::Io;
    using Key = std::array<unsigned char, 16>;
    using Clock = frames::Clock;

    // A field of an announced request: a text, followed by the result of the
    // entry `from` (the handle of an object it made, or its reply's value).
    struct Field
    {
        std::string text;
        int from = -1;
        std::string after = {};
        bool digits = false; // the value must be decimal digits (it enters an M line)
    };

    enum class State {
        Planned,  // announced, not sent
        Sent,     // sent, reply not read
        Answered, // reply read, not taken by its call
        Taken,    // taken by its call (or nothing to send: a local entry)
        Dropped   // no longer wanted; a reply still to come is thrown away
    };

    struct Entry
    {
        char op = 0;
        std::vector<Field> fields;
        int object = -1;         // the entry that made the object the request addresses
        bool readOnly = false;   // may go before announced requests ahead of it
        bool secret = false;     // a field holds a password: wiped once sent
        bool local = false;      // TR.Windows made or closed on this side: never sent
        bool referenced = false; // a later entry uses its value
        State state = State::Planned;
        Key key{};                 // of the frame as sent
        std::size_t frameSize = 0; // while in flight
        Message reply;             // while answered
        std::string value;         // the reply's value (or the handle), for the entries after it
        std::uint32_t predicted = 0;

        bool makesObject() const;
        static Entry of(char op, std::vector<Field> fields, int object = -1)
        {
            Entry e;
            e.op = op;
            e.fields = std::move(fields);
            e.object = object;
            return e;
        }
    };

    std::unique_ptr<TlsChannel> channel;
    TcpClientFactory::Timeouts timeouts;
    std::shared_ptr<Shared> shared;

    // TR.Windows keeps no state of its own: one object on the server serves
    // every New of it on this connection.
    std::string windowsHandle;

    Link();
    ~Link() { shut(); }

    void shut();
    Clock::time_point requestDeadline() const { return Clock::now() + std::chrono::milliseconds(timeouts.requestMs); }
    // True while the server has not closed the connection.
    bool alive();
    void requireChannel() const;
    // The failure of a send or receive: the stream is out of step now, the
    // connection cannot be used any more.
    [[noreturn]] void fail(Io io);
    // A reply's fields, or its error thrown.
    std::vector<std::string> fieldsOf(Message &reply);

    // One request; its reply's fields (the announced one's, when it is the
    // next announced). Throws Error on any failure.
    std::vector<std::string> request(const Message &m, bool secret = false);
    QString single(const Message &m, bool secret = false);

    // Announcing: what was announced before and not yet taken is dropped.
    void announceLines(const QStringList &lines);
    void announce(const QList<ExpectedCall> &calls);
    // The same, after what is announced already (Connect's own requests).
    void appendAnnounced(const QList<ExpectedCall> &calls);
    // An entry of the connection's own (the greeting, the repeated
    // identification); its index.
    int add(Entry entry);
    // Sends what may go now. False when the connection failed on the way.
    bool pump();
    // The reply of an entry added by add(), once it is there; nothing when it
    // was dropped (a reply before it failed).
    std::optional<Message> await(int index);
    void dropAll();

private:
    struct InFlight
    {
        int entry; // -1: its entry was dropped, or a request on its own
        char op;
        std::size_t frameSize;
        bool own = false; // the request on its own that request() waits for
    };

    bool enabled() const;
    bool ready(const Entry &e) const;
    std::string resolve(const Field &f) const;
    Message resolved(const Entry &e) const;
    Key keyOf(const std::string &frame) const;
    bool resolvable(const Entry &e) const;
    bool fits(std::size_t frameSize) const;
    // Moves an entry into the batch about to be sent.
    void queue(int index, std::string &batch);
    bool sendBatch(std::string &batch, bool secret);
    // Reads the next reply in flight; the reply of the request on its own
    // when that was next, else nothing.
    std::optional<Message> readNext();
    void answered(int index, Message reply);
    void dropFrom(std::size_t index);
    int front();
    void noteHandle(const Message &reply);
    const Entry &through(const Entry &e) const;

    std::vector<Entry> m_plan;
    std::size_t m_firstUntaken = 0;
    std::size_t m_firstPlanned = 0;
    std::deque<InFlight> m_wire;
    std::size_t m_wireBytes = 0;
    std::uint32_t m_lastHandle = 0;
    std::uint32_t m_makersInFlight = 0;
    std::array<unsigned char, 32> m_keyKey{};
    bool m_sendFailed = false; // a send ahead failed: the next call finds the connection gone
};

} // namespace horavist
