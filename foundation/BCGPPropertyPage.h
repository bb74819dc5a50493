#pragma once

#include "platform/Window.h"

#include <QBoxLayout>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

// One page of a property sheet: a child window built in code, created when the sheet first shows it
// (OnInitDialog), asked to write its values when the sheet is applied (OnApply, by default OnOK and
// success) and told when the sheet is cancelled. Controls are found by their dialog ids; each is also named
// "c<id>" so that tests can address it.
class CBCGPPropertyPage : public QWidget, public MessageWindow
{
public:
    CBCGPPropertyPage(unsigned templateId, const QString& caption, QWidget* parent = nullptr);
    ~CBCGPPropertyPage() override;

    unsigned TemplateId() const { return m_templateId; }
    const QString& GetCaption() const { return m_caption; }

    // Runs OnInitDialog the first time; false when the page could not be created.
    bool CreatePage();
    bool IsPageCreated() const { return m_created; }

    // The sheet's calls. OnApply false refuses: the sheet stays open on this page.
    virtual bool OnApply();
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // F1 or the sheet's Help button: the page's topic through the application's help (none without one).
    virtual void OnHelpInfo();

    // Marks the page as holding changes; the sheet enables its Apply button.
    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }
    // Called by SetModified; set by the sheet.
    void SetModifiedListener(std::function<void(CBCGPPropertyPage&, bool)> listener)
    {
        m_modifiedListener = std::move(listener);
    }

    void SetHelpID(unsigned helpId) { m_helpId = helpId; }
    unsigned GetHelpID() const { return m_helpId; }

    QWidget* GetDlgItem(int id) const;
    // Enables or disables the controls of a list of ids.
    void EnableControls(std::initializer_list<int> ids, bool enable);

protected:
    virtual bool OnInitDialog() { return true; }
    // Gives a control its id (and the object name "c<id>").
    template <class W> W* Control(W* control, int id)
    {
        RegisterControl(id, control);
        return control;
    }
    void RegisterControl(int id, QWidget* control);
    // Puts a grid window that the page holds into the layout as control `id`, with a sunken edge, both
    // scroll bars and a tab stop; false when its window could not be created.
    template <class Grid> bool AddGrid(Grid& grid, int id, QBoxLayout* layout, int stretch = 0)
    {
        grid.setParent(this);
        RegisterControl(id, &grid);
        layout->addWidget(&grid, stretch);
        return grid.Create(kSunkenEdge, kVisibleChild | kBothScrollBars | kTabStop, QRect(), this, id);
    }

    static constexpr unsigned kSunkenEdge = 0x200;
    static constexpr unsigned kVisibleChild = 0x10000000;
    static constexpr unsigned kBothScrollBars = 0x00300000;
    static constexpr unsigned kTabStop = 0x00010000;

private:
    unsigned m_templateId;
    QString m_caption;
    unsigned m_helpId = 0;
    bool m_created = false;
    bool m_modified = false;
    std::function<void(CBCGPPropertyPage&, bool)> m_modifiedListener;
    std::map<int, QPointer<QWidget>> m_controls;
};
