#pragma once

#include "ReportList.h"

#include <QString>

namespace horavist {

// What the evaluation run reads and writes of the main window.
class EvaluationWindow
{
public:
    virtual ~EvaluationWindow() = default;

    virtual bool HeuteLauf() const = 0;
    virtual void setHeuteLauf(bool on) = 0;

    // index 0: first day, index 1: last day of the range
    virtual QString DatumEingabe(int index) const = 0;
    virtual void setDatumEingabe(int index, const QString &text) = 0;

    virtual QString PersonalEingabe() const = 0;

    virtual QString Maxwert() const = 0;
    // Sets the field and repaints it at once, so the value shows while the run goes on.
    virtual void setMaxwert(const QString &text) = 0;

    virtual ReportList &ctList1() = 0;

    virtual void setTimer1Enabled(bool on) = 0;
    virtual bool timer1Enabled() const = 0;

    // Hourglass while a run works, the default pointer afterwards.
    virtual void setBusyPointer(bool busy) = 0;

    // Lets pending window events be processed once.
    virtual void processEvents() = 0;

    // A German message for the user: a date field whose text is not a date,
    // stamps that are no clock texts, a run stopped by an overflow.
    virtual void showMessage(const QString &text) = 0;
};

} // namespace horavist
