#include "ReportRun.h"

#include "Auswertung.h"
#include "Berechtigung.h"
#include "HeadlessUi.h"
#include "OleDate.h"
#include "ReportOptions.h"
#include "ReportOutput.h"
#include "ReportTrust.h"
#include "ReportWindow.h"
#include "Stempelabfrage.h"
#include "TimeHelpers.h"
#include "cacheapi.h"

namespace horavist::report {

namespace {

const QString TitelLoginDialog = QStringLiteral("TAVRIM Benutzeranmeldung");

// For the user's own number the run's first lines are known before the
// identification but for the number itself: they go to the server with the
// identification's last requests, as the run will announce them.
void announceRun(CacheApi &api, const ReportOptions &options, const Clock &clock)
{
    if (!options.personnel.isEmpty())
        return;
    const QDate heute = clock.today();
    const QDate von = options.today ? heute : options.from.value_or(heute);
    const QDate bis = std::min(options.today ? heute : options.to.value_or(heute), von.addDays(VorausTage - 1));
    api.VorauslesenNachAnmeldung([von, bis](const QString &firmaNr, const QString &personalNr) {
        QStringList zeilen;
        for (QDate tag = von; tag.isValid() && tag <= bis; tag = tag.addDays(1))
            for (int nummer = 1; nummer <= 10; ++nummer)
                zeilen << Stempelzeile(firmaNr, personalNr, DateToIntern(tag), nummer);
        return zeilen;
    });
}

// Everything after a successful identification: permission, run, output.
int evaluate(CacheApi &api, const ReportOptions &options, QTextStream &out, QTextStream &err,
             const StderrMessages &messages, const Clock &clock)
{
    const AccessState &s = api.state();
    const QString personal = options.personnel.isEmpty() ? s.PersonalNr : options.personnel;
    if (personal != s.PersonalNr && !DarfAnderePersonalNrWählen(s.Berechtigungsgruppe)) {
        err << StderrMessages::plain(QStringLiteral("Horavist"),
                                     QStringLiteral("Sie haben keine Berechtigung, die Personalnummer %1 auszuwerten "
                                                    "(Berechtigungsgruppe %2; andere Personalnummern erst ab 8).")
                                         .arg(personal, s.Berechtigungsgruppe))
            << '\n';
        return NichtAngemeldet;
    }

    ReportWindow window(personal, err);
    const QString heute = DatumText(clock.today());
    if (options.today) {
        // The Heute action.
        window.setHeuteLauf(true);
        window.setDatumEingabe(0, heute);
        window.setDatumEingabe(1, heute);
    } else {
        window.setDatumEingabe(0, options.from ? DatumText(*options.from) : heute);
        window.setDatumEingabe(1, options.to ? DatumText(*options.to) : heute);
    }

    const int reportsBefore = messages.count();
    try {
        Auswertung(window, api, clock);
    } catch (const ServerUnreachable &) {
        // The last reconnect failed: the days computed so far are the caller's.
        out << formatReport(window.list().rows(), window.Maxwert(), options.csv);
        out.flush();
        throw;
    } catch (const Laufabbruch &abbruch) {
        // Every further line would have failed alike (not identified, refused):
        // the days so far, and the error once.
        out << formatReport(window.list().rows(), window.Maxwert(), options.csv);
        out.flush();
        api.CacheFehler(abbruch, abbruch.Vorgang());
        return AndererFehler;
    } catch (const Error &fehler) {
        // The connection failed at the start of a command: the run ends here,
        // with the days computed so far.
        out << formatReport(window.list().rows(), window.Maxwert(), options.csv);
        out.flush();
        api.ShowError(fehler);
        return AndererFehler;
    }
    out << formatReport(window.list().rows(), window.Maxwert(), options.csv);
    out.flush();
    // Failed commands leave gaps in the rows: the output is not the whole truth.
    return messages.count() > reportsBefore || window.messageCount() > 0 ? AndererFehler : Erfolg;
}

} // namespace

int runReport(const QStringList &args, QTextStream &out, QTextStream &err, const FactoryCreatorMaker &makeCreator,
              const Clock &clock, int pauseHundredths)
{
    QString usageError;
    const auto options = parseReportOptions(args, usageError);
    if (!options) {
        err << "horavist-report: " << usageError << "\n\n" << usageText();
        return FalscherAufruf;
    }
    if (options->help) {
        out << usageText();
        return Erfolg;
    }
    if (!options->today && !reportRange(*options, clock.today(), usageError)) {
        err << "horavist-report: " << usageError << '\n';
        return FalscherAufruf;
    }

    StderrMessages messages(err);
    HeadlessWindowSystem windows;
    HeadlessLoginDialogs dialogs;
    CacheApi::Dependencies deps;
    deps.createFactory = makeCreator(std::make_shared<ReportTrust>(err, options->trust));
    deps.messages = &messages;
    deps.windows = &windows;
    deps.dialogs = &dialogs;
    deps.clock = &clock;
    deps.programCommandLine = options->pieces.join(QLatin1Char(' '));
    deps.pauseHundredths = pauseHundredths;
    CacheApi api(std::move(deps));

    int code = AndererFehler;
    try {
        api.state().Befehlszeile = options->pieces.join(QLatin1Char(' '));
        api.state().KeinGespeichertesPasswort = false;
        announceRun(api, *options, clock);
        code = api.Anmelden() ? evaluate(api, *options, out, err, messages, clock) : NichtAngemeldet;
    } catch (const LoginDataMissing &) {
        err << StderrMessages::plain(TitelLoginDialog,
                                     QStringLiteral("Die Anmeldedaten sind unvollständig: Benutzer oder Passwort fehlt "
                                                    "in den gespeicherten Einstellungen. Bitte als Argumente angeben: "
                                                    "FIRMA FILIALE BENUTZER PASSWORT [SERVER [PORT [NAMESPACE]]]."))
            << '\n';
        code = NichtAngemeldet;
    } catch (const ServerUnreachable &) {
        // Messages 1 and 2 stay as the program shows them; the server's own
        // reason, when it refused, follows on a line of its own.
        messages.finish();
        if (const ClientFactory *last = api.state().Verbindung.get(); last && !last->refusalReason().isEmpty())
            err << "horavist-report: Der Server lehnt die Verbindung ab: " << last->refusalReason() << '\n';
        code = NichtErreichbar;
    } catch (const ReportEnded &ended) {
        code = ended.exitCode;
    } catch (const Error &fehler) {
        api.ShowError(fehler);
        code = AndererFehler;
    }
    api.VerbindungTrennen();
    messages.finish();
    err.flush();
    out.flush();
    return code;
}

} // namespace horavist::report
