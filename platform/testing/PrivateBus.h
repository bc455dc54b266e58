#pragma once
// A private D-Bus session bus for a test: nothing of the user's desktop is involved.

#include <QProcess>
#include <QString>

namespace testenv {

class PrivateBus {
public:
    // Starts dbus-daemon; address stays empty when it is not installed or does not start.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QString address;

private:
    QProcess m_process;
};

} // namespace testenv
