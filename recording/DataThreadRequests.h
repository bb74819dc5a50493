#pragma once

#include "foundation/Thread.h"
#include "recording/ImpedanceData.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Requests of the data thread (CDataThread). The plain ones carry at most their integer parameter
// (TCommand::m_param); the classes below carry fields of their own and free them in their destructors,
// also when a full queue deletes them unexecuted.
constexpr int DTREQ_CONNECT = 1;
constexpr int DTREQ_QUIT = 3; // only wakes the thread
constexpr int DTREQ_LOAD_CONFIG = 4;
constexpr int DTREQ_CREATE_STUDY = 5;
constexpr int DTREQ_CLOSE_STUDY = 6; // parameter: also stop the device's ambulatory recording
constexpr int DTREQ_START_RECORDING = 8;
constexpr int DTREQ_PATIENT_CALIBRATION = 9; // parameter: on / off
constexpr int DTREQ_CAL_REQUEST = 12;
constexpr int DTREQ_SEND_TO_DEVICE = 14;
constexpr int DTREQ_SET_STUDY_TEXT = 17;
constexpr int DTREQ_CREATE_STUDY_FILES = 19;
constexpr int DTREQ_USER_INPUT_POINT = 20;
constexpr int DTREQ_SET_DEVICE_FLAG = 21; // parameter: the flag
constexpr int DTREQ_USER_EVENT = 22;      // parameter: the event's value
constexpr int DTREQ_INVOKE_PLUGIN = 23;   // parameter: plug-in index x 16 + flags
constexpr int DTREQ_CAL_EVENT = 25;
constexpr int DTREQ_PAUSE_WRITING = 26; // parameter: paused
// DTREQ_SAVE_IMPEDANCE = 27 with TSaveImpedanceCmd, recording/ImpedanceData.h.
constexpr int DTREQ_CAL_SIGNAL = 28; // parameter: on / off
constexpr int DTREQ_BILEVEL_ENTRY = 31;
constexpr int DTREQ_MONTAGE_CHANGE = 32;
constexpr int DTREQ_CUSTOM_SETTINGS = 34;
constexpr int DTREQ_CUSTOM_CONFIG = 35; // parameter: on / off
constexpr int DTREQ_IMPEDANCE_THRESHOLD = 37;
constexpr int DTREQ_SET_USER = 38;
constexpr int DTREQ_PREPARE_CONFIG = 39; // TPrepareConfigCmd
constexpr int DTREQ_SET_STUDY_MODE = 40; // TStudyModeCmd

// Kinds of TCalReqCommand.
constexpr int kCalRequestStop = 0;      // end the calibration poll
constexpr int kCalRequestCalibrate = 1; // calibrate the channel, then poll its value
constexpr int kCalRequestReadText = 2;  // post the channel's calibration text
constexpr int kCalRequestWriteText = 3; // write the request's text as the channel's calibration text

// A channel calibration request.
class TCalReqCommand final : public TCommand
{
public:
    TCalReqCommand(std::int32_t channel, int kind, std::string text = {})
        : TCommand(DTREQ_CAL_REQUEST), m_channel(channel), m_kind(kind), m_text(std::move(text))
    {
    }
    std::int32_t m_channel;
    int m_kind;
    std::string m_text;
};

// A text for the driver's SendText.
class TSendTextCmd final : public TCommand
{
public:
    explicit TSendTextCmd(std::string text) : TCommand(DTREQ_SEND_TO_DEVICE), m_text(std::move(text)) {}
    std::string m_text;
};

// A value the user entered for a user-input channel.
class TUsrInputPoint final : public TCommand
{
public:
    TUsrInputPoint(std::int32_t channel, double value)
        : TCommand(DTREQ_USER_INPUT_POINT), m_channel(channel), m_value(value)
    {
    }
    std::int32_t m_channel;
    double m_value;
};

// A user event for the study; its value travels in m_param.
class TUsrEventCmd final : public TCommand
{
public:
    TUsrEventCmd(std::int32_t kind, double time, std::string text, std::int32_t value)
        : TCommand(DTREQ_USER_EVENT), m_kind(kind), m_time(time), m_text(std::move(text))
    {
        m_param = value;
    }
    std::int32_t m_kind;
    double m_time;
    std::string m_text;
};

// A calibration event for the study.
class TCalEventCmd final : public TCommand
{
public:
    TCalEventCmd(double time, std::string text)
        : TCommand(DTREQ_CAL_EVENT), m_time(time), m_text(std::move(text))
    {
    }
    double m_time;
    std::string m_text;
};

// One entry of a bi-level titration for the study, with its values in the order of the constructor.
class TBilevelEntry final : public TCommand
{
public:
    TBilevelEntry(std::int32_t first, std::int32_t second, double real, std::int32_t third,
                  std::int32_t fourth, std::int32_t fifth, std::int32_t sixth, std::int32_t seventh,
                  std::string text)
        : TCommand(DTREQ_BILEVEL_ENTRY), m_integers{first, second, third, fourth, fifth, sixth, seventh},
          m_real(real), m_text(std::move(text))
    {
    }
    std::array<std::int32_t, 7> m_integers;
    double m_real;
    std::string m_text;
};

// Whether the window takes a configuration file the data thread reads while the window checks it: given
// once by the window, awaited by the data thread.
class CConfigVerdict
{
public:
    void Give(bool accepted)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_accepted)
                return;
            m_accepted = accepted;
        }
        m_given.notify_all();
    }
    bool Await()
    {
        std::unique_lock lock(m_mutex);
        m_given.wait(lock, [this] { return m_accepted.has_value(); });
        return *m_accepted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::optional<bool> m_accepted;
};

// A configuration file to read now and to take as DTREQ_LOAD_CONFIG takes one once the verdict accepts it
// (CDataThread::PrepareConfiguration).
class TPrepareConfigCmd final : public TCommand
{
public:
    TPrepareConfigCmd(std::string path, std::shared_ptr<const std::string> text,
                      std::shared_ptr<CConfigVerdict> verdict)
        : TCommand(DTREQ_PREPARE_CONFIG), m_path(std::move(path)), m_text(std::move(text)),
          m_verdict(std::move(verdict))
    {
    }
    std::string m_path;
    std::shared_ptr<const std::string> m_text; // the file's bytes as the window read them; null: read it
    std::shared_ptr<CConfigVerdict> m_verdict;
};

// A montage change for the study: the montage's text and its name.
class TMontageChangeCmd final : public TCommand
{
public:
    TMontageChangeCmd(std::string montage, std::string name)
        : TCommand(DTREQ_MONTAGE_CHANGE), m_montage(std::move(montage)), m_name(std::move(name))
    {
    }
    std::string m_montage;
    std::string m_name;
};

// The impedance threshold for the device, in kOhm.
class TImpThresholdCmd final : public TCommand
{
public:
    explicit TImpThresholdCmd(float thresholdKOhm)
        : TCommand(DTREQ_IMPEDANCE_THRESHOLD), m_threshold(thresholdKOhm)
    {
    }
    float m_threshold;
};

// The recording mode of the next study (CDataThread::kModeLocal ...) and its ambulatory settings.
class TStudyModeCmd final : public TCommand
{
public:
    TStudyModeCmd(int mode, std::string ambulatorySettings)
        : TCommand(DTREQ_SET_STUDY_MODE), m_mode(mode), m_ambulatorySettings(std::move(ambulatorySettings))
    {
    }
    int m_mode;
    std::string m_ambulatorySettings;
};

// The name of the user for the study.
class TSetUserCmd final : public TCommand
{
public:
    explicit TSetUserCmd(std::string name) : TCommand(DTREQ_SET_USER), m_name(std::move(name)) {}
    std::string m_name;
};
