/*
 * Stands in for message boxes, window system and idle timer when there is no screen. Messages
 * become text on a stream, with runs of the same message folded into one plus a count, and ending
 * the program becomes an exception that carries the exit code up to the caller. Waiting and the
 * timer use the core application's event loop.
 */
#include "HeadlessUi.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace horavist::report {

// Turns box text into terminal text: "A\r\nB\r\n\r\n" under the title T becomes "T: A\nB", and the
// caller adds the final line end.
QString StderrMessages::plain(const QString &title, const QString &text)
{
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    return title + QStringLiteral(": ") + body;
}

namespace {

// What makes two messages the same: the error report of a command names the
// command line first ("Vorgang: ..."), which differs for every day and stamp;
// the error itself follows from "Fehler: " on.
QString repeatKey(const QString &title, const QString &text)
{
    const qsizetype fehler = text.indexOf(QLatin1String("\r\n\r\nFehler: "));
    return title + QLatin1Char('\n')
        + (text.startsWith(QLatin1String("Vorgang: ")) && fehler >= 0 ? text.mid(fehler) : text);
}

} // namespace

MessageAnswer StderrMessages::show(const QString &title, const QString &text, MessageIcon, MessageButtons buttons)
{
    // Repeats count as well, although they are not printed, so that callers can tell from count()
    // that something failed.
    ++m_count;
    const QString key = repeatKey(title, text);
    if (key == m_lastKey) {
        ++m_repeats;
    } else {
        // Closes the previous series first, so that its count stands directly below its own
        // message.
        finish();
        m_lastKey = key;
        m_err << plain(title, text) << '\n';
        m_err.flush();
    }
    // Nobody can answer here, so a box that offers more than Ok is answered with No.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
}

void StderrMessages::finish()
{
    if (m_repeats > 0) {
        // m_repeats leaves out the printed message itself: three equal messages give m_repeats = 2
        // and the text says 3.
        m_err << QStringLiteral("(dieselbe Fehlermeldung insgesamt %1-mal)").arg(m_repeats + 1) << '\n';
        m_err.flush();
    }
    m_repeats = 0;
    // A real key contains at least the line feed from repeatKey(), so the empty one matches
    // nothing and the next message is printed in full.
    m_lastKey.clear();
}

void HeadlessWindowSystem::processEvents()
{
    QCoreApplication::processEvents();
}

void HeadlessWindowSystem::waitForEvents(int maxMs)
{
    QEventLoop loop;
    // The loop is the timer's context and is quit by it after maxMs; events are handled meanwhile.
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void HeadlessWindowSystem::ProgrammBeenden()
{
    throw ReportEnded{4};
}

CoreIdleTimer::CoreIdleTimer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_handler)
            m_handler();
    });
}

void CoreIdleTimer::setEnabled(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
}

} // namespace horavist::report
