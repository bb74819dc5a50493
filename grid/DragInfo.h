#pragma once

#include "platform/WindowMessages.h"

#include <QPoint>
#include <QString>
#include <cstdint>

class QWidget;

// The record of a row drag. The grid owner creates and fills it (GetDragInfo) and frees it; the grid only
// writes the pointer's screen point and the key flags before each question to a drop target, and the
// target that takes the drop writes where it goes.
struct SDragInfo
{
    // 0 an input dropped on a trace display, 1 a trace moved or copied, 2 a trace dropped elsewhere.
    int m_kind = 0;
    // MouseKey flags at the last question (Control means copy).
    unsigned m_keyFlags = 0;
    std::uintptr_t m_sourceHandle = 0;
    unsigned short m_sampleRate = 0;
    QString m_text;
    std::int32_t m_screenX = 0;
    std::int32_t m_screenY = 0;
    int m_paneIndex = -1;
    int m_rowIndex = -1;
    int m_targetPane = -1;
    int m_targetPosition = -1;
};

// The window under a screen point that a drag asks where it may drop; the drag's own image, which follows
// the pointer, is looked beneath. 0 when no window of ours is there.
HWND DropTargetAt(QPoint screenPoint, QWidget* dragImage);
