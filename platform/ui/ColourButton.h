#pragma once

#include "platform/ui/ColourRef.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <vector>

class QAbstractButton;

// One colour of a palette, with the name shown as its tool tip.
struct PaletteColour
{
    ColourRef colour = kNoColour;
    QString name;
};

// The 40 colours every colour button offers unless it is given others.
const std::vector<PaletteColour>& StandardPaletteColours();

// The drop-down of a colour button: an optional "none" entry, a grid of swatches and an optional entry that
// opens the colour dialog. It only reports what was clicked; the button decides what follows.
class ColourPopup : public QFrame
{
    Q_OBJECT
public:
    ColourPopup(QWidget* owner, const std::vector<PaletteColour>& colours, int columns,
                const QString& noneLabel, const QString& otherLabel, ColourRef current);

    // The swatch buttons in palette order, the "none" entry and the "other" entry (null when not offered).
    const std::vector<QAbstractButton*>& Swatches() const { return m_swatches; }
    QAbstractButton* NoneButton() const { return m_none; }
    QAbstractButton* OtherButton() const { return m_other; }

signals:
    void colourChosen(ColourRef colour);
    void otherRequested();

private:
    std::vector<QAbstractButton*> m_swatches;
    QAbstractButton* m_none = nullptr;
    QAbstractButton* m_other = nullptr;
};

// A button that shows a colour and lets the person pick another from a palette, from the colour dialog
// ("Other...") or, when offered, no colour at all (kNoColour). Setting the colour from code is silent;
// colourPicked is emitted only for a pick by the person.
class ColourButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ColourButton(QWidget* parent = nullptr);

    ColourRef GetColour() const { return m_colour; }
    void SetColour(ColourRef colour);

    void SetPaletteColours(std::vector<PaletteColour> colours);
    void SetColumnsNumber(int columns);
    // An empty label removes the entry.
    void EnableOtherButton(const QString& label);
    void EnableNoneButton(const QString& label);

    // Opens the palette under the button; the popup lives until it closes.
    void ShowPopup();
    ColourPopup* Popup() const { return m_popup.data(); }

    QSize sizeHint() const override;

signals:
    void colourPicked(ColourRef colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Pick(ColourRef colour);
    void PickFromDialog();

    ColourRef m_colour = kNoColour;
    std::vector<PaletteColour> m_colours;
    int m_columns = 8;
    QString m_otherLabel;
    QString m_noneLabel;
    QPointer<ColourPopup> m_popup;
};
