#pragma once

// Scripted stand-ins for what the evaluation reads and writes: the server's
// command calls, the main window and the clock.

#include "Clock.h"
#include "Error.h"
#include "EvaluationWindow.h"
#include "MemoryReportList.h"
#include "ServerCommands.h"
#include "Stempelabfrage.h"
#include "TimeHelpers.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>

namespace horavist::test {

// Serves replies from a map of command lines; records what was sent and refused.
class ScriptedServer final : public ServerCommands
{
public:
    QHash<QString, QString> replies;
    QString firma = QStringLiteral("1");
    QStringList sent;
    QStringList refusedLines;
    QList<Error> refusedErrors;
    std::optional<Error> connectError; // thrown by DBCall, as a failed connection step does
    // Replies for any day and person, by stamp number, where `replies` has no entry.
    QHash<int, QString> everyDay;
    QStringList *log = nullptr; // notes "DBCall" there, in turn with the window's calls

    // The ten nodes of one day: stamps "07:58" etc. by stamp number.
    void setDay(const QString &personal, const QDate &day, const QHash<int, QString> &stamps)
    {
        for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
            replies.insert(Stempelzeile(firma, personal, DateToIntern(day), it.key()), it.value());
    }

    QString DBCall(const QString &Befehl, bool &Fehler) override
    {
        if (connectError)
            throw *connectError;
        sent << Befehl;
        if (log)
            *log << QStringLiteral("DBCall");
        Q_UNUSED(Fehler);
        if (const auto it = replies.constFind(Befehl); it != replies.cend())
            return *it;
        for (auto it = everyDay.cbegin(); it != everyDay.cend(); ++it) {
            if (Befehl.contains(QStringLiteral(",\"%1\")").arg(it.key(), 3, 10, QLatin1Char('0'))))
                return it.value();
        }
        return QString();
    }

    QString DBCallAbgelehnt(const QString &Befehl, const Error &fehler, bool &Fehler) override
    {
        refusedLines << Befehl;
        refusedErrors << fehler;
        Fehler = true;
        return QString();
    }

    QString FirmaNr() const override { return firma; }

    QStringList announced; // what Vorauslesen was given, in turn
    int announcements = 0;
    void Vorauslesen(const QStringList &Befehle) override
    {
        announced << Befehle;
        ++announcements;
    }
};

// Forwards to a MemoryReportList and notes each call that changes or reads rows.
class LoggedList final : public ReportList
{
public:
    LoggedList(MemoryReportList &list, QStringList &log) : m_list(list), m_log(log) {}
    void clear() override { m_log << QStringLiteral("clear"), m_list.clear(); }
    void insertRow(const QString &rowText, int position) override
    {
        m_log << QStringLiteral("insertRow %1").arg(position);
        m_list.insertRow(rowText, position);
    }
    QString rowText(int position) const override
    {
        m_log << QStringLiteral("rowText %1").arg(position);
        return m_list.rowText(position);
    }
    void removeRow(int position) override { m_list.removeRow(position); }
    void repaint(bool now) override { m_log << QStringLiteral("repaint"), m_list.repaint(now); }
    void setFontSize(double points) override
    {
        m_log << QStringLiteral("font %1").arg(points);
        m_list.setFontSize(points);
    }
    void setSecondFontSize(double points) override
    {
        m_log << QStringLiteral("second font %1").arg(points);
        m_list.setSecondFontSize(points);
    }
    int rowCount() const override { return m_list.rowCount(); }

private:
    MemoryReportList &m_list;
    QStringList &m_log;
};

class FakeWindow final : public EvaluationWindow
{
public:
    bool heuteLauf = false;
    QString datum[2];
    QString personal = QStringLiteral("4711");
    QString maxwert;
    QStringList maxwertHistory;
    MemoryReportList list;
    bool timer1 = true;
    bool busy = false;
    QList<bool> pointerHistory;
    int eventRounds = 0;
    QStringList messages;
    // The window's calls in turn (reads of the date fields included).
    mutable QStringList log;
    LoggedList loggedList{list, log};

    bool HeuteLauf() const override { return heuteLauf; }
    void setHeuteLauf(bool on) override
    {
        log << (on ? QStringLiteral("HeuteLauf on") : QStringLiteral("HeuteLauf off"));
        heuteLauf = on;
    }
    QString DatumEingabe(int index) const override
    {
        log << QStringLiteral("DatumEingabe %1").arg(index);
        return datum[index];
    }
    void setDatumEingabe(int index, const QString &text) override { datum[index] = text; }
    // Where set, the personnel field's text at each read, given the rows so
    // far (a user typing during a run; or anything else to do at that point).
    std::function<QString(int rows)> personalScript;
    QString PersonalEingabe() const override { return personalScript ? personalScript(list.rowCount()) : personal; }
    QString Maxwert() const override { return maxwert; }
    void setMaxwert(const QString &text) override
    {
        log << QStringLiteral("Maxwert ") + text;
        maxwert = text;
        maxwertHistory << text;
    }
    ReportList &ctList1() override { return loggedList; }
    void setTimer1Enabled(bool on) override
    {
        log << (on ? QStringLiteral("Timer1 on") : QStringLiteral("Timer1 off"));
        timer1 = on;
    }
    bool timer1Enabled() const override { return timer1; }
    void setBusyPointer(bool on) override
    {
        log << (on ? QStringLiteral("pointer busy") : QStringLiteral("pointer default"));
        busy = on;
        pointerHistory << on;
    }
    void processEvents() override
    {
        log << QStringLiteral("events");
        ++eventRounds;
    }
    void showMessage(const QString &text) override { messages << text; }
};

class FixedClock final : public Clock
{
public:
    QDate day;
    QTime time;
    FixedClock(QDate d, QTime t) : day(d), time(t) {}
    QDate today() const override { return day; }
    QTime timeOfDay() const override { return time; }
    double secondsSinceMidnight() const override { return time.msecsSinceStartOfDay() / 1000.0; }
};

} // namespace horavist::test
