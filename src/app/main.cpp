#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>

#include "app_metadata.h"
#include "application.h"
#include "command_line.h"

namespace {

// The packaged metadata is registered during program initialisation, before main runs.
const bool kMetadataRegistered = (orvane::app::RegisterAppMetadata(), true);

}  // namespace

int main(int argc, char** argv) {
    (void)kMetadataRegistered;
    const orvane::app::CommandLine command =
        orvane::app::ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    switch (command.action) {
        case orvane::app::CommandLine::Action::Help:
            std::fputs(orvane::app::UsageText().c_str(), stdout);
            return 0;
        case orvane::app::CommandLine::Action::Version:
            std::printf("Orvane %s\n", orvane::kVersion);
            return 0;
        case orvane::app::CommandLine::Action::Error:
            std::fprintf(stderr, "orvane: %s\n%s", command.error.c_str(), orvane::app::UsageText().c_str());
            return 2;
        case orvane::app::CommandLine::Action::Run:
            break;
    }

    QApplication app(argc, argv);
    orvane::app::AppOptions options;
    if (command.portalUrl) options.portalUrl = *command.portalUrl;
    orvane::app::Application orvane(app, std::move(options));
    orvane.start();
    return QApplication::exec();
}
