#pragma once

#include "shell/DockingBar.h"

class PropertyGrid;
class QComboBox;

// A docking property bar driven by an owner: a list of the owner's objects above the properties of the
// selected one. The owner fills both and hears about selections and edits through CPropertiesNotifier.
class CPropertiesBar : public CDockingBar
{
public:
    static constexpr int IDC_OBJECTS = 1000;
    static constexpr int IDC_PROPERTIES = 1001;
    static constexpr unsigned kHelpTopic = 40240;

    explicit CPropertiesBar(int controlId);

    // Null forgets the owner and empties the bar. A new owner has the bar refilled at once.
    void SetOwner(QWidget* owner, CPropertiesNotifier* notifier);

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    QComboBox* Objects() const { return m_objects; }
    PropertyGrid* Properties() const { return m_properties; }
    // "Properties", with the owner's name in parentheses while the bar floats.
    std::string MakeCaption() const;

protected:
    bool OnCreate() override;

private:
    void Refill();
    void OnObjectChanged();
    void OnPropertyEdited(class PropertyItem* item);

    QComboBox* m_objects = nullptr;
    PropertyGrid* m_properties = nullptr;
    QWidget* m_owner = nullptr;
    CPropertiesNotifier* m_notifier = nullptr;
};
