#pragma once

#include <QString>

namespace horavist {

// The operations the program calls on a result list. Rows travel as their
// column texts joined by ";"; row 0 is the top row, the newest one.
class ReportList
{
public:
    virtual ~ReportList() = default;

    virtual void clear() = 0;
    // Inserts at `position`; earlier rows move down by one.
    virtual void insertRow(const QString &rowText, int position) = 0;
    // The row's text exactly as inserted; the empty text for a missing row.
    virtual QString rowText(int position) const = 0;
    // Removes the row; a missing row removes nothing and raises nothing.
    virtual void removeRow(int position) = 0;
    virtual void repaint(bool now) = 0;
    virtual void setFontSize(double points) = 0;
    virtual void setSecondFontSize(double points) = 0;
    virtual int rowCount() const = 0;
};

} // namespace horavist
