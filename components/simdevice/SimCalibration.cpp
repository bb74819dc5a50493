/*
 * Gives simulated inputs a calibration and keeps the calibration texts on disk.
 * CSimCalibration::FromText turns an XML text into either polynomial coefficients, fitted to
 * points, or a list of step readings; Apply converts a value to its raw reading and sends it
 * through whichever of the two is filled. CSimCalibrationStore maps input ids to such texts
 * without parsing them, and guards the map with m_lock. An empty text means no calibration
 * throughout: Text returns it for an unknown id, FromText gives nullptr for it, and Put removes
 * the entry.
 */
#include "components/simdevice/SimCalibration.h"

#include "components/simdevice/SimInputs.h"
#include "components/simdevice/SimSignals.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/XmlDom.h"
#include "platform/com/ComError.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLinear = 1;
constexpr int kStep = 2;
constexpr int kMaxOrder = 3;
constexpr char kRoot[] = "SIMCALIBRATIONS";

double ReadReal(const XmlNode& node)
{
    // A missing element counts as 0.
    return node ? ParseLeadingDouble(node.Text()) : 0.0;
}

// Least squares polynomial of `order` through the points (x reading, y value), by the normal equations
// solved with partial pivoting; empty when they have no single solution.
std::vector<double> Fit(const std::vector<std::pair<double, double>>& points, int order)
{
    const int n = order + 1;
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (const auto& [x, y] : points)
        for (int i = 0; i < n; ++i)
        {
            // Row i holds the sums of x^(i+j) and, in the last column, of x^i*y. The points (0,1)
            // and (2,5) at order 1 give the rows 2 2 6 and 2 4 10, which solve to the coefficients
            // 1 and 2, that is 1 + 2x.
            for (int j = 0; j < n; ++j)
                a[i][j] += std::pow(x, i + j);
            a[i][n] += std::pow(x, i) * y;
        }
    for (int i = 0; i < n; ++i)
    {
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::abs(a[r][i]) > std::abs(a[pivot][i]))
                pivot = r;
        // Two points with the same reading 1 give the rows 2 2 and 2 2, whose second pivot is 0:
        // no single line fits. Written as a negated comparison so that NaN is refused too.
        if (!(std::abs(a[pivot][i]) > 1e-12))
            return {};
        std::swap(a[i], a[pivot]);
        for (int r = i + 1; r < n; ++r)
        {
            const double f = a[r][i] / a[i][i];
            for (int c = i; c <= n; ++c)
                a[r][c] -= f * a[i][c];
        }
    }
    std::vector<double> c(n, 0.0);
    // Back substitution runs from the last row up, as each row needs the coefficients of the
    // higher powers. The result is in ascending powers, which Apply relies on.
    for (int i = n - 1; i >= 0; --i)
    {
        double s = a[i][n];
        for (int j = i + 1; j < n; ++j)
            s -= a[i][j] * c[j];
        c[i] = s / a[i][i];
    }
    return c;
}
} // namespace

std::shared_ptr<const CSimCalibration> CSimCalibration::FromText(const std::string& text)
{
    XmlDocument document;
    if (text.empty() || !document.LoadXml(text))
        return nullptr;
    try
    {
        const XmlNode root = document.SelectSingleNode("./CALIBRATION");
        if (!root)
            return nullptr;
        const int type = ParseLeadingInt(root.ChildElement("TYPE").Text());
        auto calibration = std::make_shared<CSimCalibration>();
        if (type == kLinear)
        {
            std::vector<std::pair<double, double>> points;
            if (const XmlNode list = root.ChildElement("POINTS"))
                for (const XmlNode& point : list.ChildElements())
                    if (point.Name() == "POINT")
                        points.emplace_back(ReadReal(point.ChildElement("RAW")),
                                            ReadReal(point.ChildElement("VALUE")));
            // A polynomial needs one point more than its order: ORDER 3 with two points is lowered
            // to 1, and one point or none gives less than 1 and no calibration. The count is cast
            // before the subtraction because an unsigned 0 - 1 would wrap.
            const int order = std::min({std::clamp(ParseLeadingInt(root.ChildElement("ORDER").Text()), 1, kMaxOrder),
                                        static_cast<int>(points.size()) - 1});
            if (order < 1)
                return nullptr;
            calibration->m_coefficients = Fit(points, order);
            if (calibration->m_coefficients.empty())
                return nullptr;
        }
        else if (type == kStep)
        {
            if (const XmlNode steps = root.ChildElement("STEPS"))
                for (const XmlNode& step : steps.ChildElements())
                    if (step.Name() == "STEP")
                        calibration->m_stepReadings.push_back(ReadReal(step));
            if (calibration->m_stepReadings.empty())
                return nullptr;
        }
        else
            return nullptr;
        return calibration;
    }
    catch (const ComError&)
    {
        return nullptr;
    }
}

double CSimCalibration::Apply(const SimInputSpec& input, double value) const
{
    const double reading = CSimSignals::RawReading(input, value);
    // FromText fills one of the two lists, so a step list that is not empty decides the kind.
    if (!m_stepReadings.empty())
    {
        // The result is the index of the nearest step. With steps 0, 10, 20 a reading of 12 gives
        // 1; a reading of 5 is equally far from two steps and keeps the lower index, 0.
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < m_stepReadings.size(); ++i)
            if (std::abs(m_stepReadings[i] - reading) < std::abs(m_stepReadings[nearest] - reading))
                nearest = i;
        return static_cast<double>(nearest);
    }
    double result = 0.0;
    // Horner's scheme from the highest power down: coefficients 1, 2 at reading 3 give 2, then 2*3
    // + 1 = 7.
    for (std::size_t i = m_coefficients.size(); i-- > 0;)
        result = result * reading + m_coefficients[i];
    return result;
}

CSimCalibrationStore::CSimCalibrationStore(std::string path) : m_path(std::move(path)) {}

std::string CSimCalibrationStore::PathFor(const SimDeviceModel& model)
{
    return UserDataFolder() + "simdevice/" + model.progId + ".calibration.xml";
}

void CSimCalibrationStore::Load()
{
    std::lock_guard guard(m_lock);
    // Cleared before the file is looked at, so a missing or damaged file leaves no texts from an
    // earlier load.
    m_texts.clear();
    if (!FileExists(m_path))
        return;
    XmlDocument document;
    std::string error;
    // Collected apart from m_texts, so entries read before a failure are dropped with the rest.
    std::map<std::int32_t, std::string> texts;
    try
    {
        if (!document.Load(m_path))
            error = document.ParseError();
        else if (const XmlNode root = document.SelectSingleNode(std::string("./") + kRoot); !root)
            error = std::string("it holds no ") + kRoot + " element";
        else
            for (const XmlNode& input : root.ChildElements())
                if (input.Name() == "INPUT")
                    if (const XmlNode id = input.ChildElement("ID"); id)
                        texts[ParseLeadingInt(id.Text())] = input.ChildElement("TEXT").Text();
    }
    catch (const ComError& failure)
    {
        error = failure.what();
    }
    if (!error.empty())
    {
        qWarning("The calibrations of the simulated device in \"%s\" are damaged (%s): the device uses its own "
                 "calibration.",
                 m_path.c_str(), error.c_str());
        return;
    }
    m_texts = std::move(texts);
}

std::string CSimCalibrationStore::Text(std::int32_t input) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_texts.find(input);
    return found == m_texts.end() ? std::string() : found->second;
}

bool CSimCalibrationStore::Put(std::int32_t input, const std::string& text, std::string* error)
{
    std::lock_guard guard(m_lock);
    // Changes are made to a copy that replaces m_texts after the file is written, so a failed Put
    // leaves memory as it was. The lock is held throughout, and Text waits for the write.
    std::map<std::int32_t, std::string> texts = m_texts;
    if (text.empty())
        texts.erase(input);
    else
        texts[input] = text;
    try
    {
        XmlDocument document;
        document.AppendChild(document.CreateProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
        XmlNode root = document.AppendChild(document.CreateElement(kRoot));
        for (const auto& [id, calibration] : texts)
        {
            XmlNode element = root.AppendElement("INPUT");
            element.AppendTextElement("ID", FormatInt(id));
            element.AppendTextElement("TEXT", calibration);
        }
        // Keeps everything up to and including the last '/'.
        const std::string folder = m_path.substr(0, m_path.rfind('/') + 1);
        if (!CreateFolders(folder) || !WriteFileAtomic(m_path, document.Xml(), error))
        {
            // CreateFolders does not receive `error`, so a message that is still empty here is put
            // down to the folder. This needs the caller to pass an empty string, or null for no
            // message.
            if (error && error->empty())
                *error = "the folder " + folder + " cannot be made";
            return false;
        }
    }
    catch (const ComError& failure)
    {
        if (error)
            *error = failure.what();
        return false;
    }
    m_texts = std::move(texts);
    return true;
}
