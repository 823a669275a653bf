#include "app_metadata.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace orvane::app {

void RegisterAppMetadata() {
    QCoreApplication::setApplicationName(kAppId);
    QCoreApplication::setApplicationVersion(kVersion);
    QCoreApplication::setOrganizationDomain("pellicor.example");
    // No display name is set: the toolkit would append it to every window title ("Orvane - Login
    // - Orvane"). Where a display name is asked for, the application name, "Orvane", stands in.
    QGuiApplication::setDesktopFileName(kDesktopId);
}

}  // namespace orvane::app
