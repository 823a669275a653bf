#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "app_metadata.h"
#include "application.h"
#include "base/log.h"
#include "command_line.h"
#include "single_instance.h"

namespace {

using orvane::app::CommandLine;

// The packaged metadata is registered during program initialisation, before main runs.
const bool kMetadataRegistered = (orvane::app::RegisterAppMetadata(), true);

// The exit status when the command line ends the run here (help, version, a mistake).
std::optional<int> endsHere(const CommandLine& command) {
    switch (command.action) {
        case CommandLine::Action::Help:
            std::fputs(orvane::app::UsageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("Orvane %s\n", orvane::kVersion);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "orvane: %s\n%s", command.error.c_str(), orvane::app::UsageText().c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    (void)kMetadataRegistered;
    // A first reading before the toolkit, which needs a display, starts: --help, --version and
    // plain mistakes end the run here.
    const std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
    if (auto status = endsHere(orvane::app::ParseCommandLine(orvane::app::WithoutToolkitOptions(given)))) {
        return *status;
    }

    QApplication app(argc, argv);
    // The toolkit took its own options (-style, -platform, -session, ...); the rest must be ours.
    std::vector<std::string> rest;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) rest.push_back(arg.toStdString());
    const CommandLine command = orvane::app::ParseCommandLine(rest);
    if (auto status = endsHere(command)) return *status;

    auto instance = orvane::app::MakeSingleInstance();
    if (instance->claim() == orvane::app::SingleInstance::Claim::Running) {
        orvane::log::Print(command.portalUrl
                               ? "Orvane is already running; showing its window (--portal-url is not applied: the "
                                 "running client keeps its portal)"
                               : "Orvane is already running; showing its window");
        if (!instance->activateRunning(std::chrono::seconds(1))) {
            orvane::log::Print("The running Orvane did not answer");
        }
        return 0;
    }

    orvane::app::AppOptions options;
    if (command.portalUrl) options.portalUrl = *command.portalUrl;
    options.background = command.background;
    orvane::app::Application orvane(app, std::move(options));
    QObject::connect(instance.get(), &orvane::app::SingleInstance::activationRequested, &orvane,
                     &orvane::app::Application::activate);
    orvane.start();
    return QApplication::exec();
}
