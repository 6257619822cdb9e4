/*
 * Lets the evaluation run process Qt events, and turns its messages into counted, flushed text on
 * the error stream.
 */
#include "ReportWindow.h"

#include "HeadlessUi.h"

#include <QCoreApplication>

namespace horavist::report {

void ReportWindow::processEvents()
{
    QCoreApplication::processEvents();
}

void ReportWindow::showMessage(const QString &text)
{
    ++m_messages;
    m_err << StderrMessages::plain(QStringLiteral("Horavist"), text) << '\n';
    m_err.flush();
}

} // namespace horavist::report
