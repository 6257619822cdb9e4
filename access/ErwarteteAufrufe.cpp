/*
 * Builds the lists of server calls that are announced before they are made. Each call is appended
 * to a Liste and yields its index, which later calls use to name their object or to take in an
 * earlier result. A value the server has yet to give thus appears as an index, while the login
 * data is put in as text. The order of the statements is the order of the announcement.
 */
#include "ErwarteteAufrufe.h"

#include "Error.h"
#include "Kontextbefehl.h"
#include "WireNames.h"

namespace horavist {

namespace {

namespace names = tavrim::names;
using Kind = ExpectedCall::Kind;
using Text = ExpectedCall::Text;

// Builds a list of calls; each returns its index, for the calls after it.
class Liste
{
public:
    int open(const QString &klasse, QList<Text> id) { return add({Kind::Open, -1, klasse, std::move(id), true}); }
    int make(const QString &klasse) { return add({Kind::New, -1, klasse, {}, false}); }
    int property(int objekt, const QString &name) { return add({Kind::Property, objekt, name, {}, true}); }
    // A method that only reads (the display methods).
    int display(int objekt, const QString &methode, int von)
    {
        // The argument is an empty text followed by the result of call `von`, so the display
        // method gets the value that the property read returned.
        return add({Kind::Call, objekt, methode, {{{}, von}}, true});
    }
    int call(int objekt, const QString &methode, const QString &arg)
    {
        return add({Kind::Call, objekt, methode, {{arg}}, false});
    }
    int xecute(int objekt, const QString &zeile) { return add({Kind::Xecute, objekt, {}, {{zeile}}, false}); }
    int xecuteAfter(int objekt, Text zeile) { return add({Kind::Xecute, objekt, {}, {std::move(zeile)}, false}); }
    int close(int objekt) { return add({Kind::Close, objekt, {}, {}, false}); }
    QList<ExpectedCall> calls;

private:
    int add(ExpectedCall c)
    {
        calls.append(std::move(c));
        return int(calls.size()) - 1;
    }
};

// A company or branch number that is no digit string makes Kontextbefehl throw. As an announcement
// is only a hint, that becomes an empty result here instead of an error.
std::optional<QString> kontextbefehl(const AccessState &s)
{
    try {
        return Kontextbefehl(s.FirmaNr, s.FilialNr, s.Benutzer);
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace

QList<ExpectedCall> erwarteterKontextschritt(const AccessState &s)
{
    const auto befehl = kontextbefehl(s);
    if (!befehl)
        return {};
    Liste l;
    const int windows = l.make(QLatin1String(names::windowsClass));
    l.xecute(windows, *befehl);
    l.xecute(windows, Kontextstart());
    l.close(windows);
    return l.calls;
}

QList<ExpectedCall> erwarteteAnmeldung(const AccessState &s, const QStringList &folgezeilen, const QString &platzhalter)
{
    const QString firma = s.FirmaNr + QStringLiteral("||");
    Liste l;
    const int person = l.open(QLatin1String(names::personClass), {{firma + s.Benutzer}});
    l.call(person, QLatin1String(names::passwordCheckMethod), s.BenutzerPasswort);
    l.property(person, QLatin1String(names::personActive));
    // The inner property call is evaluated first, so it gets the lower index and precedes the
    // display call that uses its result.
    l.display(person, QLatin1String(names::personNameDisplay), l.property(person, QLatin1String(names::personName)));
    const int pnr = l.property(person, QLatin1String(names::personNumber));
    const int abtnr = l.property(person, QLatin1String(names::personDepartment));
    l.property(person, QLatin1String(names::personExtension));
    l.property(person, QLatin1String(names::personGroup));

    const int abteilung = l.open(QLatin1String(names::departmentClass), {{firma, abtnr}});
    l.display(abteilung, QLatin1String(names::departmentNameDisplay),
              l.property(abteilung, QLatin1String(names::departmentName)));
    l.close(abteilung);

    const int basis = l.open(QLatin1String(names::baseClass), {{firma, pnr}});
    l.property(basis, QLatin1String(names::baseFax));
    l.display(basis, QLatin1String(names::emailDisplay), l.property(basis, QLatin1String(names::baseEmail)));
    l.close(basis);
    l.close(person);

    if (const auto befehl = kontextbefehl(s)) {
        const int windows = l.make(QLatin1String(names::windowsClass));
        l.xecute(windows, *befehl);
        l.close(windows);
        for (const QString &zeile : folgezeilen) {
            const qsizetype at = zeile.indexOf(platzhalter);
            if (platzhalter.isEmpty() || at < 0 || zeile.indexOf(platzhalter, at + 1) >= 0)
                break;
            l.xecuteAfter(windows, {zeile.left(at), pnr, zeile.mid(at + platzhalter.size()), true});
        }
    }
    return l.calls;
}

void anhängen(QList<ExpectedCall> &calls, const QList<ExpectedCall> &more)
{
    // With 4 calls already in the list, object 0 of `more` becomes 4; -1 means no reference and
    // stays.
    const int base = int(calls.size());
    for (ExpectedCall c : more) {
        if (c.object >= 0)
            c.object += base;
        for (Text &t : c.args)
            if (t.from >= 0)
                t.from += base;
        calls.append(std::move(c));
    }
}

} // namespace horavist
