#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLocale>

#include "app_metadata.h"
#include "application.h"
#include "base/log.h"
#include "command_line.h"
#include "platform/autostart.h"
#include "platform/platform.h"
#include "platform/policy.h"
#include "portal/config.h"
#include "single_instance.h"
#include "theme_fonts.h"
#include "toolkit_messages.h"
#include "translation.h"
#include "user_message.h"

namespace {

using orvane::app::CommandLine;
using orvane::app::MessageKind;
using orvane::app::ShowUserMessage;

// The packaged metadata is registered during program initialisation, before main runs.
const bool kMetadataRegistered = (orvane::app::RegisterAppMetadata(), true);

// The exit status when the command line ends the run here (help, version, a mistake).
std::optional<int> endsHere(const CommandLine& command) {
    switch (command.action) {
        case CommandLine::Action::Help:
            ShowUserMessage(MessageKind::Information, orvane::app::UsageText());
            return 0;
        case CommandLine::Action::Version:
            ShowUserMessage(MessageKind::Information, std::string("Orvane ") + orvane::kVersion + "\n");
            return 0;
        case CommandLine::Action::Error:
            ShowUserMessage(MessageKind::Mistake, "orvane: " + command.error + "\n" + orvane::app::UsageText());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return std::nullopt;
}

// The run's language, installed in the application: the command line's, else the administrator's,
// else the desktop's (as for the portal, the command line wins for a test run).
orvane::ui::LanguageChoice useLanguage(QCoreApplication& app, const CommandLine& command,
                                       const orvane::platform::Policy& policy) {
    const auto given = [](const std::optional<std::string>& code) -> std::optional<QString> {
        if (!code) return std::nullopt;
        return QString::fromStdString(*code);
    };
    orvane::ui::LanguageChoice choice =
        orvane::ui::ChooseLanguage(given(command.language), given(policy.language), QLocale::system().uiLanguages());
    orvane::ui::InstallTranslations(app, choice.language);
    return choice;
}

// Where nobody keeps standard error (started from the desktop's menu or at sign-in, and always on
// Windows), the same lines also go to a file in the user's data folder, for support.
void startLogFile() {
    if (orvane::platform::StandardErrorIsKept()) return;
    const auto folder = orvane::platform::UserLogFolder();
    if (folder.empty()) return;
    if (auto started = orvane::log::StartFile(folder / "orvane.log"); !started) {
        orvane::log::Print("No log file:", started.error());
    }
}

}  // namespace

int main(int argc, char** argv) {
    (void)kMetadataRegistered;
    // A first reading before the toolkit, which needs a display, starts: --help, --version and
    // plain mistakes end the run here.
    const std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
    const CommandLine first = orvane::app::ParseCommandLine(orvane::app::WithoutToolkitOptions(given));
    if (first.action != CommandLine::Action::Run) {
        // Said in the run's language: an application without a display is enough to look words up.
        QCoreApplication words(argc, argv);
        useLanguage(words, first, orvane::platform::ReadPolicy());
        // Read again, so that a mistake is told in that language too.
        return endsHere(orvane::app::ParseCommandLine(orvane::app::WithoutToolkitOptions(given))).value_or(0);
    }
    startLogFile();
    orvane::ui::RouteToolkitMessagesToLog();

    QApplication app(argc, argv);
    // Wayland or X11 (xcb), or Windows: what decides which window behaviours the desktop gives.
    orvane::log::Print("Display platform:", QGuiApplication::platformName().toStdString());
    orvane::ui::LoadBundledFonts();
    // The toolkit took its own options (-style, -platform, -session, ...); the rest must be ours.
    std::vector<std::string> rest;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) rest.push_back(arg.toStdString());
    const CommandLine command = orvane::app::ParseCommandLine(rest);
    // The administrator's settings for this computer; the command line still wins for a test run.
    const orvane::platform::Policy policy = orvane::platform::ReadPolicy();
    const orvane::ui::LanguageChoice language = useLanguage(app, command, policy);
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

    for (const auto& problem : policy.problems) orvane::log::Print("Policy:", problem);
    for (const QString& problem : language.problems) orvane::log::Print("Language:", problem.toStdString());
    orvane::log::Printf("Language %s, from %s", language.language.toStdString(), language.source.toStdString());
    const orvane::PortalChoice portal = orvane::ChoosePortalURL(command.portalUrl, policy.portalUrl);
    if (!portal.problem.empty()) orvane::log::Print("Policy:", portal.problem);
    orvane::log::Printf("Portal %s, from %s", portal.url, portal.source);

    orvane::app::AppOptions options;
    options.portalUrl = portal.url;
    // An earlier version's saved token names no portal; it was made with the one that version chose
    // without a command line, so it goes there only.
    options.unboundTokenPortals = {std::string(orvane::DefaultPortalURL()),
                                   orvane::ChoosePortalURL(std::nullopt, policy.portalUrl).url};
    options.background = command.background;
    std::unique_ptr<orvane::PolicyAutostart> keptOn;
    if (policy.autostart) {
        keptOn = std::make_unique<orvane::PolicyAutostart>(
            orvane::MakePlatformAutostart(QCoreApplication::applicationFilePath().toStdString()));
        if (auto kept = keptOn->KeepOn(); !kept) {
            orvane::log::Print("The start at sign-in set by the administrator could not be turned on:", kept.error());
        }
        options.autostart = keptOn.get();
    }
    orvane::app::Application orvane(app, std::move(options));
    QObject::connect(instance.get(), &orvane::app::SingleInstance::activationRequested, &orvane,
                     &orvane::app::Application::activate);
    orvane.start();
    return QApplication::exec();
}
