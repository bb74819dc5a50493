#pragma once

#include "foundation/BCGPDialog.h"

#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

class QSizeGrip;

// Anchor flags of a control in a resizing dialog.
constexpr unsigned kAnchorMoveRight = 1;
constexpr unsigned kAnchorMoveDown = 2;
constexpr unsigned kAnchorStretchRight = 4;  // wins over kAnchorMoveRight
constexpr unsigned kAnchorStretchBottom = 8; // wins over kAnchorMoveDown

// A dialog the user can resize: registered controls move or stretch with it, a size grip sits in the
// bottom-right corner, it never gets smaller than its template, and its size (and optionally its
// position) is remembered in the application's profile under a section named after the template.
class CResizingDialog : public CBCGPDialog
{
public:
    CResizingDialog(unsigned templateId, QWidget* parent, bool rememberPosition);
    ~CResizingDialog() override;

    // Registers a control with anchor flags; flags of 0 register nothing.
    void AddControl(int id, unsigned flags);
    // The profile section of the dialog: by default the template id in lower-case hex.
    virtual void GetProfileSection(std::string& section) const;

    void SetRememberSize(bool remember) { m_bRememberSize = remember; }
    void SetSizeGrip(bool grip) { m_bSizeGrip = grip; }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSize(int width, int height);
    void PlaceGrip();

    bool m_bRememberSize = true;
    bool m_bSizeGrip = true;
    QSize m_minTrackSize;
    QSize m_lastSize{0, 0};
    bool m_bResized = false;
    bool m_bRememberPosition;
    std::vector<std::uint32_t> m_anchors;
    QPointer<QSizeGrip> m_grip;
};
