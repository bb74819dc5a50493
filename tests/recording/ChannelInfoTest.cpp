/*
 * Checks the ways a CChannelInfo gets its contents: from an XML node, from a list of constructor
 * values, and from a driver channel read call by call. The XML and range tests walk tables in
 * which each row holds an input and the results expected from it. The driver tests use a fake
 * channel that logs each read, so the order of the calls and the point where reading stops can be
 * compared as well as the values. The remaining tests cover copying, step indexes outside the list
 * and range labels under two number formats.
 */
#include "recording/ChannelInfo.h"

#include "platform/XmlDom.h"
#include "platform/com/ComObject.h"
#include "recording/QvDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace
{
// The caller owns the document, so the returned node's document is still there while the channel
// is built from it. EXPECT_TRUE is used because gtest's fatal assertions only work in functions
// returning void; a parse error is reported with its XML and the test goes on.
XmlNode FirstElement(XmlDocument& document, const std::string& xml)
{
    EXPECT_TRUE(document.LoadXml(xml)) << xml;
    return document.DocumentElement();
}

// The rows are filled by position, so the order of the fields must match the tables below. A null
// xml stands for a default-constructed XmlNode.
struct ChannelCase
{
    const char* xml;
    std::int32_t type;
    std::int32_t sampleRate;
    std::int32_t id;
    const char* name;
    const char* unit;
    float range;
    float highPass;
    float upper;
    float lower;
    std::vector<std::string> steps;
    const char* dataType;
};

// An absent ID leaves -1000, but an ID that is present and not a number, such as "abc", gives 0.
// Leading blanks and exponents are accepted (" 256" gives 256, "-1e2" gives -100), and reading
// stops at the first character that does not fit, so "12x" gives 12 and "1,5" gives 1.
const ChannelCase kChannelCases[] = {
    // A node that cannot be read (null) gives a channel that cannot record.
    {nullptr, 0, 0, -1000, "", "", 0.0f, 0.0f, 0.0f, 0.0f, {}, ""},
    {"<CHANNEL/>", 0, 0, -1000, "", "", 0.0f, 0.0f, 0.0f, 0.0f, {}, ""},
    {"<CHANNEL><SAMPLERATE> 256</SAMPLERATE><NAME>EEG C3</NAME><ID>4</ID><TYPE>0</TYPE><UNIT>V</UNIT>"
     "<RANGE>0.0005</RANGE><HPFILTER>0.16</HPFILTER><DATATYPE>EEG</DATATYPE></CHANNEL>",
     0,
     256,
     4,
     "EEG C3",
     "V",
     0.0005f,
     0.16f,
     0.0f,
     0.0f,
     {},
     "EEG"},
    // Steps are read whatever the type; other children and wrong-case names are ignored.
    {"<CHANNEL><TYPE>1</TYPE><UPPER>100</UPPER><LOWER>-1e2</LOWER><STEPS><STEP>a</STEP><X>no</X><STEP>b</"
     "STEP>"
     "</STEPS><name>lower</name><OTHER>9</OTHER></CHANNEL>",
     1,
     0,
     -1000,
     "",
     "",
     0.0f,
     0.0f,
     100.0f,
     -100.0f,
     {"a", "b"},
     ""},
    // Numbers read as the C library reads them; a repeated element overwrites, STEPS appends.
    {"<CHANNEL><ID>abc</ID><SAMPLERATE>12x</SAMPLERATE><RANGE>1,5</RANGE><NAME>a</NAME><NAME>b</NAME>"
     "<STEPS><STEP>1</STEP></STEPS><STEPS><STEP>2</STEP></STEPS></CHANNEL>",
     0,
     12,
     0,
     "b",
     "",
     1.0f,
     0.0f,
     0.0f,
     0.0f,
     {"1", "2"},
     ""},
};

TEST(ChannelInfo, ReadsChannelElements)
{
    for (const ChannelCase& c : kChannelCases)
    {
        // The null row needs its own text, because a null pointer is no valid string for the
        // trace.
        SCOPED_TRACE(c.xml ? c.xml : "null node");
        XmlDocument document;
        const CChannelInfo channel(c.xml ? FirstElement(document, c.xml) : XmlNode());
        EXPECT_EQ(channel.GetType(), c.type);
        EXPECT_EQ(channel.GetSampleRate(), c.sampleRate);
        EXPECT_EQ(channel.GetId(), c.id);
        EXPECT_EQ(channel.GetName(), c.name);
        EXPECT_EQ(channel.GetUnit(), c.unit);
        EXPECT_EQ(channel.GetRange(), c.range);
        EXPECT_EQ(channel.GetHighPassFilter(), c.highPass);
        EXPECT_EQ(channel.GetUpper(), c.upper);
        EXPECT_EQ(channel.GetLower(), c.lower);
        EXPECT_EQ(channel.GetDataType(), c.dataType);
        // Fatal, because the loop below would otherwise ask for steps the channel lacks, and
        // GetStepName throws for those.
        ASSERT_EQ(channel.GetStepCount(), static_cast<std::int32_t>(c.steps.size()));
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(channel.GetStepName(static_cast<std::int32_t>(i)), c.steps[i]);
        // No row sets these three, so they must keep their defaults whatever the XML holds.
        EXPECT_EQ(channel.GetSlot(), -1);
        EXPECT_FALSE(channel.IsUserInput());
        EXPECT_FALSE(channel.IsAsynchronous());
    }
}

TEST(ChannelInfo, ValueConstructorKeepsStepsOnlyForSteppedChannels)
{
    const std::vector<std::string> steps{"Off", "Low", "High"};
    // Type 1 drops the three step names it is given. kChannelDiscrete alone must make both
    // IsDiscrete and IsAsynchronous true, whereas kChannelAsynchronous on the stepped channel
    // below leaves IsDiscrete false.
    const CChannelInfo linear(1, "Pressure", 0, "cmH2O", 0.0f, 0.0f, -1, "", 400, kChannelDiscrete, 20.0f,
                              0.0f, steps, 5.0f, true);
    EXPECT_EQ(linear.GetStepCount(), 0);
    EXPECT_TRUE(linear.IsAsynchronous());
    EXPECT_TRUE(linear.IsDiscrete());
    EXPECT_TRUE(linear.IsUserInput());
    EXPECT_EQ(linear.GetInitialValue(), 5.0f);
    EXPECT_EQ(linear.GetDataType(), "");

    CChannelInfo stepped(2, "Position", 0, "", 0.0f, 0.0f, -1, "Mod.Pos", 401, kChannelAsynchronous, 0.0f,
                         0.0f, steps, 1.0f, false);
    ASSERT_EQ(stepped.GetStepCount(), 3);
    EXPECT_EQ(stepped.GetStepName(2), "High");
    EXPECT_FALSE(stepped.IsDiscrete());

    // Copies are deep: replacing the copy leaves the original's names.
    CChannelInfo copy = stepped;
    copy = linear;
    EXPECT_EQ(stepped.GetStepCount(), 3);
    EXPECT_EQ(stepped.GetStepName(0), "Off");
    const CChannelInfo copied(stepped);
    EXPECT_EQ(copied.GetStepName(1), "Low");
    EXPECT_EQ(copied.GetModule(), "Mod.Pos");
    EXPECT_EQ(copied.GetInitialValue(), 1.0f);
}

TEST(ChannelInfo, StepIndexOutsideTheListThrows)
{
    // With one step only index 0 is valid, so 1 tests the first index past the end and -1 the one
    // before the start.
    const CChannelInfo stepped(2, "P", 0, "", 0, 0, -1, "", 1, 0, 0, 0, {"a"}, 0, false);
    EXPECT_THROW(stepped.GetStepName(1), std::invalid_argument);
    EXPECT_THROW(stepped.GetStepName(-1), std::invalid_argument);
}

struct RangeCase
{
    std::int32_t type;
    const char* unit;
    float range;
    const char* pointText;
    const char* commaText;
};

const RangeCase kRangeCases[] = {
    {0, "V", 2.0f, "2 V", "2 V"},
    {3, "V", 2.5f, "2.5 V", "2,5 V"},
    {0, "V", 0.5f, "500 mV", "500 mV"},
    {0, "V", 0.0025f, "2.5 mV", "2,5 mV"},
    {0, "V", 0.0002f, "200 uV", "200 uV"},
    {0, "V", 0.00012345f, "123.45 uV", "123,45 uV"},
    {0, "v", 0.5f, "0.5 v", "0,5 v"},
    {0, "mmHg", 12.25f, "12.25 mmHg", "12,25 mmHg"},
    {1, "%", 100.0f, "%", "%"},
    {4, "bpm", 1.0f, "bpm", "bpm"},
    {2, "V", 1.0f, "", ""},
    {7, "V", 1.0f, "", ""},
};

TEST(ChannelInfo, FormatRangeUnderPointAndCommaLocales)
{
    const NumberLocale point{".", ",", 1};
    const NumberLocale comma{",", ".", 1};
    for (const RangeCase& c : kRangeCases)
    {
        SCOPED_TRACE(std::string(c.unit) + " type " + std::to_string(c.type));
        const CChannelInfo channel(c.type, "n", 256, c.unit, c.range, 0, -1, "", 0, 0, 0, 0, {}, 0, false);
        EXPECT_EQ(channel.FormatRange(1.0, point), c.pointText);
        EXPECT_EQ(channel.FormatRange(1.0, comma), c.commaText);
    }
    // The range is divided by the factor before the unit is chosen: 4 V / 8 is 0.5 V, which falls
    // below 1 and is shown as 500 mV.
    const CChannelInfo volts(0, "n", 256, "V", 4.0f, 0, -1, "", 0, 0, 0, 0, {}, 0, false);
    EXPECT_EQ(volts.FormatRange(8.0, point), "500 mV");
}

// A driver channel answering from a table; a named call can be made to fail.
class FakeDeviceChannel final : public ComObject<IQvDeviceChannel>
{
public:
    // Type 2 makes the reader ask for steps; a test sets 1 to make it ask for the limits instead.
    std::int32_t type = 2;
    std::int32_t rate = 512;
    float range = 0.5f;
    float highPass = 0.3f;
    float upper = 10.0f;
    float lower = -10.0f;
    std::vector<std::string> steps{"Supine", "Left", "Right"};
    // Compared with the name each getter passes to Answer. Left empty it matches none of them, so
    // every logged call succeeds.
    std::string failing;
    std::vector<std::string> calls;

    HRESULT GetType(std::int32_t* v) override { return Answer("type", v, type); }
    // The setters and the calibration calls bypass Answer, so they fail without leaving an entry
    // in the log.
    HRESULT SetType(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetSampleRate(std::int32_t* v) override { return Answer("rate", v, rate); }
    HRESULT SetSampleRate(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetRange(float* v) override { return Answer("range", v, range); }
    HRESULT SetRange(float) override { return E_NOTIMPL; }
    HRESULT GetHighPassFilter(float* v) override { return Answer("highpass", v, highPass); }
    HRESULT SetHighPassFilter(float) override { return E_NOTIMPL; }
    HRESULT GetUpper(float* v) override { return Answer("upper", v, upper); }
    HRESULT SetUpper(float) override { return E_NOTIMPL; }
    HRESULT GetLower(float* v) override { return Answer("lower", v, lower); }
    HRESULT SetLower(float) override { return E_NOTIMPL; }
    HRESULT GetCalibrationXml(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetCalibrationXml(const BSTR&) override { return E_NOTIMPL; }
    // Answer deduces T from both the out pointer and the value, so the two types must agree; a
    // bare literal would not compile here, and GetStepCount casts its size for the same reason.
    HRESULT GetName(BSTR* v) override { return Answer("name", v, std::string("Position")); }
    HRESULT SetName(const BSTR&) override { return E_NOTIMPL; }
    HRESULT GetStepCount(std::int32_t* v) override
    {
        return Answer("stepcount", v, static_cast<std::int32_t>(steps.size()));
    }
    HRESULT SetStepCount(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetStepName(std::int32_t i, BSTR* v) override
    {
        // The step is looked up before Answer runs, so an index outside the list throws
        // std::out_of_range and is not logged.
        return Answer("step" + std::to_string(i), v, steps.at(static_cast<std::size_t>(i)));
    }
    HRESULT SetStepName(std::int32_t, const BSTR&) override { return E_NOTIMPL; }
    HRESULT GetUnit(BSTR* v) override { return Answer("unit", v, std::string("V")); }

private:
    // The call is logged before the failure check, which makes a failing call the last entry in
    // the log. On failure the out value is left untouched.
    template <class T> HRESULT Answer(const std::string& call, T* out, const T& value)
    {
        calls.push_back(call);
        if (call == failing)
            return E_FAIL;
        *out = value;
        return S_OK;
    }
};

TEST(ChannelInfo, ReadsADriverChannelInOrder)
{
    const auto stepped = MakeComObject<FakeDeviceChannel>();
    const CChannelInfo channel(stepped.Get(), 3);
    // The type is read after the common values and decides what follows: for type 2 the step count
    // and then each name, with no call for the limits.
    EXPECT_EQ(stepped->calls, (std::vector<std::string>{"rate", "name", "unit", "range", "highpass", "type",
                                                        "stepcount", "step0", "step1", "step2"}));
    EXPECT_EQ(channel.GetId(), 3);
    EXPECT_EQ(channel.GetSampleRate(), 512);
    EXPECT_EQ(channel.GetName(), "Position");
    EXPECT_EQ(channel.GetUnit(), "V");
    EXPECT_EQ(channel.GetRange(), 0.5f);
    EXPECT_EQ(channel.GetHighPassFilter(), 0.3f);
    ASSERT_EQ(channel.GetStepCount(), 3);
    EXPECT_EQ(channel.GetStepName(1), "Left");
    // The fake would answer 10, so 0 shows that the limit was never taken over for a stepped
    // channel.
    EXPECT_EQ(channel.GetUpper(), 0.0f);
    EXPECT_EQ(channel.GetSlot(), -1);

    const auto linear = MakeComObject<FakeDeviceChannel>();
    // The fake still offers three steps, but for type 1 the reader must finish with the limits and
    // keep no steps.
    linear->type = 1;
    const CChannelInfo limits(linear.Get(), 0);
    EXPECT_EQ(linear->calls.back(), "lower");
    EXPECT_EQ(limits.GetUpper(), 10.0f);
    EXPECT_EQ(limits.GetLower(), -10.0f);
    EXPECT_EQ(limits.GetStepCount(), 0);
}

TEST(ChannelInfo, FirstFailedDriverCallRaisesAndStopsReading)
{
    // The three names fail the very first call, the one that picks the branch, and one inside the
    // step loop; after "step1" fails, "step2" must not be requested.
    for (const char* failing : {"rate", "type", "step1"})
    {
        SCOPED_TRACE(failing);
        const auto channel = MakeComObject<FakeDeviceChannel>();
        channel->failing = failing;
        try
        {
            CChannelInfo info(channel.Get(), 0);
            // Reached only if the constructor returns normally, which would mean the failed call
            // was swallowed.
            ADD_FAILURE() << "no error raised";
        }
        catch (const ComError& error)
        {
            EXPECT_EQ(error.Error(), E_FAIL);
        }
        EXPECT_EQ(channel->calls.back(), failing);
    }
    EXPECT_THROW(CChannelInfo(nullptr, 0), ComError);
}
} // namespace
