// Server command calls and the common error report.
#include "CacheApiImpl.h"

#include "ServerTexts.h"
#include "WireErrors.h"

#include <utility>

namespace horavist {

namespace {

// The server's refusals that depend only on who asks and what kind of line
// it is: every further line of the same run would get them again.
bool wiederholtSichInJederZeile(qint64 nummer)
{
    using namespace tavrim::wire::errors;
    return nummer == NotIdentified || nummer == NotPermitted || nummer == LineRefused;
}

} // namespace

QString CacheApi::DBCall(const QString &Befehl, bool &Fehler)
{
    // A failing connect is not reported here: it ends the caller's operation.
    ZugriffBeginn();
    if (!d->vorab.isEmpty())
        d->s.Verbindung->readAhead(std::exchange(d->vorab, {}));

    std::unique_ptr<ServerObject> windows;
    QString result;
    try {
        windows = d->s.Verbindung->New(QLatin1String(names::windowsClass));
        result = windows->Xecute(Befehl);
        ObjektSchliessen(windows);
    } catch (const Error &fehler) {
        Fehler = true;
        windows.reset();
        if (wiederholtSichInJederZeile(fehler.number())) {
            // The run reports it once; the use of the server ends as after a report.
            ZugriffEnde(true);
            throw Laufabbruch(fehler, texts::VorgangDBCall + Befehl);
        }
        CacheFehler(fehler, texts::VorgangDBCall + Befehl);
        return {};
    }
    ZugriffEnde(false);
    return result;
}

void CacheApi::Vorauslesen(const QStringList &Befehle)
{
    d->vorab = Befehle;
}

QString CacheApi::DBCallAbgelehnt(const QString &Befehl, const Error &fehler, bool &Fehler)
{
    Fehler = true;
    CacheFehler(fehler, texts::VorgangDBCall + Befehl);
    return {};
}

void CacheApi::CacheFehler(const Error &fehler, const QString &Vorgang)
{
    const QString &crlf = texts::CrLf;
    const QString text = QStringLiteral("Vorgang: ") + Vorgang + QLatin1Char('.') + crlf + crlf
        + QStringLiteral("Fehler: ") + QString::number(fehler.number()) + crlf + fehler.description() + crlf + crlf;
    d->deps.messages->show(texts::TitelZugriffsfehler, text, MessageIcon::Warning);
    ZugriffEnde(true);
}

} // namespace horavist
