/*
 * Turns the arguments of horavist-report into checked options and, in a second step, into a range
 * of days. parseReportOptions reads the arguments from left to right, collects the login pieces
 * and tests the rules between options after the loop. reportRange then fills in missing days with
 * the current one, which the caller passes in. On failure both return no value and put a German
 * text for the user into error; the first problem found ends the work.
 */
#include "ReportOptions.h"

#include "Error.h"
#include "MLiteral.h"
#include "OleDate.h"
#include "ServerTrust.h"
#include "Stempelabfrage.h"

namespace horavist::report {

namespace {

// An unreadable text may come back as an invalid date or as a thrown Error; both fall through to
// the same message below.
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

// Login pieces that were given must be usable: otherwise the stored user's
// figures would be evaluated instead. The texts never repeat a piece, which
// may be a misplaced password.
QString piecesError(const QStringList &pieces)
{
    // Tested first, since the fixed indexes 0 to 2 below need the pieces to be there. The password
    // at index 3 gets no check of its own.
    if (pieces.size() < 4)
        return QStringLiteral("Anmeldeangaben sind FIRMA FILIALE BENUTZER PASSWORT [SERVER [PORT [NAMESPACE]]]; "
                              "es fehlen welche.");
    if (!isDigitString(pieces.at(0)))
        return QStringLiteral("Die erste Anmeldeangabe (FIRMA) ist keine Firmennummer aus Ziffern.");
    if (!isDigitString(pieces.at(1)))
        return QStringLiteral("Die zweite Anmeldeangabe (FILIALE) ist keine Filialnummer aus Ziffern.");
    if (pieces.at(2).isEmpty())
        return QStringLiteral("Die dritte Anmeldeangabe (BENUTZER) ist leer.");
    // The port may be left out or given as an empty piece.
    if (pieces.size() >= 6 && !pieces.at(5).isEmpty()) {
        const QString &port = pieces.at(5);
        // At most five characters keep toInt within its range: 65536 is refused by value, 000080
        // by its length.
        if (!isDigitString(port) || port.size() > 5 || port.toInt() < 1 || port.toInt() > 65535)
            return QStringLiteral("Die sechste Anmeldeangabe (PORT) ist keine Portnummer von 1 bis 65535.");
    }
    return {};
}

} // namespace

std::optional<ReportRange> reportRange(const ReportOptions &options, const QDate &today, QString &error)
{
    // Each end falls back to today by itself. With --from alone the range runs up to today; with
    // --to alone on the 1st, when today is the 10th, it would run backwards and is refused.
    const ReportRange range{options.from.value_or(today), options.to.value_or(today)};
    if (range.from > range.to) {
        error = QStringLiteral("Der erste Tag (%1) liegt nach dem letzten (%2).")
                    .arg(range.from.toString(QStringLiteral("dd.MM.yyyy")),
                         range.to.toString(QStringLiteral("dd.MM.yyyy")));
        return std::nullopt;
    }
    // Both ends count, hence the added 1: the 1st and the 3rd are 2 days apart but cover 3 days.
    // Exactly MaxRangeDays is still accepted.
    if (range.from.daysTo(range.to) + 1 > MaxRangeDays) {
        error = QStringLiteral("Der Zeitraum umfasst %1 Tage; höchstens 100 Jahre (%2 Tage) werden ausgewertet.")
                    .arg(range.from.daysTo(range.to) + 1)
                    .arg(MaxRangeDays);
        return std::nullopt;
    }
    return range;
}

// The limits, defaults and exit codes here are plain text, so a change to MaxRangeDays or to the
// options of parseReportOptions has to be made here as well.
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
        "Anmeldeangaben: FIRMA und FILIALE aus Ziffern, BENUTZER nicht leer, PORT von 1 bis 65535.\n"
        "Der Zeitraum umfasst höchstens 100 Jahre (36525 Tage); --from liegt nicht nach --to.\n"
        "\n"
        "Rückgabewerte:\n"
        "  0  erfolgreich\n"
        "  1  nicht angemeldet (Passwort falsch, Benutzer nicht aktiv, Anmeldedaten fehlen)\n"
        "     oder keine Berechtigung für die Personalnummer\n"
        "  2  falscher Aufruf (Optionen, Anmeldeangaben, Zeitraum verkehrt oder zu lang)\n"
        "  3  Server nicht erreichbar oder Verbindung abgelehnt; den Grund des Servers (keine freie\n"
        "     Lizenz, unbekannter Namespace) nennt eine zweite Zeile. Bricht die Verbindung während\n"
        "     der Auswertung ab, stehen die bis dahin berechneten Tage in der Ausgabe.\n"
        "  4  anderer Fehler (ein Befehl scheiterte: die Ausgabe ist unvollständig)\n");
}

std::optional<ReportOptions> parseReportOptions(const QStringList &args, QString &error)
{
    ReportOptions o;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // A single dash does not make an option: -x is taken as a piece. After the closing --
        // every argument is a piece, even a further --.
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
        // A -- is still accepted among the pieces, so 1 2 USER -- --x gives the four pieces 1, 2,
        // USER and --x.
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
        // The first = splits, so a later one stays in the value. --from= counts as having an empty
        // value and does not take the next argument.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        // A new option with a value must be listed here too, or the argument after it would be
        // read as one of its own.
        const bool takesValue = arg == QLatin1String("--from") || arg == QLatin1String("--to")
            || arg == QLatin1String("--personnel") || arg == QLatin1String("--trust");
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 braucht einen Wert.").arg(arg);
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like: --from --csv hands --csv to the date
            // check.
            value = args.at(++i);
        } else if (!takesValue && hasValue) {
            error = QStringLiteral("%1 hat keinen Wert.").arg(arg);
            return std::nullopt;
        }

        if (arg == QLatin1String("--from")) {
            // The assignment is the test: an empty result means dateOption has already set error.
            // A repeated option replaces the earlier value.
            if (!(o.from = dateOption(arg, value, error)))
                return std::nullopt;
        } else if (arg == QLatin1String("--to")) {
            if (!(o.to = dateOption(arg, value, error)))
                return std::nullopt;
        } else if (arg == QLatin1String("--personnel")) {
            // The desktop program's rule; a long value is not echoed.
            if (value.size() > MaxPersonalnummerStellen) {
                error = QStringLiteral("--personnel erwartet eine Personalnummer mit höchstens %1 Ziffern.")
                            .arg(MaxPersonalnummerStellen);
                return std::nullopt;
            }
            if (PersonalnummerFehler(value)) {
                error = QStringLiteral("--personnel erwartet eine Personalnummer aus Ziffern, nicht \u201E%1\u201C.")
                            .arg(value);
                return std::nullopt;
            }
            o.personnel = value;
        } else if (arg == QLatin1String("--trust")) {
            // SHA-256 gives 32 bytes, so 64 hex digits. The normal form serves this test alone;
            // o.trust keeps the text as typed.
            if (horavist::trust::normalFingerprint(value).size() != 64) {
                error =
                    QStringLiteral("--trust erwartet einen SHA-256-Fingerabdruck (64 Hexziffern, gern in Paaren mit "
                                   "\":\"), nicht \u201E%1\u201C.")
                        .arg(value);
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
    // Tested after the loop so that the order of the options does not matter. With both days
    // unset, reportRange makes --today a single day.
    if (o.today && (o.from || o.to)) {
        error = QStringLiteral("--today gilt nur für heute und passt nicht zu --from oder --to.");
        return std::nullopt;
    }
    if (o.pieces.size() > 7) {
        error =
            QStringLiteral("Höchstens sieben Anmeldeangaben (FIRMA FILIALE BENUTZER PASSWORT SERVER PORT NAMESPACE).");
        return std::nullopt;
    }
    // No pieces at all is valid; the stored settings then apply. Otherwise error takes the result
    // of piecesError, where an empty text means no objection.
    if (!o.pieces.isEmpty() && !(error = piecesError(o.pieces)).isEmpty())
        return std::nullopt;
    return o;
}

} // namespace horavist::report
