/*
 * Splits a command line at its blanks into login data, and blanks out the password in the argument
 * vector. Overwriting uses the same check and the same parsing as the login, so both agree on
 * which piece is the password. Without login data or without a password, the arguments stay as
 * they are.
 */
#include "CommandLine.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace horavist {

namespace {

QString piece(const QStringList &pieces, int n, const QString &fallback)
{
    const QString value = n <= pieces.size() ? pieces.at(n - 1) : QString();
    return value.isEmpty() ? fallback : value;
}

} // namespace

bool commandLineHasLoginData(const QString &befehlszeile)
{
    if (befehlszeile.isEmpty())
        return false;
    // Matches "12", "+3,5" and ".5", but not "12a". A leading blank makes the first piece empty,
    // which is no number.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)\\s*$"));
    return number.match(befehlszeile.section(QLatin1Char(' '), 0, 0)).hasMatch();
}

LoginDaten parseCommandLine(const QString &befehlszeile, const QString &standardServer)
{
    // Empty pieces are kept: "1  meier" gives an empty branch and the user "meier". Dropping them
    // would shift the pieces that follow.
    const QStringList pieces = befehlszeile.split(QLatin1Char(' '));
    LoginDaten d;
    d.FirmaNr = piece(pieces, 1, {});
    d.FilialNr = piece(pieces, 2, {});
    d.Benutzer = piece(pieces, 3, {});
    d.BenutzerPasswort = piece(pieces, 4, {});
    d.ServerAdresse = piece(pieces, 5, standardServer);
    d.ServerPort = piece(pieces, 6, Vorgabe::PortBefehlszeile);
    d.ServerNamespace = piece(pieces, 7, Vorgabe::Namespace);
    return d;
}

int PasswortInArgumentenÜberschreiben(int argc, char **argv, const QString &befehlszeile)
{
    if (!commandLineHasLoginData(befehlszeile))
        return 0;
    const QString passwort = parseCommandLine(befehlszeile, {}).BenutzerPasswort;
    if (passwort.isEmpty())
        return 0;
    int überschrieben = 0;
    // The program's name stays; any other argument equal to the password
    // goes, wherever it stood (after "--", say).
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && QString::fromLocal8Bit(argv[i]) == passwort) {
            // The length stays the same, so the terminating zero is untouched.
            std::memset(argv[i], 'x', std::strlen(argv[i]));
            ++überschrieben;
        }
    }
    return überschrieben;
}

} // namespace horavist
