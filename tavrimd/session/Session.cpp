/*
 * Answers one client's requests against the database. handle checks a request's shape and passes
 * it on; create and open put objects into m_objects, and later requests name them by the handle in
 * the reply. A client opens a person record and calls the password check on it, which sets
 * m_checked and m_identity; these decide what mayRead, open and xecute allow afterwards. M lines
 * go through xecute, which sorts them by kind before the engine sees them. GT.M errors and other
 * standard exceptions become error replies, so the session outlives them.
 */
#include "session/Session.h"

#include "gtm/DiskSpace.h"

#include "auth/PermissionRule.h"
#include "auth/ProgramLines.h"

#include "WireErrors.h"
#include "WireNames.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace tavrimd {

using tavrim::wire::Message;
using tavrim::wire::Op;
using tavrim::wire::Status;
// The server's own refusals, by their numbers on the wire.
using namespace tavrim::wire::errors;
namespace names = tavrim::names;
using names::baseClass;
using names::departmentClass;
using names::personClass;
using names::windowsClass;

namespace {

// A stored class: the global holding its records and the properties a client
// may read. Methods named *LogicalToODBC give the display form, which is the
// stored text itself.
struct StoredClass
{
    const char *name;
    const char *global;
    std::vector<std::string> properties;
    // Called with one argument, which comes back unchanged; the database is not asked.
    std::vector<std::string> displayMethods;
};

const std::vector<StoredClass> &storedClasses()
{
    // Built once and kept until the process ends, so the pointers that storedClass returns stay
    // valid.
    static const std::vector<StoredClass> classes = {
        {personClass,
         "^ParPersEdv",
         {names::personName, names::personNumber, names::personDepartment, names::personExtension, names::personGroup,
          names::personActive},
         {names::personNameDisplay}},
        {departmentClass, "^ParPersAbt", {names::departmentName}, {names::departmentNameDisplay}},
        {baseClass, "^PersBasis", {names::baseFax, names::baseEmail}, {names::emailDisplay}},
    };
    return classes;
}

// Far more than the program ever holds (it closes each object after use),
// so a client cannot make the process grow without bound.
constexpr size_t maxObjects = 1000;
// Well below the frame limit, so that a reply always fits in one frame.
constexpr size_t maxOutput = 32u << 20;

// Null for an unknown name and also for TR.Windows, which has no records; callers that must tell
// these apart compare with windowsClass themselves.
const StoredClass *storedClass(const std::string &name)
{
    for (const auto &c : storedClasses())
        if (name == c.name)
            return &c;
    return nullptr;
}

bool contains(const std::vector<std::string> &list, const std::string &s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

Message okReply(std::vector<std::string> fields)
{
    return Message{char(Status::Ok), std::move(fields)};
}

Message errorReply(long long number, const std::string &description)
{
    return Message{char(Status::Error), {std::to_string(number), description}};
}

Session::Session(GtmEngine &engine, const SessionOptions &options, PasswordCheck checkPassword, SessionEvents *events)
    : m_engine(engine)
    , m_options(options)
    , m_checkPassword(std::move(checkPassword))
    , m_events(events)
{}

// The own records only, also for group 8 and above: the program never opens
// another person's records (other numbers are evaluated by the stamp line).
bool Session::mayRead(const Object &o) const
{
    if (o.className == windowsClass)
        return true;
    // Two ways lead to a person record: its password was just found right, or it is the identified
    // login. The first also covers a person who is not active and so never became m_identity.
    if (o.className == personClass)
        return (m_checked && *m_checked == Record{o.firma, o.key})
            || (m_identity && o.firma == m_identity->firma && o.key == m_identity->login);
    // The remaining classes need an identified user and a record of the same firm.
    if (!m_identity || o.firma != m_identity->firma)
        return false;
    // Department and base records are matched with the ABTNR and PNR that passwordCheck read from
    // the user's own record.
    if (o.className == departmentClass)
        return o.key == m_abteilung;
    if (o.className == baseClass)
        return o.key == m_identity->personalNr;
    return false;
}

// The same request gets NotIdentified before identification and NotPermitted after it, so the
// client can tell whether logging in would help.
Message Session::refusal(const std::string &what) const
{
    if (!m_identity)
        return errorReply(NotIdentified, "Nicht angemeldet: " + what + " erst nach der Anmeldung mit PasswortPruefen");
    return errorReply(NotPermitted, "Nicht erlaubt: " + what);
}

// The handle must be a number to its last character: "12" looks up object 12, while "12a" and an
// empty text find nothing. The pointer leads into m_objects and must not be used once that entry
// is erased.
Session::Object *Session::find(const std::string &handle)
{
    char *end = nullptr;
    const unsigned long h = std::strtoul(handle.c_str(), &end, 10);
    if (handle.empty() || *end)
        return nullptr;
    auto it = m_objects.find(std::uint32_t(h));
    return it == m_objects.end() ? nullptr : &it->second;
}

Message Session::keep(Object object)
{
    // With 1000 objects open the next one is refused; closing one makes room again.
    if (m_objects.size() >= maxObjects)
        return errorReply(TooManyObjects, "Zu viele offene Objekte (höchstens " + std::to_string(maxObjects) + ")");
    const std::uint32_t handle = m_nextHandle++;
    m_objects.emplace(handle, std::move(object));
    return okReply({std::to_string(handle)});
}

Message Session::handle(const Message &request)
{
    const auto &f = request.fields;
    const auto invalidObject = [] { return errorReply(InvalidObject, "Ungültiges oder bereits geschlossenes Objekt"); };
    try {
        // A wrong number of fields or an unknown code breaks out of the switch to the
        // InvalidRequest reply below it.
        switch (Op(request.code)) {
        case Op::New:
            if (f.size() != 1)
                break;
            return create(f[0]);
        case Op::Open:
            if (f.size() != 2)
                break;
            return open(f[0], f[1]);
        case Op::Property: {
            if (f.size() != 2)
                break;
            const Object *o = find(f[0]);
            if (!o)
                return invalidObject();
            // Asked before the property's name is looked at, so a client without the right learns
            // nothing about which names exist.
            if (!mayRead(*o))
                return refusal("Eigenschaften dieses Objekts");
            return property(*o, f[1]);
        }
        case Op::Call: {
            if (f.size() < 2)
                break;
            if (!find(f[0]))
                return invalidObject();
            // The fields after handle and method are the arguments: {"3", "X", "a"} calls X on
            // object 3 with the single argument "a".
            return call(std::uint32_t(std::stoul(f[0])), f[1], {f.begin() + 2, f.end()});
        }
        case Op::Xecute: {
            if (f.size() != 2)
                break;
            const Object *o = find(f[0]);
            if (!o)
                return invalidObject();
            // Before identification the answer is the general refusal; only an identified client
            // is told that the class lacks the method.
            if (o->className != windowsClass)
                return m_identity
                    ? errorReply(UnknownMethod, "Die Klasse " + o->className + " hat keine Methode Xecute")
                    : refusal("Xecute");
            return xecute(f[1]);
        }
        case Op::Close:
            if (f.size() != 1)
                break;
            // Closing the same object twice gives InvalidObject the second time, not Ok.
            if (!find(f[0]))
                return invalidObject();
            m_objects.erase(std::uint32_t(std::stoul(f[0])));
            return okReply();
        default: break;
        }
        return errorReply(InvalidRequest, "Ungültige Anfrage");
    } catch (const GtmCallError &e) {
        return errorReply(e.error.number, explainFullDisk(m_options.databaseFolder, e.error.text));
    } catch (const std::exception &e) {
        return errorReply(ServerFailure, std::string("Interner Fehler des Servers: ") + e.what());
    }
}

Message Session::create(const std::string &className)
{
    // Allowed before identification and without firm or key, since such an object only serves to
    // run lines; xecute decides which of them may run.
    if (className == windowsClass)
        return keep(Object{className, {}, {}});
    // Comes before the class lookup, so that known and unknown classes look alike until the client
    // is identified.
    if (!m_identity)
        return refusal("neue Objekte außer TR.Windows");
    if (storedClass(className))
        return errorReply(CannotCreate, "Objekte der Klasse " + className + " werden hier nicht neu angelegt");
    return errorReply(UnknownClass, "Unbekannte Klasse " + className);
}

Message Session::open(const std::string &className, const std::string &id)
{
    const StoredClass *c = storedClass(className);
    // Person records are the exception because the password check is a method of an opened one:
    // without it nobody could ever identify.
    if (className != personClass && !m_identity)
        return refusal("Öffnen von Objekten außer TR.ParPersEdv");
    if (!c)
        return errorReply(UnknownClass,
                          className == windowsClass
                              ? "Objekte der Klasse TR.Windows werden neu angelegt, nicht geöffnet"
                              : "Unbekannte Klasse " + className);
    const size_t sep = id.find("||");
    if (sep == std::string::npos)
        return errorReply(InvalidId, "Ungültige Objekt-Id \"" + id + "\" (erwartet FIRMA||SCHLÜSSEL)");
    // Split at the first "||": "1||MEIER" gives firm "1" and key "MEIER", and any further "||"
    // stays in the key.
    Object o{className, id.substr(0, sep), id.substr(sep + 2)};
    // Whether another person's record exists is nobody's business either.
    if (className != personClass && !mayRead(o))
        return refusal("Objekte anderer Personen");
    // Empty subscripts are no records here (GT.M would refuse them anyway).
    if (o.firma.empty() || o.key.empty() || m_engine.record(c->global, o.firma, o.key) == 0)
        return errorReply(ObjectNotFound, "Kein Objekt der Klasse " + className + " mit der Id " + id);
    return keep(std::move(o));
}

Message Session::property(const Object &object, const std::string &name)
{
    const StoredClass *c = storedClass(object.className);
    // The list of readable properties lacks the password as well; this test comes first to give
    // the client the reason and the method to use instead.
    if (c && object.className == personClass && name == names::personPassword)
        return errorReply(PropertyRefused,
                          "Die Eigenschaft Passwort wird nicht herausgegeben; "
                          "das Passwort prüft die Methode PasswortPruefen");
    if (!c || !contains(c->properties, name))
        return errorReply(UnknownProperty, "Unbekannte Eigenschaft " + name + " der Klasse " + object.className);
    std::string value;
    // The name becomes part of the database access only after it was found in the class's list, so
    // a client cannot reach other nodes of the record with it.
    m_engine.get(c->global, object.firma, object.key, name, value);
    return okReply({value});
}

Message Session::call(std::uint32_t handle, const std::string &method, const std::vector<std::string> &args)
{
    // A copy, so that nothing below depends on the map entry, which the close method erases.
    const Object object = m_objects.at(handle);
    const auto arity = [&](size_t n) {
        return errorReply(WrongArguments,
                          "Die Methode " + method + " erwartet " + std::to_string(n) + " Argument"
                              + (n == 1 ? "" : "e"));
    };
    // Needs no right to read: a client may close what it opened, identified or not.
    if (method == names::closeMethod) {
        m_objects.erase(handle);
        return okReply({""});
    }
    if (object.className == windowsClass && method == names::xecuteMethod)
        return args.size() == 1 ? xecute(args[0]) : arity(1);
    // Must stand before the mayRead test, which a person record does not pass until its password
    // has been checked.
    if (object.className == personClass && method == names::passwordCheckMethod)
        return args.size() == 1 ? passwordCheck(object, args[0]) : arity(1);
    if (!mayRead(object))
        return refusal("Methoden dieses Objekts");
    const StoredClass *c = storedClass(object.className);
    if (c && contains(c->displayMethods, method))
        return args.size() == 1 ? okReply({args[0]}) : arity(1);
    return errorReply(UnknownMethod, "Unbekannte Methode " + method + " der Klasse " + object.className);
}

Message Session::passwordCheck(const Object &object, const std::string &text)
{
    // A check, right or wrong, ends what an earlier one identified.
    m_checked.reset();
    m_identity.reset();
    m_abteilung.clear();
    // The slowdown and the check take their time outside M: no line limit may run on meanwhile.
    m_engine.stopLineLimit();
    // May sleep for the listener's delay, so the slowdown is served before the password is looked
    // at.
    if (m_events)
        m_events->beforePasswordCheck(object.firma, object.key);
    // If this throws, the state cleared above stays cleared: the client is then not identified,
    // even if it was before.
    const bool right = m_checkPassword(object.firma, object.key, text);
    bool identified = false;
    if (right) {
        // Set for every right password, before AKTIV is known, so the person's own record becomes
        // readable even when identification fails below.
        m_checked = Record{object.firma, object.key};
        std::string aktiv;
        m_engine.get("^ParPersEdv", object.firma, object.key, "AKTIV", aktiv);
        // Any value but "J", an empty one included, leaves the client unidentified although its
        // password was right.
        if (aktiv == "J") {
            Identity who{object.firma, object.key, {}, {}};
            m_engine.get("^ParPersEdv", object.firma, object.key, "PNR", who.personalNr);
            m_engine.get("^ParPersEdv", object.firma, object.key, "BERGRP", who.group);
            m_engine.get("^ParPersEdv", object.firma, object.key, "ABTNR", m_abteilung);
            // Assigned only after all reads have succeeded; an error in one of them leaves no
            // half-filled identity.
            m_identity = std::move(who);
            identified = true;
        }
    }
    // For an identified client the listener's implementation waits here for the licence answer, so
    // the connection loop knows it once this request is handled.
    if (m_events)
        m_events->passwordChecked(object.firma, object.key, right, identified);
    // Tells only whether the password was right. A person who is not active gets the same answer
    // as an active one and meets the refusals with later requests.
    return okReply({right ? names::passwordCheckRight : names::passwordCheckWrong});
}

// The program's own stamp line, compiled once instead of for every line.
Message Session::stampQuery(const ProgramLine &p)
{
    std::string value;
    MError error;
    if (m_engine.stampQuery(p.firma, p.personalNr, p.date, p.stampNr, m_options.lineTimeoutSeconds, value, error))
        return okReply({value});
    return errorReply(error.number, explainFullDisk(m_options.databaseFolder, error.text));
}

Message Session::xecute(const std::string &line)
{
    const ProgramLine p = recogniseLine(line);
    switch (p.kind) {
    // The recognised values go straight to the engine and no M line is run; the reply is empty,
    // and no identification is needed.
    case ProgramLine::Context: m_engine.setContext(p.firma, p.filiale, p.personal); return okReply({""});
    // Runs as an M line below, without the identity and group tests of the other kinds.
    case ProgramLine::ContextStart: break;
    case ProgramLine::StampQuery:
        if (!m_identity)
            return refusal("Stempelabfrage");
        // Both sides are compared in the form canonicalDigits gives, not as the text the client
        // sent.
        if (canonicalDigits(p.firma) != canonicalDigits(m_identity->firma))
            return errorReply(NotPermitted, "Nicht erlaubt: Stempel einer anderen Firma");
        // A group that may choose other numbers skips the comparison, but the firm test above
        // holds for it too.
        if (!mayChooseOtherPersonalNr(m_identity->group)
            && canonicalDigits(p.personalNr) != canonicalDigits(m_identity->personalNr))
            return errorReply(NotPermitted, "Nicht erlaubt: Stempel einer anderen Personalnummer");
        return stampQuery(p);
    case ProgramLine::Other:
        if (!m_identity)
            return refusal("Xecute");
        // A negative xecuteGroup refuses every such line, whatever the group. It must be tested
        // first: cast to unsigned, -1 would become a huge group number.
        if (m_options.xecuteGroup < 0 || !groupAtLeast(m_identity->group, unsigned(m_options.xecuteGroup)))
            return errorReply(LineRefused, "Diese Zeile ist auf dem Server nicht freigegeben");
        break;
    }
    // Only ContextStart and permitted Other lines get here; the remaining kinds have returned
    // above.
    std::string output;
    MError error;
    bool tooLarge = false;
    if (m_engine.xecute(line, m_options.lineTimeoutSeconds, maxOutput, output, tooLarge, error)) {
        // A line can run without an M error and still write too much; its output is then replaced
        // by an error. maxOutput is 32 << 20 = 33554432 bytes, which the shift back by 20 shows as
        // 32 MiB.
        if (tooLarge)
            return errorReply(OutputTooLarge,
                              "Die Ausgabe der Zeile ist größer als " + std::to_string(maxOutput >> 20) + " MiB");
        return okReply({output});
    }
    return errorReply(error.number, explainFullDisk(m_options.databaseFolder, error.text));
}

} // namespace tavrimd
