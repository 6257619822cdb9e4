#pragma once

#include "ReportList.h"

#include <QStringList>

namespace horavist {

// A result list without a screen: keeps the rows and what was set on it.
class MemoryReportList final : public ReportList
{
public:
    void clear() override;
    void insertRow(const QString &rowText, int position) override;
    QString rowText(int position) const override;
    void removeRow(int position) override;
    void repaint(bool now) override;
    void setFontSize(double points) override;
    void setSecondFontSize(double points) override;
    int rowCount() const override;

    const QStringList &rows() const { return m_rows; }
    double fontSize() const { return m_fontSize; }
    double secondFontSize() const { return m_secondFontSize; }
    int repaintCount() const { return m_repaints; }

private:
    QStringList m_rows;
    double m_fontSize = 0;
    double m_secondFontSize = 0;
    int m_repaints = 0;
};

} // namespace horavist
