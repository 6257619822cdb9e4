#include "HeadlessUi.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace horavist::report {

QString StderrMessages::plain(const QString &title, const QString &text)
{
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    return title + QStringLiteral(": ") + body;
}

MessageAnswer StderrMessages::show(const QString &title, const QString &text, MessageIcon, MessageButtons buttons)
{
    ++m_count;
    m_err << plain(title, text) << '\n';
    m_err.flush();
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
}

void HeadlessWindowSystem::processEvents()
{
    QCoreApplication::processEvents();
}

void HeadlessWindowSystem::waitForEvents(int maxMs)
{
    QEventLoop loop;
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
