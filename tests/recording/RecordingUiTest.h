#pragma once

#include <QApplication>

// Runs what cell controls and grids have posted, and what those posts post in turn, as the event loop
// would between two inputs.
inline void Flush()
{
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
}
