/*
 * Implements two form controls that a host drives through dispatch calls, and the process-wide
 * record table behind one of them. CreateControlWindow has the concrete class build its form;
 * until then, and after the window is gone, Invoke answers E_UNEXPECTED. The New Study control
 * keeps the patient's data in its line edits and composes text, XML and validity from them on
 * request. The Study Information control loads its entries from the shared table and writes them
 * back on commit. In both, typing raises the change event, so the host knows when to ask again.
 */
#include "components/studycontrols/StudyControls.h"

#include "platform/FileNames.h"
#include "platform/StringConv.h"
#include "platform/XmlDom.h"
#include "platform/XmlDomStrict.h"
#include "platform/com/ComError.h"

#include <QDate>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
// Patient fields of the New Study control: element name and label, in form order.
constexpr std::pair<const char*, const char*> kPatientFields[] = {{"SURNAME", "Surname:"},
                                                                  {"GIVENNAME", "Given name:"},
                                                                  {"ID", "Patient ID:"},
                                                                  {"BIRTHDATE", "Birth date:"},
                                                                  {"ROOTPATH", "Study folder:"}};
// Record fields of the Study Information control. The id names the patient's study: it is shown, not edited.
constexpr struct
{
    const char* name;
    const char* label;
    bool readOnly;
} kRecordFields[] = {{"Surname", "Surname:", false},
                     {"GivenName", "Given name:", false},
                     {"PatientID", "Patient ID:", true},
                     {"BirthDate", "Birth date:", false}};
// How a birth date is typed.
constexpr char kBirthDateFormat[] = "YYYY-MM-DD";

// Writes *text only when the conversion succeeds, and leaves the argument itself unconverted.
// Callers that pass a member as the target rely on this to keep its old value on failure.
HRESULT TextArgument(const Variant& argument, std::string* text)
{
    Variant converted;
    const HRESULT hr = argument.ChangeType(VT_BSTR, &converted);
    if (SUCCEEDED(hr))
        *text = converted.Text();
    return hr;
}

struct RecordTable
{
    std::mutex lock;
    // Keyed by record id and exact field name, so {3, "Surname"} and {4, "Surname"} are separate
    // entries. A missing key stands for a field without a value.
    std::map<std::pair<std::int32_t, std::string>, std::string> fields;
};

// The table is built on the first call and lasts until the process ends. Callers hold its lock for
// as long as they touch `fields`.
RecordTable& Records()
{
    static RecordTable table;
    return table;
}

// The edit starts without a parent; the form's widget takes it over once the layout is installed.
// The map only observes it through a QPointer, which turns null when the window deletes the edit.
QLineEdit* AddField(QFormLayout& form, std::map<std::string, QPointer<QLineEdit>>& fields, const char* name,
                    const char* label)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    form.addRow(QString::fromLatin1(label), edit);
    fields[name] = edit;
    return edit;
}
} // namespace

// --- Patient records ---

HRESULT CPatientRecords::GetRecordField(std::int32_t recordId, const std::string& field, Variant* value)
{
    if (!value)
        return E_POINTER;
    RecordTable& table = Records();
    std::lock_guard guard(table.lock);
    // A field without a value is no error: it reads as an empty variant with S_OK, so callers look
    // at the variant's type.
    const auto found = table.fields.find({recordId, field});
    *value = found == table.fields.end() ? Variant() : Variant(found->second);
    return S_OK;
}

// An empty variant erases the field, whereas an empty string is stored as a value. Conversion
// happens before the lock is taken, so a value that cannot become text leaves the table as it was.
HRESULT CPatientRecords::SetRecordField(std::int32_t recordId, const std::string& field, const Variant& value)
{
    if (value.IsEmpty())
    {
        RecordTable& table = Records();
        std::lock_guard guard(table.lock);
        table.fields.erase({recordId, field});
        return S_OK;
    }
    std::string text;
    const HRESULT hr = TextArgument(value, &text);
    if (FAILED(hr))
        return hr;
    RecordTable& table = Records();
    std::lock_guard guard(table.lock);
    table.fields[{recordId, field}] = text;
    return S_OK;
}

void CPatientRecords::ClearAll()
{
    RecordTable& table = Records();
    std::lock_guard guard(table.lock);
    table.fields.clear();
}

// --- The common part ---

CStudyControlBase::CStudyControlBase() : m_events(MakeComObject<DispatchConnectionPoint>(DIID_StudyControlEvents))
{
    // The same object is kept for firing and listed for lookup, so a sink attached through
    // FindConnectionPoint is one that FireChanged reaches.
    m_points.Add(m_events);
}

HRESULT CStudyControlBase::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    return m_points.Find(iid, point);
}

HRESULT CStudyControlBase::CreateControlWindow(QWidget* parent, IDispatch* ambient, QWidget** window)
{
    if (!window)
        return E_POINTER;
    // One window at a time. The QPointer clears itself when the host destroys the window, after
    // which a new one may be created.
    if (m_window)
        return E_UNEXPECTED;
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("studyControl"));
    // The host's background colour (a COLORREF, 0x00BBGGRR), when it tells it.
    Variant colour;
    if (ambient && SUCCEEDED(GetProperty(ambient, DISPID_AMBIENT_BACKCOLOR, &colour)) && colour.Type() == VT_I4)
    {
        // Red sits in the lowest byte: 0x00C08040 gives red 0x40, green 0x80 and blue 0xC0.
        const auto rgb = static_cast<std::uint32_t>(colour.I4());
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
        widget->setPalette(palette);
        // A child widget does not paint its own palette background unless told to, so the colour
        // would not show without this.
        widget->setAutoFillBackground(true);
    }
    BuildWindow(*widget);
    m_window = widget;
    *window = widget;
    return S_OK;
}

void CStudyControlBase::FireChanged()
{
    m_events->FireInvoke(DISPID_STUDYCTRL_CHANGED);
}

// --- New Study control ---

CNewStudyControl::CNewStudyControl(std::string studiesFolder) : m_studiesFolder(std::move(studiesFolder))
{
    // The trailing slash lets ProposeFolder simply append the name: "D:/Studies" becomes
    // "D:/Studies/". An empty folder stays empty, which switches proposals off instead of pointing
    // them at the root.
    if (!m_studiesFolder.empty() && m_studiesFolder.back() != '/')
        m_studiesFolder += '/';
}

void CNewStudyControl::BuildWindow(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    // textEdited reports typing but not setText, so a proposed or loaded folder is not mistaken
    // for one the user typed. The element name is captured as a std::string so that the
    // comparisons below compare text, not pointers.
    for (const auto& [name, label] : kPatientFields)
        QObject::connect(AddField(*form, m_fields, name, label), &QLineEdit::textEdited, &window,
                         [this, element = std::string(name)]
                         {
                             // Any edit of the folder counts, even clearing it; later changes of
                             // the id then leave it alone.
                             if (element == "ROOTPATH")
                                 m_folderEdited = true;
                             if (element == "ID")
                                 ProposeFolder();
                             // Comes after the proposal, so a host that asks for validity from its
                             // event handler already sees the new folder.
                             FireChanged();
                         });
    m_fields["BIRTHDATE"]->setPlaceholderText(QString::fromLatin1(kBirthDateFormat));
    layout->addLayout(form);
    m_scoreLabel = new QLabel(QStringLiteral("Score type: %1").arg(ToQString(m_scoreType)));
    m_summaryLabel = new QLabel;
    m_summaryLabel->setWordWrap(true);
    layout->addWidget(m_scoreLabel);
    layout->addWidget(m_summaryLabel);
    layout->addStretch();
}

// Null for an unknown element as well as for an edit that went with its window; Entry turns both
// into empty text.
QLineEdit* CNewStudyControl::Field(const char* element) const
{
    const auto found = m_fields.find(element);
    return found == m_fields.end() ? nullptr : found->second.data();
}

// Trimming makes an entry of blanks count as empty, both for validity and in the texts handed out.
std::string CNewStudyControl::Entry(const char* element) const
{
    const QLineEdit* edit = Field(element);
    return edit ? FromQString(edit->text().trimmed()) : std::string();
}

void CNewStudyControl::ProposeFolder()
{
    // A new patient's study goes to a folder of its id, until the user picks one; whatever the id holds,
    // that folder is one entry of the studies folder.
    if (m_folderEdited || m_studiesFolder.empty())
        return;
    // With "D:/Studies/" and the name "P17" the entry becomes "D:/Studies/P17". An empty name
    // clears the entry, so the control turns invalid rather than offering the studies folder
    // itself.
    const std::string name = UsableFileName(Entry("ID"));
    m_fields["ROOTPATH"]->setText(name.empty() ? QString() : ToQString(m_studiesFolder + name));
}

bool CNewStudyControl::IsValid() const
{
    // A birth date is optional, but one given is a date.
    const std::string birthDate = Entry("BIRTHDATE");
    // Impossible days fail as well as malformed text: 2023-02-29 is refused, a blank entry passes.
    if (!birthDate.empty() && !QDate::fromString(ToQString(birthDate), Qt::ISODate).isValid())
        return false;
    return !Entry("SURNAME").empty() && !Entry("ID").empty() && !Entry("ROOTPATH").empty();
}

std::string CNewStudyControl::PatientXml() const
{
    XmlDocument document;
    XmlNode patient = document.Node().AppendElement("PATIENT");
    // A field may hold what was pasted into it: what XML cannot hold goes by the storable rule, so that
    // the study server reads the settings back.
    for (const auto& [name, label] : kPatientFields)
        patient.AppendTextElement(name, XmlStorableText(Entry(name)));
    patient.AppendTextElement("SCORETYPE", m_scoreType);
    return patient.Xml();
}

// An empty name asks for the whole patient XML; otherwise the name must equal an element name,
// case included. SCORETYPE appears in the XML but cannot be asked for singly.
HRESULT CNewStudyControl::GetText(const std::string& name, Variant* result) const
{
    if (name.empty())
    {
        *result = Variant(PatientXml());
        return S_OK;
    }
    for (const auto& [element, label] : kPatientFields)
        if (name == element)
        {
            *result = Variant(Entry(element));
            return S_OK;
        }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT CNewStudyControl::GetNamedProperty(const std::string& name, Variant* result) const
{
    if (name == kPatientDisplayNameProperty)
    {
        // Surname "Doe" with given name "Jane" gives "Doe, Jane"; without a given name it is just
        // "Doe".
        const std::string given = Entry("GIVENNAME");
        *result = Variant(given.empty() ? Entry("SURNAME") : Entry("SURNAME") + ", " + given);
        return S_OK;
    }
    if (name == kAmbulatorySettingsProperty)
    {
        XmlDocument document;
        document.Node()
            .AppendElement("AMBULATORY")
            .AppendTextElement("PATIENTID", XmlStorableText(Entry("ID")));
        *result = Variant(document.Node().FirstChild().Xml());
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT CNewStudyControl::PutNamedProperty(const std::string& name, const Variant& value)
{
    // Converted before the name is looked at, so a value that cannot become text is a type
    // mismatch even for an unknown property.
    std::string text;
    if (FAILED(TextArgument(value, &text)))
        return DISP_E_TYPEMISMATCH;
    if (name == kPatientSummaryProperty)
    {
        m_summary = text;
        m_summaryLabel->setText(ToQString(text));
        return S_OK;
    }
    if (name == kPatientXmlProperty)
    {
        XmlDocument document;
        // Refused before any entry is touched, so text that does not parse leaves the form as it
        // was.
        if (!document.LoadXml(text))
            return E_INVALIDARG;
        // An element absent from the XML leaves its entry alone, while one present but empty
        // clears it. Since setText raises no textEdited, the folder flag, the proposal and the
        // event have to be handled below, with one event for the whole load.
        for (const auto& [element, label] : kPatientFields)
        {
            const XmlNode node = document.Node().SelectSingleNode(std::string("./PATIENT/") + element);
            if (node)
                m_fields[element]->setText(ToQString(node.Text()));
        }
        // A record without a folder gets the one its id proposes, as typing the id does.
        m_folderEdited = !Entry("ROOTPATH").empty();
        // Needs the flag set just before: a folder found in the entry counts as chosen and is
        // kept, and only an empty one is filled from the id.
        ProposeFolder();
        FireChanged();
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

// Each case checks the kind of call first, then the number of arguments, then their types. A known
// id used in the wrong way is therefore reported as a member not found. The kind is a set of bits,
// so it is tested by mask and not by equality.
HRESULT CNewStudyControl::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                                 Variant* result)
{
    if (!Window())
        return E_UNEXPECTED;
    Variant ignored;
    // The getters write their result without a check, so a caller that passes none gets a local to
    // write into.
    Variant* out = result ? result : &ignored;
    std::string name;
    const bool get = (kind & DISPATCH_PROPERTYGET) != 0;
    const bool put = (kind & DISPATCH_PROPERTYPUT) != 0;
    switch (id)
    {
    case DISPID_NEWSTUDY_TEXT:
        if (!get)
            return DISP_E_MEMBERNOTFOUND;
        if (arguments.size() != 1)
            return DISP_E_BADPARAMCOUNT;
        return FAILED(TextArgument(arguments[0], &name)) ? DISP_E_TYPEMISMATCH : GetText(name, out);
    case DISPID_NEWSTUDY_APPLICATION:
        if (!(kind & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (arguments.size() != 1)
            return DISP_E_BADPARAMCOUNT;
        // An empty variant is accepted as the way to clear the stored application.
        if (arguments[0].Type() != VT_DISPATCH && arguments[0].Type() != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        m_application = arguments[0].Type() == VT_DISPATCH ? ComPtr<IDispatch>(arguments[0].Dispatch()) : nullptr;
        return S_OK;
    case DISPID_NEWSTUDY_SCORETYPE:
        if (!put)
            return DISP_E_MEMBERNOTFOUND;
        if (arguments.size() != 1)
            return DISP_E_BADPARAMCOUNT;
        // Converts straight into the member; a refused value leaves the old score type, so label
        // and XML still agree.
        if (FAILED(TextArgument(arguments[0], &m_scoreType)))
            return DISP_E_TYPEMISMATCH;
        m_scoreLabel->setText(QStringLiteral("Score type: %1").arg(ToQString(m_scoreType)));
        return S_OK;
    case DISPID_NEWSTUDY_PROPERTY:
        // A read passes the property's name alone, a write passes the name and then the value. Any
        // other count is a bad parameter count, and a plain method call is a member not found.
        if (get && arguments.size() == 1)
            return FAILED(TextArgument(arguments[0], &name)) ? DISP_E_TYPEMISMATCH : GetNamedProperty(name, out);
        if (put && arguments.size() == 2)
            return FAILED(TextArgument(arguments[0], &name)) ? DISP_E_TYPEMISMATCH
                                                             : PutNamedProperty(name, arguments[1]);
        return get || put ? DISP_E_BADPARAMCOUNT : DISP_E_MEMBERNOTFOUND;
    case DISPID_VALID:
        if (!get)
            return DISP_E_MEMBERNOTFOUND;
        *out = Variant::Bool(IsValid());
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// --- Study Information control ---

CStudyInformationControl::CStudyInformationControl() = default;

void CStudyInformationControl::BuildWindow(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    m_recordLabel = new QLabel;
    layout->addWidget(m_recordLabel);
    auto* form = new QFormLayout;
    for (const auto& [name, label, readOnly] : kRecordFields)
    {
        QLineEdit* edit = AddField(*form, m_fields, name, label);
        edit->setReadOnly(readOnly);
        QObject::connect(edit, &QLineEdit::textEdited, &window, [this] { FireChanged(); });
    }
    layout->addLayout(form);
    layout->addStretch();
    // Has to come last, because it writes to the label and to every entry created above. Until the
    // host puts a record id, this shows record 0.
    ShowRecord();
}

QLineEdit* CStudyInformationControl::Field(const char* name) const
{
    const auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : found->second.data();
}

// A short-lived records object is enough, since all of them share one table. Fields without a
// value clear their entries, so nothing of the record shown before remains, and setText keeps the
// refresh from raising a change event.
void CStudyInformationControl::ShowRecord()
{
    m_recordLabel->setText(QStringLiteral("Patient record %1").arg(m_recordId));
    const ComPtr<CPatientRecords> records = MakeComObject<CPatientRecords>();
    for (const auto& [name, label, readOnly] : kRecordFields)
    {
        Variant value;
        records->GetRecordField(m_recordId, name, &value);
        m_fields[name]->setText(value.Type() == VT_BSTR ? ToQString(value.Text()) : QString());
    }
}

// Offers one property to write and one method, so the result is left unwritten and an attempt to
// read the record id back gives DISP_E_MEMBERNOTFOUND.
HRESULT CStudyInformationControl::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                                         Variant*)
{
    if (!Window())
        return E_UNEXPECTED;
    if (id == DISPID_STUDYINFO_RECORDID && (kind & DISPATCH_PROPERTYPUT))
    {
        if (arguments.size() != 1)
            return DISP_E_BADPARAMCOUNT;
        Variant converted;
        if (FAILED(arguments[0].ChangeType(VT_I4, &converted)))
            return DISP_E_TYPEMISMATCH;
        m_recordId = converted.I4();
        // Reloads every entry from the table, so typing that was not committed is dropped, even
        // when the id is the same as before.
        ShowRecord();
        return S_OK;
    }
    if (id == DISPID_STUDYINFO_COMMIT && (kind & DISPATCH_METHOD))
    {
        if (!arguments.empty())
            return DISP_E_BADPARAMCOUNT;
        const ComPtr<CPatientRecords> records = MakeComObject<CPatientRecords>();
        // An empty entry keeps nothing for its field.
        for (const auto& [name, label, readOnly] : kRecordFields)
        {
            // The read-only patient id is written back along with the rest. An entry of blanks
            // trims to empty text and is passed on as an empty variant, which erases the stored
            // field.
            const std::string text = FromQString(m_fields[name]->text().trimmed());
            records->SetRecordField(m_recordId, name, text.empty() ? Variant() : Variant(text));
        }
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}
