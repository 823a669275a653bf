/*
 * Installs a Qt message handler that turns each message into one line, made of its kind, its
 * category and its text, and hands it to the logger.
 */
#include "toolkit_messages.h"

#include <cstring>
#include <string>

#include <QString>
#include <QtGlobal>

#include "base/log.h"

namespace orvane::ui {
namespace {

const char* kindOf(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "debug";
        case QtInfoMsg:
            return "info";
        case QtWarningMsg:
            return "warning";
        case QtCriticalMsg:
            return "critical";
        case QtFatalMsg:
            return "fatal";
    }
    // Reached only by a value outside the kinds listed above.
    return "message";
}

void toLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::string line = std::string("Qt ") + kindOf(type);
    // Messages logged without a category of their own carry "default", which would only add noise.
    if (context.category != nullptr && std::strcmp(context.category, "default") != 0) {
        line += " (";
        line += context.category;
        line += ')';
    }
    line += ": ";
    line += message.toStdString();
    log::WriteLine(line);
}

}  // namespace

void RouteToolkitMessagesToLog() {
    qInstallMessageHandler(toLog);
}

}  // namespace orvane::ui
