#pragma once

#include "platform/RuntimeFolder.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class QLocalSocket;
class QWidget;

// Lets a first instance publish its main window and a later instance find it and bring it to the front,
// over a local socket named "CInstanceChecker_MMF_" + application name + instance name (and the data
// home, so that two data homes never meet) in the user's private runtime folder: other users can neither
// reach it nor take its name, and a connection of another user is refused. The first instance's server is
// held once per process. Nothing in the program starts the guard: a second instance is never prevented
// from running.
class CInstanceChecker
{
public:
    explicit CInstanceChecker(QString instanceName = {});
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // True when a first instance listens under the name; the connection is kept for ActivatePreviousInstance.
    bool PreviousInstanceRunning();
    // True when this is the first instance: it then listens under the name and publishes `window` (the
    // application's active main window when null). False when another instance was first.
    bool TrackFirstInstanceRunning(QWidget* window = nullptr);
    // Asks the first instance to restore and raise its window; its window handle, 0 without a connection
    // or when the first instance does not answer.
    std::uint32_t ActivatePreviousInstance();

    // The socket's path; empty when the user has no private runtime folder (then there is no guard).
    QString ServerName() const;
    // How many connections the first instance holds at a time and how long an idle one stays; taken when
    // this checker becomes the first instance.
    void SetClientLimits(int maxClients, std::chrono::milliseconds idle);

    // Start-up clears and exit closes the process's server.
    static void ResetFirstInstance();

private:
    SocketPath ServerPath() const;

    QString m_instanceName;
    int m_maxClients = 8;
    std::chrono::milliseconds m_idle = std::chrono::seconds(10);
    std::unique_ptr<QLocalSocket> m_previous;
    // Guards the published window within the process.
    static std::mutex s_lock;
};
