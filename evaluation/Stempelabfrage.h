#pragma once

#include "EvaluationWindow.h"
#include "ServerCommands.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace horavist {

// One stamp as fetched: the server's reply and its hour and minute texts
// ("00" both for a missing stamp).
struct StempelEintrag
{
    QString Antwort;
    QString Stunde;
    QString Minute;
};

// A day's ten stamps, numbered 1 to 10 like the stamp numbers on the server:
// 1/2, 3/4, 5/6, 7/8 the four periods, 9 unused, 10 the server's day total.
struct Stempel
{
    std::array<StempelEintrag, 10> Einträge;

    StempelEintrag &operator[](int nummer) { return Einträge.at(nummer - 1); }
    const StempelEintrag &operator[](int nummer) const { return Einträge.at(nummer - 1); }
};

// The M line that writes the first piece of one stamp node. The values are
// placed as given; check them with StempelzeileFehler first.
QString Stempelzeile(const QString &firmaNr, const QString &personalNr, const QString &internesDatum, int stempelNr);

// Why the values cannot go into the line (Error 5 naming the value), or nothing.
std::optional<Error> StempelzeileFehler(const QString &firmaNr, const QString &personalNr,
                                        const QString &internesDatum);

// The longest personnel number: beyond it M would no longer keep the number's
// every digit, and the subscript would name another person.
constexpr qsizetype MaxPersonalnummerStellen = 15;

// The message for the user when the personnel field holds no number or one
// longer than MaxPersonalnummerStellen (a run then does not start), or nothing.
// The one rule for the personnel number of both programs.
std::optional<QString> PersonalnummerFehler(const QString &personalNr);

// The lines Stempelabfrage would send for the days from `von` to `bis`,
// were the window's personnel field to stay as it is now.
QStringList Stempelzeilen(const ServerCommands &server, const EvaluationWindow &window, const QDate &von,
                          const QDate &bis);

// Reads the day's ten stamps of the person in the window's personnel field.
// A line with unusable values is not sent but reported through
// DBCallAbgelehnt; an error of the connection step, and a Laufabbruch,
// propagate.
Stempel Stempelabfrage(ServerCommands &server, const EvaluationWindow &window, const QDate &tag);

} // namespace horavist
