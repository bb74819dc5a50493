/*
 * Shows a list of objects above the properties of the chosen one, both supplied by the owner's
 * notifier. SetOwner stores owner and notifier and refills; after that, picks and edits travel
 * from the Qt signals to the notifier, and broadcast codes come in through Notify. Changes the bar
 * itself makes to the list run with the list's signals blocked, so they are not taken for a user's
 * choice. OnCreate has to run before SetOwner or Notify, which use the widgets it makes.
 */
#include "shell/PropertiesBar.h"

#include "platform/StringConv.h"
#include "platform/ui/PropertyGrid.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "res/BroadcastCodes.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QSignalBlocker>
#include <QVBoxLayout>

CPropertiesBar::CPropertiesBar(int controlId)
    : CDockingBar(controlId, LoadString(IDS_PROPERTIES), BarKind::Docking, QSize(400, 200))
{
}

bool CPropertiesBar::OnCreate()
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_objects = new QComboBox(content);
    m_objects->setObjectName(QStringLiteral("objects"));
    m_objects->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_objects->setMaxVisibleItems(10);
    m_properties = new PropertyGrid(content);
    m_properties->setObjectName(QStringLiteral("properties"));
    m_properties->EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    layout->addWidget(m_objects);
    layout->addWidget(m_properties, 1);
    setWidget(content);
    connect(m_objects, &QComboBox::currentIndexChanged, this, [this] { OnObjectChanged(); });
    connect(m_properties, &PropertyGrid::propertyChanged, this,
            [this](PropertyItem* item) { OnPropertyEdited(item); });
    connect(this, &QDockWidget::topLevelChanged, this, [this] { setWindowTitle(ToQString(MakeCaption())); });
    return true;
}

void CPropertiesBar::SetOwner(QWidget* owner, CPropertiesNotifier* notifier)
{
    if (!owner)
    {
        m_owner = nullptr;
        m_notifier = nullptr;
        const QSignalBlocker quiet(m_objects);
        m_objects->clear();
        m_properties->RemoveAll();
        update();
        return;
    }
    if (notifier == m_notifier)
        return;
    // An edit still open ends while m_notifier is the previous one, so a propertyChanged it raises
    // reaches the owner whose property it is.
    m_properties->EndEditItem(true);
    m_owner = owner;
    m_notifier = notifier;
    Refill();
}

void CPropertiesBar::Refill()
{
    {
        // Clearing the list and adding its first item each change the current index; unblocked,
        // that would call OnObjectSelected in the middle of the filling.
        const QSignalBlocker quiet(m_objects);
        m_objects->clear();
        m_properties->RemoveAll();
        if (m_notifier)
            m_notifier->FillObjectList(m_objects, m_properties);
    }
    update();
}

void CPropertiesBar::Notify(CNyxarDoc*, int code, std::intptr_t parameter)
{
    switch (code)
    {
    case DN_PROPERTIES_SELECT:
        // An index already shown is left alone, so a selection echoed by the owner does not go
        // round again.
        if (m_objects->currentIndex() != static_cast<int>(parameter))
        {
            // With the signal blocked, the direct call below is the only one to reach
            // OnObjectSelected.
            const QSignalBlocker quiet(m_objects);
            m_objects->setCurrentIndex(static_cast<int>(parameter));
            if (m_notifier)
                m_notifier->OnObjectSelected(m_properties, m_objects);
        }
        break;
    case DN_PROPERTIES_REFILL:
        if (m_owner)
            Refill();
        break;
    case DN_STUDY_TITLE_CHANGED:
        if (isFloating())
            setWindowTitle(ToQString(MakeCaption()));
        break;
    default:
        break;
    }
}

std::string CPropertiesBar::MakeCaption() const
{
    std::string caption = LoadString(IDS_PROPERTIES);
    if (isFloating() && m_owner)
        caption += " (" + FromQString(m_owner->windowTitle()) + ")";
    return caption;
}

void CPropertiesBar::OnObjectChanged()
{
    if (m_owner && m_notifier)
        m_notifier->OnObjectSelected(m_properties, m_objects);
}

void CPropertiesBar::OnPropertyEdited(PropertyItem* item)
{
    if (m_owner && m_notifier)
        m_notifier->OnPropertyChanged(m_properties, m_objects, item);
}
