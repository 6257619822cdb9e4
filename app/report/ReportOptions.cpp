#include "ReportOptions.h"

#include "Error.h"
#include "MLiteral.h"
#include "OleDate.h"
#include "ServerTrust.h"

namespace horavist::report {

namespace {

std::optional<QDate> dateOption(const QString &name, const QString &value, QString &error)
{
    try {
        const QDate date = DatumAusText(value);
        if (date.isValid())
            return date;
    } catch (const Error &) {
    }
    error = QStringLiteral("%1 erwartet ein Datum TT.MM.JJJJ, nicht \u201E%2\u201C.").arg(name, value);
    return std::nullopt;
}

} // namespace

QString usageText()
{
    return QStringLiteral(
        "Aufruf: horavist-report [OPTIONEN] [FIRMA FILIALE BENUTZER PASSWORT [SERVER [PORT [NAMESPACE]]]]\n"
        "\n"
        "Wertet die Stempelzeiten einer Personalnummer aus und gibt die Tageszeilen aus,\n"
        "den neuesten Tag zuerst. Ohne Anmeldedaten gelten die gespeicherten Einstellungen.\n"
        "\n"
        "  --from TT.MM.JJJJ    erster Tag (Vorgabe: heute)\n"
        "  --to TT.MM.JJJJ      letzter Tag (Vorgabe: heute)\n"
        "  --today              Tageslauf für heute: offene Zeiten zählen bis jetzt\n"
        "  --personnel NUMMER   Personalnummer (Vorgabe: die eigene; andere ab Berechtigungsgruppe 8)\n"
        "  --csv                Zeilen mit \";\" getrennt statt als Tabelle\n"
        "  --trust FINGERABDRUCK  dem Server mit diesem SHA-256-Fingerabdruck vertrauen und ihn\n"
        "                       für Server und Port speichern (\"tavrimd fingerprint\" gibt ihn aus)\n"
        "  --help               diese Hilfe\n"
        "  --                   Ende der Optionen (vor Anmeldeangaben, die mit \"--\" beginnen)\n"
        "\n"
        "Rückgabewerte: 0 erfolgreich, 1 nicht angemeldet oder keine Berechtigung, 2 falscher Aufruf,\n"
        "3 Server nicht erreichbar, 4 anderer Fehler.\n");
}

std::optional<ReportOptions> parseReportOptions(const QStringList &args, QString &error)
{
    ReportOptions o;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            // The pieces travel as one line split at single blanks: a blank
            // would shift the password into the server address.
            if (arg.contains(QLatin1Char(' '))) {
                error = QStringLiteral("Eine Anmeldeangabe darf kein Leerzeichen enthalten.");
                return std::nullopt;
            }
            o.pieces << arg;
            continue;
        }
        if (!o.pieces.isEmpty() && arg != QLatin1String("--")) {
            // Not echoed: after the login pieces this may well be the password.
            error = QStringLiteral("Optionen stehen vor den Anmeldeangaben; beginnt eine Anmeldeangabe mit \"--\", "
                                   "steht \"--\" vor den Anmeldeangaben.");
            return std::nullopt;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        const bool takesValue = arg == QLatin1String("--from") || arg == QLatin1String("--to")
            || arg == QLatin1String("--personnel") || arg == QLatin1String("--trust");
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 braucht einen Wert.").arg(arg);
                return std::nullopt;
            }
            value = args.at(++i);
        } else if (!takesValue && hasValue) {
            error = QStringLiteral("%1 hat keinen Wert.").arg(arg);
            return std::nullopt;
        }

        if (arg == QLatin1String("--from")) {
            if (!(o.from = dateOption(arg, value, error)))
                return std::nullopt;
        } else if (arg == QLatin1String("--to")) {
            if (!(o.to = dateOption(arg, value, error)))
                return std::nullopt;
        } else if (arg == QLatin1String("--personnel")) {
            if (!isDigitString(value)) {
                error = QStringLiteral("--personnel erwartet eine Personalnummer aus Ziffern, nicht \u201E%1\u201C.").arg(value);
                return std::nullopt;
            }
            o.personnel = value;
        } else if (arg == QLatin1String("--trust")) {
            if (horavist::trust::normalFingerprint(value).size() != 64) {
                error = QStringLiteral("--trust erwartet einen SHA-256-Fingerabdruck (64 Hexziffern, gern in Paaren mit "
                                       "\":\"), nicht \u201E%1\u201C.").arg(value);
                return std::nullopt;
            }
            o.trust = value;
        } else if (arg == QLatin1String("--today")) {
            o.today = true;
        } else if (arg == QLatin1String("--csv")) {
            o.csv = true;
        } else if (arg == QLatin1String("--help")) {
            o.help = true;
        } else {
            error = QStringLiteral("Unbekannte Option %1.").arg(arg);
            return std::nullopt;
        }
    }
    if (o.today && (o.from || o.to)) {
        error = QStringLiteral("--today gilt nur für heute und passt nicht zu --from oder --to.");
        return std::nullopt;
    }
    if (o.pieces.size() > 7) {
        error = QStringLiteral("Höchstens sieben Anmeldeangaben (FIRMA FILIALE BENUTZER PASSWORT SERVER PORT NAMESPACE).");
        return std::nullopt;
    }
    return o;
}

} // namespace horavist::report
