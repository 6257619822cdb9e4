#pragma once

#include <QRect>

namespace horavist {

// Positions and sizes of the windows and dialogs are kept in twips; 15 twips
// are one pixel.
constexpr int twips(int t)
{
    return t / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

} // namespace horavist
