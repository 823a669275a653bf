// One client per desktop user on Windows: a mutex in the user's session namespace decides, and
// a local server of the user's own carries the request to show the window. Windows releases both
// when the process ends, crashed or not.

#include <windows.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "app_metadata.h"
#include "single_instance.h"

namespace orvane::app {
namespace {

QString serverName() {
    wchar_t user[256] = {};
    DWORD size = 256;
    GetUserNameW(user, &size);
    return QString(kDesktopId) + "." + QString::fromWCharArray(user);
}

class WindowsSingleInstance final : public SingleInstance {
public:
    explicit WindowsSingleInstance(QObject* parent) : SingleInstance(parent) {}

    ~WindowsSingleInstance() override {
        if (m_mutex != nullptr) CloseHandle(m_mutex);
    }

    Claim claim() override {
        const std::wstring name = L"Local\\" + serverName().toStdWString();
        m_mutex = CreateMutexW(nullptr, TRUE, name.c_str());
        if (m_mutex == nullptr) return Claim::Unavailable;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(m_mutex);
            m_mutex = nullptr;
            return Claim::Running;
        }
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(serverName());
        m_server->listen(serverName());
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = m_server->nextPendingConnection()) {
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    if (peer->readAll().startsWith("activate")) emit activationRequested();
                    peer->disconnectFromServer();
                });
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        return Claim::Claimed;
    }

    bool activateRunning(std::chrono::milliseconds limit) override {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (!socket.waitForConnected(static_cast<int>(limit.count()))) return false;
        socket.write("activate\n");
        return socket.waitForBytesWritten(static_cast<int>(limit.count()));
    }

private:
    HANDLE m_mutex = nullptr;
    QLocalServer* m_server = nullptr;
};

}  // namespace

std::unique_ptr<SingleInstance> MakeSingleInstance(QObject* parent) {
    return std::make_unique<WindowsSingleInstance>(parent);
}

}  // namespace orvane::app
