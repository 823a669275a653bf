#include "app_metadata.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace orvane::app {

void RegisterAppMetadata() {
    QCoreApplication::setApplicationName(kAppId);
    QCoreApplication::setApplicationVersion(kVersion);
    QCoreApplication::setOrganizationDomain("pellicor.example");
    QGuiApplication::setApplicationDisplayName(kAppName);
    QGuiApplication::setDesktopFileName(kDesktopId);
}

}  // namespace orvane::app
