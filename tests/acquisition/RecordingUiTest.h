#pragma once

#include <QApplication>
#include <QString>
#include <ostream>

// Runs what cell controls and grids have posted, and what those posts post in turn, as the event loop
// would between two inputs.
inline void Flush()
{
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
}

// Widget texts in failure messages as text rather than bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
