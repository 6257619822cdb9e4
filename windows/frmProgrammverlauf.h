#pragma once

#include "ReportListView.h"

#include <QWidget>

namespace horavist {

// The progress log: newest entry on top, at most 100 entries. Closing it with
// its close box only hides it, so the entries stay.
class frmProgrammverlauf final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxEinträge = 100;

    explicit frmProgrammverlauf(QWidget *owner = nullptr);

    void StatusText(const QString &Programmteil, const QString &Text, const QString &Parameter);

    ReportListView &Verlauf() { return *m_verlauf; }

    // Once set, a close request closes for real (the program is ending).
    void setEntladen(bool on) { m_entladen = on; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ReportListView *m_verlauf;
    bool m_entladen = false;
};

} // namespace horavist
