/*
 * Collects what a new recording needs: a patient from an embedded control, a device configuration,
 * a trace layout and an ambulatory mode. OnInitDialog creates the control, fills the two lists
 * from one configuration folder and then hands over a known patient. Control events and list
 * choices lead to UpdateOKButton, which asks CanAccept. OnOK reads the control first, because the
 * disk and folder checks take the study folder from that patient text, and ends the dialog after
 * the checks pass. The lists hold bare names; paths are rebuilt from m_strFolder.
 */
#include "acquisition/NewStudyDialog.h"

#include "components/interfaces/Montage.h"
#include "components/interfaces/StudyStore.h"
#include "foundation/AppRegistry.h"
#include "foundation/AppServices.h"
#include "foundation/MessageBoxDialog.h"
#include "foundation/SettingsAccessors.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "recording/DriverIdentity.h"
#include "recording/QvDevice.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace
{
// The position in this array is the mode number that OnOK stores and tests: 0 local, 1 ambulatory,
// 2 both. Reordering the texts would change what the tests there mean.
constexpr const char* kAmbulatoryModes[] = {"Local Recording Only", "Ambulatory Recording Only",
                                            "Local and Ambulatory Recording"};
constexpr char kStudySection[] = "Settings";
constexpr char kLastConfig[] = "LastConfig";
constexpr char kLastPolygraph[] = "LastPolygraph";

// FillConfigurations reads and OnOK writes through this one helper, so the remembered choices come
// from the place they were saved to.
CAppRegistry OpenStudySettings()
{
    return CAppRegistry(true, kSettingsCompany, kAcquisitionProductFolder);
}

// The files of the folder whose names match the pattern, ignoring letter case as the lab's file
// systems always have.
QStringList MatchingFiles(const std::string& folder, const char* pattern)
{
    return QDir(ToQString(folder)).entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name);
}

// A drop-down list that keeps its items sorted as the platform's sorted lists do (letter case ignored).
void AddSorted(QComboBox& list, const QString& text)
{
    // Walks past the entries that sort before the text or equal it, so equal names keep their
    // order of arrival. With "Adult" and "child" listed, "Baby" stops at index 1 and goes between
    // them.
    int index = 0;
    while (index < list.count() && QString::compare(list.itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    list.insertItem(index, text);
}

bool EndsWith(const std::string& text, std::string_view suffix)
{
    // The size test comes first: without it the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A study folder that does not exist yet is made on the disk of its nearest existing parent.
std::string ExistingFolderOf(std::string folder)
{
    while (!folder.empty() && !QFileInfo(ToQString(folder)).isDir())
    {
        // The search starts one character before the end, so a trailing slash does not count as a
        // separator. "/data/studies/p1/" is cut to "/data/studies" and, if that is missing too, to
        // "/data".
        const std::size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
        // A slash at position 0 is kept, so "/p1" becomes "/" and not an empty text. A relative
        // name without a slash ends as empty, which also ends the loop.
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
    }
    return folder;
}
} // namespace

CNewStudyDialog::CNewStudyDialog(const std::string& driverProgId, const std::string& controlPrefix,
                                 bool serialLink, const std::string& patientSummary, const std::string& patientXml,
                                 QWidget* parent, SNewStudyServices services)
    : CBCGPDialog(IDD, parent), m_strDriverProgId(driverProgId), m_bSerialLink(serialLink),
      m_strPatientSummary(patientSummary), m_strPatientXml(patientXml), m_control(controlPrefix),
      m_services(std::move(services)), m_frame(new QFrame), m_configurations(new QComboBox),
      m_traceLayouts(new QComboBox), m_ambulatoryModes(new QComboBox), m_ambulatoryLabel(new QLabel)
{
    // Asked once and kept, since it creates the driver's device object. OnInitDialog and OnOK both
    // rely on the stored answer.
    m_bAmbulatoryCapable = DeviceSupportsAmbulatory(Registry(), m_strDriverProgId);
    SetTemplateSize(276, 316);
    setWindowTitle(QStringLiteral("New Study"));
    Place(m_frame, IDC_CONTROL_FRAME, 7, 8, 262, 193);
    Place(new QLabel(QStringLiteral("Select Configuration")), -1, 7, 206, 130, 8);
    Place(m_configurations, IDC_CONFIGURATIONS, 7, 216, 262, 14);
    Place(new QLabel(QStringLiteral("Select Trace Layout")), -1, 7, 234, 130, 8);
    Place(m_traceLayouts, IDC_TRACE_LAYOUTS, 7, 244, 262, 14);
    m_ambulatoryLabel->setText(QStringLiteral("Ambulatory"));
    Place(m_ambulatoryLabel, IDC_AMBULATORY_LABEL, 7, 262, 130, 8);
    Place(m_ambulatoryModes, IDC_AMBULATORY_MODE, 7, 272, 262, 14);
    auto* maker = new QLabel(QStringLiteral("Varnholt"));
    maker->setAlignment(Qt::AlignCenter);
    Place(maker, -1, 7, 297, 60, 10);
    m_okButton = AddPushButton(IDOK, QStringLiteral("OK"), 109, 295, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 164, 295, 50, 14);
    AddPushButton(IDHELP, QStringLiteral("Help"), 219, 295, 50, 14);
    SetHelpID(kHelpTopic);
    // The control shows the dialog's background behind its entries.
    m_control.SetAmbientHandler(
        [this](DISPID id, Variant* value)
        {
            if (id != DISPID_AMBIENT_BACKCOLOR)
                return false;
            // Packs the colour with red in the lowest byte, the order OLE colours use: red 1,
            // green 2, blue 3 gives 0x030201.
            const QColor colour = palette().color(QPalette::Window);
            *value = Variant(static_cast<std::int32_t>(colour.red() | (colour.green() << 8) | (colour.blue() << 16)));
            return true;
        });
    // Qt emits activated for a user's choice and not for changes made by code. Filling the lists
    // therefore does not run these handlers, and OnInitDialog has to update the OK button itself.
    QObject::connect(m_configurations, &QComboBox::activated, this, [this] { OnConfigurationChanged(); });
    QObject::connect(m_traceLayouts, &QComboBox::activated, this, [this] { UpdateOKButton(); });
}

CNewStudyDialog::~CNewStudyDialog() = default;

const ClassRegistry& CNewStudyDialog::Registry() const
{
    return m_services.registry ? *m_services.registry : DefaultClassRegistry();
}

// Resolves the driver's class, creates the device and searches its capability XML. An unknown
// driver, XML that does not load and a ComError all count as "not ambulatory", so the dialog still
// opens, with the mode list disabled. The comparison is exact: "yes" in lower case is not
// accepted.
bool CNewStudyDialog::DeviceSupportsAmbulatory(const ClassRegistry& registry, const std::string& driverProgId)
{
    try
    {
        CLSID clsid;
        ComPtr<IQvDevice> device;
        if (!ResolveDriverClass(registry, driverProgId, &clsid))
            return false;
        ThrowIfFailed(registry.CreateInstance(clsid, &device));
        std::string capabilities;
        ThrowIfFailed(device->GetCapabilities(&capabilities));
        XmlDocument document;
        if (!document.LoadXml(capabilities))
            return false;
        const XmlNode ambulatory = document.Node().SelectSingleNode("./PSGCAPABILITIES/AMBULATORY");
        return ambulatory && ambulatory.Text() == "YES";
    }
    catch (const ComError&)
    {
        return false;
    }
}

bool CNewStudyDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    // Without its control the dialog cannot take a patient: OK stays off and the lists empty.
    m_okButton->setEnabled(false);
    if (!m_control.Create(m_frame->geometry(), this, IDC_NEW_STUDY_CONTROL, Registry()))
        return true;
    // Connected before the patient is handed over below, so a change event raised by that already
    // reaches the OK button.
    m_control.ConnectEvents(DIID_StudyControlEvents,
                            [this](DISPID id)
                            {
                                if (id == DISPID_STUDYCTRL_CHANGED)
                                    UpdateOKButton();
                            });
    const std::string folder =
        m_services.configurationFolder.empty() ? ::GetConfigurationPath() : m_services.configurationFolder;
    // The inner call runs first: it fills the configurations and yields the last used name, whose
    // defaults FillTraceLayouts applies once the layouts are listed. Without a folder both lists
    // stay empty and CanAccept cannot become true.
    if (!folder.empty())
        FillTraceLayouts(folder, FillConfigurations(folder));
    try
    {
        m_control.SetApplicationObject(m_services.application);
        // The summary wins over the XML; when both are given, the XML is not passed on.
        if (!m_strPatientSummary.empty())
            m_control.SetProperty(kPatientSummaryProperty, Variant(m_strPatientSummary));
        else if (!m_strPatientXml.empty())
            m_control.SetProperty(kPatientXmlProperty, Variant(m_strPatientXml));
    }
    catch (const ComError&)
    {
    }
    m_ambulatoryModes->clear();
    for (const char* mode : kAmbulatoryModes)
        m_ambulatoryModes->addItem(QString::fromLatin1(mode));
    // Mode 0 is shown even where the list is disabled, which agrees with the initial
    // m_nAmbulatoryMode that OnOK keeps for such a device.
    m_ambulatoryModes->setCurrentIndex(0);
    m_ambulatoryModes->setEnabled(m_bAmbulatoryCapable);
    m_ambulatoryLabel->setEnabled(m_bAmbulatoryCapable);
    UpdateOKButton();
    // The first word typed is the patient's.
    m_control.FocusFirstField();
    return true;
}

// Example without rounding trouble: the owner's inside starts at (100,130), its frame at
// (100,100), and it measures 800 by 600. For a dialog of 400 by 300 the centres differ by
// (300,280); taking off the frame offset (0,30) puts the dialog's frame at (300,250).
void CNewStudyDialog::showEvent(QShowEvent* event)
{
    CBCGPDialog::showEvent(event);
    // Centred on its window. Qt's own placement guesses a frame of 10 by 40 pixels, which puts the dialog off
    // centre where the frames differ or there are none; the window's own frame is the better guess, as the
    // same window manager draws both (move places the frame, not the inside).
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->geometry().center() - rect().center() - (owner->geometry().topLeft() - owner->pos()));
}

// Leaves a non-empty folder with exactly the separator needed to append a file name: "/cfg"
// becomes "/cfg/", and "/cfg/" stays as it is. The list fillers and OnOK build their paths on
// this.
void CNewStudyDialog::SetFolder(const std::string& folder)
{
    m_strFolder = folder;
    if (!m_strFolder.empty() && m_strFolder.back() != '/')
        m_strFolder += '/';
}

// Lists the configurations that fit the driver, selects the one used last and returns its name for
// FillTraceLayouts. An empty result means there is no configuration whose defaults could be
// applied.
std::string CNewStudyDialog::FillConfigurations(const std::string& folder)
{
    CAppRegistry settings = OpenStudySettings();
    SetFolder(folder);
    m_configurations->clear();
    const QStringList files = MatchingFiles(m_strFolder, "*.xml");
    if (files.isEmpty())
        return {};
    // "*.xml" also matches the ".pol.xml" layouts kept in the same folder, so a file has to pass
    // the device test before it is listed. The four characters cut off are ".xml", which OnOK
    // appends again.
    for (const QString& file : files)
        if (IsConfigurationForDevice(m_strDriverProgId, m_strFolder + FromQString(file)))
            AddSorted(*m_configurations, file.left(file.size() - 4));
    const std::string last = settings.GetString(kStudySection, kLastConfig);
    // findText gives -1 for a name that is not listed, which clears the selection and keeps OK off
    // until the user chooses.
    m_configurations->setCurrentIndex(m_configurations->findText(ToQString(last), Qt::MatchExactly));
    return last;
}

// Offers the layouts that a montage object can really load, so a damaged file does not appear. If
// the montage class cannot be created, the list stays empty and OK stays off.
void CNewStudyDialog::FillTraceLayouts(const std::string& folder, const std::string& configuration)
{
    SetFolder(folder);
    m_traceLayouts->clear();
    ComPtr<IQvMontage> montage;
    if (FAILED(Registry().CreateInstance(kMontageProgId, &montage)))
        return;
    // One montage object is used for all trial loads. "Sleep.pol.xml" is listed as "Sleep", the
    // eight characters of the ending removed.
    for (const QString& file : MatchingFiles(m_strFolder, "*.pol.xml"))
        if (SUCCEEDED(montage->Load(m_strFolder + FromQString(file))))
            AddSorted(*m_traceLayouts, file.left(file.size() - 8));
    // Qt selects the first item put into an empty list. Without this reset, OK could turn on for a
    // layout nobody chose.
    m_traceLayouts->setCurrentIndex(-1);
    if (!configuration.empty())
        SelectConfigurationDefaults(configuration);
}

// Applies the layout and score type that the configuration file names. It searches the layout
// list, so that list must be filled first.
void CNewStudyDialog::SelectConfigurationDefaults(const std::string& configuration)
{
    // Reset first, so a configuration without a SCORETYPE does not inherit the value of the one
    // chosen before.
    m_strScoreType = "ADULT";
    std::string path = m_strFolder + configuration;
    if (!EndsWith(path, ".xml"))
        path += ".xml";
    try
    {
        XmlDocument document;
        if (!document.Load(path))
            return;
        const XmlNode polygraph = document.Node().SelectSingleNode("./TOLVANE/DEFAULTCONFIG/POLYGRAPH");
        if (polygraph)
        {
            std::string name = polygraph.Text();
            if (!name.empty() && name != "None")
            {
                // The file may name the layout bare or with either ending, while the list holds
                // bare names: "Sleep.pol" and "Sleep.pol.xml" both become "Sleep".
                if (EndsWith(name, ".pol"))
                    name.resize(name.size() - 4);
                else if (EndsWith(name, ".pol.xml"))
                    name.resize(name.size() - 8);
                // A layout that is not listed leaves the present selection alone.
                const int index = m_traceLayouts->findText(ToQString(name), Qt::MatchExactly);
                if (index >= 0)
                    m_traceLayouts->setCurrentIndex(index);
            }
        }
        const XmlNode scoreType = document.Node().SelectSingleNode("./TOLVANE/DEFAULTCONFIG/SCORETYPE");
        if (scoreType)
            m_strScoreType = scoreType.Text();
        m_control.SetScoreType(m_strScoreType);
    }
    catch (const ComError&)
    {
    }
}

void CNewStudyDialog::OnCommand(int id)
{
    if (id == IDHELP)
        OnHelpInfo();
    else
        CBCGPDialog::OnCommand(id);
}

// The new configuration may change the selected layout, so the OK button is judged after its
// defaults are applied.
void CNewStudyDialog::OnConfigurationChanged()
{
    const std::string name = FromQString(m_configurations->currentText());
    if (!name.empty())
        SelectConfigurationDefaults(name);
    UpdateOKButton();
}

// The order matters: IsCreated is tested before the control is asked whether its patient is valid.
// A ComError from the control counts as "not acceptable".
bool CNewStudyDialog::CanAccept() const
{
    try
    {
        return m_control.IsCreated() && m_control.IsValid() && m_configurations->currentIndex() >= 0 &&
               m_traceLayouts->currentIndex() >= 0;
    }
    catch (const ComError&)
    {
        return false;
    }
}

void CNewStudyDialog::UpdateOKButton()
{
    m_okButton->setEnabled(CanAccept());
}

// Gathers the results and runs the checks. An early return leaves the dialog open for another try,
// so this can run several times and must overwrite what an earlier try stored. The chosen names
// are remembered as soon as they are accepted, even if a later check stops the dialog.
void CNewStudyDialog::OnOK()
{
    // Every step needs the control: without it the dialog only cancels.
    if (!m_control.IsCreated())
        return;
    CAppRegistry settings = OpenStudySettings();
    try
    {
        // Read before anything else, because PatientFolder and thus both folder checks work on
        // this stored text, not on the control.
        m_strPatientText = m_control.GetText({});
        const Variant name = m_control.GetProperty(kPatientDisplayNameProperty);
        if (name.Type() == VT_BSTR)
            m_strPatientDisplayName = name.Text();
    }
    catch (const ComError&)
    {
    }
    const std::string configuration = FromQString(m_configurations->currentText());
    if (m_configurations->currentIndex() < 0 || configuration.empty())
    {
        m_configurations->setFocus();
        QApplication::beep();
        return;
    }
    m_strConfigPath = m_strFolder + configuration + ".xml";
    settings.WriteString(kStudySection, kLastConfig, configuration);
    const std::string layout = FromQString(m_traceLayouts->currentText());
    if (m_traceLayouts->currentIndex() < 0 || layout.empty())
    {
        m_traceLayouts->setFocus();
        QApplication::beep();
        return;
    }
    m_strTraceLayoutPath = m_strFolder + layout + ".pol.xml";
    settings.WriteString(kStudySection, kLastPolygraph, layout);
    if (m_bAmbulatoryCapable)
    {
        m_nAmbulatoryMode = m_ambulatoryModes->currentIndex();
        // Cleared so that settings from an earlier try do not survive a change back to mode 0.
        m_strAmbulatorySettings.clear();
        // Modes 1 and 2 let the device record on its own. The control is asked for settings in
        // these modes, unless GetInhibitAmbuPatient returns something other than 0.
        if (m_nAmbulatoryMode >= 1 && GetInhibitAmbuPatient() == 0)
        {
            try
            {
                const Variant ambulatory = m_control.GetProperty(kAmbulatorySettingsProperty);
                if (ambulatory.Type() == VT_BSTR)
                    m_strAmbulatorySettings = ambulatory.Text();
            }
            catch (const ComError&)
            {
            }
        }
    }
    // Modes 0 and 2 include a local recording. A device without ambulatory ability keeps mode 0,
    // so it is warned about too; mode 1 skips the warning.
    if (m_bSerialLink && (m_nAmbulatoryMode == 0 || m_nAmbulatoryMode == 2))
    {
        CSerialWarningDialog warning(this);
        if (warning.DoModal() != IDOK)
            return;
    }
    // Evaluated left to right: when the disk check refuses, the study folder is not opened at all.
    if (!CheckDiskSpace() || !CheckStudyFolder())
        return;
    EndDialog(IDOK);
}

// Parses the text OnOK has stored. Missing text, XML that does not load, a missing node and a
// ComError all give an empty path, which both checks treat as nothing to check.
std::string CNewStudyDialog::PatientFolder() const
{
    if (m_strPatientText.empty())
        return {};
    XmlDocument patient;
    try
    {
        if (!patient.LoadXml(m_strPatientText))
            return {};
        const XmlNode node = patient.Node().SelectSingleNode("./PATIENT/ROOTPATH");
        return node ? node.Text() : std::string();
    }
    catch (const ComError&)
    {
        return {};
    }
}

bool CNewStudyDialog::CheckDiskSpace()
{
    const std::string root = PatientFolder();
    if (root.empty())
        return true;
    // The patient's folder may still have to be created, so the space is measured at its nearest
    // existing parent.
    const std::string folder = ExistingFolderOf(root);
    const int free = m_services.freeSpaceMB ? m_services.freeSpaceMB(folder) : GetFreeDiskSpaceMB(folder);
    // Two limits apply: below the first the study is refused, below the second the user is told
    // and may go on. With limits of 500 and 2000, 400 refuses, 1500 warns and 2000 passes
    // silently.
    if (free < GetDiskFullThreshold())
    {
        ShowMessageBox(this, LoadString(IDS_NEWSTUDY_DISK_FULL), "Warning", MB_OK | MB_ICONSTOP);
        return false;
    }
    if (free < GetDiskLowThreshold())
        ShowMessageBox(this, LoadString(IDS_NEWSTUDY_DISK_LOW), "Warning", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

bool CNewStudyDialog::CheckStudyFolder()
{
    const std::string folder = PatientFolder();
    // A folder that does not exist yet cannot hold a study, so the store is not created for it.
    if (folder.empty() || !QFileInfo(ToQString(folder)).isDir())
        return true;
    // The store itself reads the folder (it only reads): a study that opens with a patient or a channel is
    // never made anew, unless it recorded nothing (a New Study whose program ended first); a folder it cannot
    // open, or one that opens as an empty study, is left to the creation, which takes only a folder that
    // holds no finished study and says why it refuses anything else.
    ComPtr<IQvStudyStore> store;
    if (FAILED(Registry().CreateInstance(kStudyStoreProgId, &store)))
        return true;
    const HRESULT opened = store->Open(folder);
    if (FAILED(opened))
        return true;
    if (RecordsNothing(*store, opened))
    {
        // Once opened, the store is closed on both ways out, before the message box or the
        // creation of a new study.
        store->Close();
        return true;
    }
    std::string id;
    ComPtr<IQvPatient> patient;
    Variant value;
    // The chain stops at the first step that fails and leaves the id empty. That alone does not
    // clear the folder, as the channel count is looked at as well.
    if (SUCCEEDED(store->GetPatient(patient.Put())) && patient &&
        SUCCEEDED(patient->GetValue(kPatientIdValue, &value)) && value.Type() == VT_BSTR)
        id = value.Text();
    ComPtr<IQvChannelList> channels;
    std::int32_t channelCount = 0;
    if (SUCCEEDED(store->GetChannels(channels.Put())) && channels)
        channels->Count(&channelCount);
    store->Close();
    // Both signs must be absent to go on; a patient id or a single channel is enough to refuse the
    // folder.
    if (id.empty() && channelCount == 0)
        return true;
    ShowMessageBox(this,
                   "The folder \"" + folder + "\" already holds a study" +
                       (id.empty() ? "" : " of patient " + id) +
                       ". Choose another patient ID or study folder.",
                   "New Study", MB_OK | MB_ICONSTOP);
    return false;
}

// Fixed texts and two buttons. OnOK goes on after IDOK and otherwise returns to the open New Study
// dialog.
CSerialWarningDialog::CSerialWarningDialog(QWidget* parent) : CBCGPDialog(IDD, parent)
{
    SetTemplateSize(264, 121);
    setWindowTitle(QStringLiteral("Warning"));
    SetHelpID(CNewStudyDialog::kHelpTopic);
    const char* texts[] = {"You have chosen to perform a local recording using a device that is connected to one "
                           "of the computers serial ports.",
                           "This is not recommended by Varnholt because the link is not considered sufficiently "
                           "reliable for this purpose.  If the data rate is too high this operation may not work "
                           "at all.",
                           "What do you wish to do?"};
    // Parallel to the texts above: entry i gives the top and height of text i. The rows must not
    // overlap; the first ends at 7 + 20 = 27, before the second starts at 30. A further text needs
    // an entry in all three arrays and a higher loop limit.
    const int tops[] = {7, 30, 62};
    const int heights[] = {20, 28, 10};
    for (int i = 0; i < 3; ++i)
    {
        auto* label = new QLabel(QString::fromLatin1(texts[i]));
        label->setWordWrap(true);
        Place(label, -1, 7, tops[i], 250, heights[i]);
    }
    AddPushButton(IDOK, QStringLiteral("Continue with recording anyway"), 7, 98, 150, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 207, 98, 50, 14);
}
