/*
 * Keeps the inputs of an evaluation run in plain members and collects its results in a
 * MemoryReportList. Timer and pointer calls do nothing. The error stream is held by reference, so
 * it must outlive the object.
 */
#pragma once

#include "EvaluationWindow.h"
#include "MemoryReportList.h"

#include <QTextStream>

namespace horavist::report {

// What the evaluation run reads and writes of the main window, without one.
class ReportWindow final : public EvaluationWindow
{
public:
    ReportWindow(QString personalNr, QTextStream &err) : m_personal(std::move(personalNr)), m_err(err) {}

    bool HeuteLauf() const override { return m_heute; }
    void setHeuteLauf(bool on) override { m_heute = on; }
    // Index 0 picks the first slot and any other index the second, so 2 or -1 still stays inside
    // the array.
    QString DatumEingabe(int index) const override { return m_datum[index == 0 ? 0 : 1]; }
    void setDatumEingabe(int index, const QString &text) override { m_datum[index == 0 ? 0 : 1] = text; }
    QString PersonalEingabe() const override { return m_personal; }
    QString Maxwert() const override { return m_maxwert; }
    void setMaxwert(const QString &text) override { m_maxwert = text; }
    ReportList &ctList1() override { return m_list; }
    // Read-only view of the same list that ctList1() hands out for writing.
    const MemoryReportList &list() const { return m_list; }
    void setTimer1Enabled(bool) override {}
    // Stays false even after setTimer1Enabled(true), which stores nothing.
    bool timer1Enabled() const override { return false; }
    void setBusyPointer(bool) override {}
    void processEvents() override;
    void showMessage(const QString &text) override;

    int messageCount() const { return m_messages; }

private:
    bool m_heute = false;
    QString m_datum[2];
    QString m_personal;
    QString m_maxwert;
    MemoryReportList m_list;
    QTextStream &m_err;
    int m_messages = 0;
};

} // namespace horavist::report
