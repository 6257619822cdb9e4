/*
 * Holds the result rows in memory without drawing: repaints are only counted and font sizes only
 * stored.
 */
#include "MemoryReportList.h"

namespace horavist {

void MemoryReportList::clear()
{
    m_rows.clear();
}

void MemoryReportList::insertRow(const QString &rowText, int position)
{
    // Out-of-range positions are clamped: -1 inserts at the top, anything past the end appends.
    m_rows.insert(qBound(0, position, int(m_rows.size())), rowText);
}

QString MemoryReportList::rowText(int position) const
{
    // Unlike inserting, a bad position is not clamped here but gives a null string.
    return position >= 0 && position < m_rows.size() ? m_rows.at(position) : QString();
}

void MemoryReportList::removeRow(int position)
{
    if (position >= 0 && position < m_rows.size())
        m_rows.removeAt(position);
}

void MemoryReportList::repaint(bool)
{
    ++m_repaints;
}

void MemoryReportList::setFontSize(double points)
{
    m_fontSize = points;
}

void MemoryReportList::setSecondFontSize(double points)
{
    m_secondFontSize = points;
}

int MemoryReportList::rowCount() const
{
    return int(m_rows.size());
}

} // namespace horavist
