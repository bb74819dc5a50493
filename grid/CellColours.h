#pragma once

#include "grid/GridTypes.h"

#include <QFont>
#include <QPalette>

class QPainter;

// The desktop colours the grid paints its frames, headers and blank area with.
struct SystemColours
{
    ColourRef m_window = 0xFFFFFF;
    ColourRef m_windowText = 0x000000;
    ColourRef m_highlight = MakeColourRef(0, 120, 215);
    ColourRef m_highlightText = 0xFFFFFF;
    ColourRef m_buttonFace = MakeColourRef(240, 240, 240);
    ColourRef m_buttonShadow = MakeColourRef(160, 160, 160);
    ColourRef m_buttonHighlight = 0xFFFFFF;
    ColourRef m_darkShadow = MakeColourRef(105, 105, 105);
    ColourRef m_windowFrame = 0x000000;

    static SystemColours FromPalette(const QPalette& palette);
};

// The frame drawn around the current cell, and handed to cell controls that draw themselves.
struct SFocusFrame
{
    ColourRef m_background = 0xFFFFFF;
    ColourRef m_frame = MakeColourRef(0, 100, 200);
    bool m_solid = true;

    void Draw(QPainter& painter, const GridRect& rect) const;
};

// The colour scheme of a cell; the grid holds one, an owner may return others.
struct SCellColours
{
    ColourRef m_cellBack = 0xFFFFFF;
    ColourRef m_cellText = 0x000000;
    ColourRef m_currentBack = 0xFFFFFF;
    ColourRef m_currentText = 0x000000;
    ColourRef m_selectedBack = 0;
    ColourRef m_selectedText = 0xFFFFFF;
    ColourRef m_borderLeft = 0;
    ColourRef m_borderTop = 0;
    ColourRef m_borderRight = 0;
    ColourRef m_borderBottom = 0;
    std::uint8_t m_borderFlag = 0;
    SFocusFrame m_focusFrame;
    const QFont* m_pCurrentFont = nullptr;
    const QFont* m_pOtherFont = nullptr;

    void SetSystemColours(const SystemColours& system);
};
