#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>

namespace horavist {

// An error of a line that every further line of the run would repeat (the
// server refuses it for who asks or what kind of line it is): thrown by
// DBCall instead of being reported there. The run stops at once; whoever started it reports it, once, as the
// common error report of the failed step `Vorgang`.
class Laufabbruch : public Error
{
public:
    Laufabbruch(const Error &fehler, QString vorgang) : Error(fehler), m_vorgang(std::move(vorgang)) {}
    const QString &Vorgang() const { return m_vorgang; }

private:
    QString m_vorgang;
};

// What the evaluation needs of the server access: running one M command line.
class ServerCommands
{
public:
    virtual ~ServerCommands() = default;

    // Runs `Befehl` on the server and returns what it wrote. On failure the
    // error is reported, `Fehler` becomes true and the result is empty;
    // `Fehler` is never set back to false. An error that every further line
    // would repeat is thrown as Laufabbruch instead, unreported.
    virtual QString DBCall(const QString &Befehl, bool &Fehler) = 0;

    // A line that was built but must not be sent (a value in it is not what
    // the line needs) fails exactly like a line the server refused:
    // reported with `fehler`, `Fehler` true, empty result.
    virtual QString DBCallAbgelehnt(const QString &Befehl, const Error &fehler, bool &Fehler) = 0;

    // The company number of the access state, read when a line is built.
    virtual QString FirmaNr() const = 0;

    // The lines the next DBCalls will most likely bring, in order. Only a
    // hint: a server access may send them ahead and keep the replies, but
    // each line is still asked for, and answered, by its own DBCall.
    virtual void Vorauslesen(const QStringList &Befehle) { Q_UNUSED(Befehle); }
};

} // namespace horavist
