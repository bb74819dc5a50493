#pragma once

#include "platform/WindowMessages.h"
#include "recording/DataThread.h"

#include <memory>
#include <mutex>
#include <string>

class TCommand;

// What the data thread calls on its document (on the data thread): the recorded time range and the
// data-time threshold.
class IDataThreadDocument
{
public:
    // Sets the recorded time range to [start, start + length] when it is unset, else widens it to
    // include that interval. Seconds.
    virtual void ExtendDataTimeRange(double start, double length) = 0;
    virtual double GetDataTimeThreshold() const = 0;

protected:
    ~IDataThreadDocument() = default;
};

// What the application hands the document for a data connection.
struct SDataConnectionSettings
{
    HWND mainWindow;
    int mode = CDataThread::kModeLocal;
    std::string ambulatorySettings;
    bool serialLink = false;
    std::string driverProgId;
    std::string connectionText;
    bool connectToStudy = false;
    std::string studyFolder;    // with connectToStudy
    std::string configFilePath; // without it
};

// The document's side of its data thread: creates it on the first connection, hands requests to it,
// keeps the recorded time range the thread reports, and stops and deletes it when the document closes.
// The document embeds one of these.
class CDataThreadOwner : public IDataThreadDocument
{
public:
    explicit CDataThreadOwner(SDataThreadServices services = {});
    virtual ~CDataThreadOwner();
    CDataThreadOwner(const CDataThreadOwner&) = delete;
    CDataThreadOwner& operator=(const CDataThreadOwner&) = delete;

    // The first call creates and starts the thread; every call asks it to connect (to the study folder
    // when settings.connectToStudy, else with the configuration file). The outcome arrives as
    // DTN_CONNECTION.
    void StartDataConnection(const SDataConnectionSettings& settings);
    // Hands the request to the thread, which then owns it; without a thread it is deleted at once.
    void QueueCommand(std::unique_ptr<TCommand> command);
    // Stops the thread when it runs and deletes it.
    void OnCloseDocument();
    CDataThread* GetDataThread() const { return m_dataThread.get(); }

    void ExtendDataTimeRange(double start, double length) override;
    // False while the range is unset.
    bool GetDataTimeRange(double* start, double* end) const;
    void ResetDataTimeRange();
    double GetDataTimeThreshold() const override;
    // Raises the threshold to `seconds` when that is larger.
    void RaiseDataTimeThreshold(double seconds);

private:
    SDataThreadServices m_services;
    std::unique_ptr<CDataThread> m_dataThread;
    mutable std::mutex m_rangeLock;
    double m_rangeStart = -1.0;
    double m_rangeEnd = -1.0;
    double m_dataTimeThreshold = 0.0;
};
