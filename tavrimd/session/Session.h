#pragma once

#include "gtm/GtmEngine.h"
#include "auth/ProgramLines.h"
#include "session/SessionEvents.h"
#include "WireProtocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tavrimd {

// Whether password is right for the user firma/login (done outside the
// connection's M process, which never sees a hash).
using PasswordCheck =
    std::function<bool(const std::string &firma, const std::string &login, const std::string &password)>;

struct SessionOptions
{
    int lineTimeoutSeconds = tavrim::wire::defaultLineTimeoutSeconds;
    // Identified users of this group and above may run any line; negative: nobody.
    int xecuteGroup = -1;
    // The database's folder: a GT.M error of a full disk names it.
    std::string databaseFolder;
};

// One client's requests in its connection process: the objects it holds and
// the classes TR.ParPersEdv, TR.ParPersAbt, TR.PersBasis and TR.Windows.
// A connection starts unidentified and may then only identify (see
// protocol/PROTOCOL.md for what each state may do); events may be null.
class Session
{
public:
    Session(GtmEngine &engine, const SessionOptions &options, PasswordCheck checkPassword,
            SessionEvents *events = nullptr);

    // Answers one request; never throws.
    tavrim::wire::Message handle(const tavrim::wire::Message &request);

private:
    struct Object
    {
        std::string className;
        std::string firma;
        std::string key;
    };

    tavrim::wire::Message open(const std::string &className, const std::string &id);
    tavrim::wire::Message create(const std::string &className);
    tavrim::wire::Message property(const Object &object, const std::string &name);
    tavrim::wire::Message call(std::uint32_t handle, const std::string &method, const std::vector<std::string> &args);
    tavrim::wire::Message xecute(const std::string &line);
    tavrim::wire::Message stampQuery(const ProgramLine &line);
    tavrim::wire::Message passwordCheck(const Object &object, const std::string &text);
    tavrim::wire::Message keep(Object object);
    Object *find(const std::string &handle);
    // Whether the object's values may be read in the connection's state.
    bool mayRead(const Object &object) const;
    tavrim::wire::Message refusal(const std::string &what) const;

    // The record whose password was checked right last (its values are
    // readable, so the client can tell an inactive user), and who the
    // connection is identified as.
    struct Record
    {
        std::string firma;
        std::string key;
        bool operator==(const Record &) const = default;
    };

    GtmEngine &m_engine;
    SessionOptions m_options;
    PasswordCheck m_checkPassword;
    SessionEvents *m_events;
    std::optional<Record> m_checked;
    std::optional<Identity> m_identity;
    std::string m_abteilung; // ABTNR of the identified user's record
    std::map<std::uint32_t, Object> m_objects;
    std::uint32_t m_nextHandle = 1;
};

tavrim::wire::Message okReply(std::vector<std::string> fields = {});
tavrim::wire::Message errorReply(long long number, const std::string &description);

} // namespace tavrimd
