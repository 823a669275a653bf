// orvane-portal: a small local portal for running and testing the client.
//
//   orvane-portal --db FILE init [--password-stdin | --password-file F]
//                                                 create the database with a demo site and user
//   orvane-portal --db FILE add-user --name N --email E [--site S] [--password-stdin | --password-file F]
//   orvane-portal --db FILE raise --title T --message M [--severity S] [--site S]
//                                 [--created-at "YYYY-MM-DD HH:MM:SS"] [--count N]
//   orvane-portal --db FILE revoke --email E      revoke every session of a user
//   orvane-portal --db FILE list-alerts
//   orvane-portal --db FILE serve [--host H] [--port P] [--cert F --key F] [--page-size N] [--port-file F]
//                                 [--allow-remote] [--server-name NAME[,NAME...]] [--access-log F]
//                                 [--keep-alive SECONDS] [--keep-alive-requests N]
//                                 [--fault-rate R] [--fault-seed S] [--fault-delay-ms D]
//
// Passwords never come from the command line, where every user of the machine can read them:
// they are read from standard input or a file, or made up and printed.

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sodium.h>

#include "base/display_text.h"
#include "net/url.h"
#include "portal_db.h"
#include "portal_server.h"

using namespace orvane::portal;

namespace {

constexpr const char* kDemoSite = "Demo School";
constexpr const char* kDemoEmail = "demo@orvane.example";

PortalServer* g_server = nullptr;

void onSignal(int) {
    if (g_server != nullptr) g_server->Stop();
}

std::string generatedPassword() {
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    char out[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

int usage() {
    std::fputs(
        "usage: orvane-portal --db FILE COMMAND [options]\n"
        "commands: init [--password-stdin | --password-file F]\n"
        "          add-user --name N --email E [--site S] [--password-stdin | --password-file F]\n"
        "          raise --title T --message M [--severity S] [--site S] [--created-at 'YYYY-MM-DD HH:MM:SS']\n"
        "                [--count N]   N alerts at once, numbered after the title\n"
        "          revoke --email E | list-alerts\n"
        "          serve [--host 127.0.0.1] [--port 0] [--cert F --key F] [--page-size 50] [--port-file F]\n"
        "                [--allow-remote] [--server-name NAME[,NAME...]] [--access-log F]\n"
        "                [--keep-alive SECONDS] [--keep-alive-requests N]\n"
        "                [--fault-rate 0.2] [--fault-seed 1] [--fault-delay-ms 300]\n"
        "without --password-stdin or --password-file a password is made up and printed\n",
        stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orvane-portal: %s\n", message.c_str());
    return 1;
}

// A number of the option's range, all of the text; nothing for anything else.
template <typename T>
std::optional<T> number(const std::string& text, T least, T most) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < least || value > most) return std::nullopt;
    return value;
}

// The first line of a stream, without its line end.
std::optional<std::string> firstLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

struct Password {
    std::string text;
    bool madeUp = false;
};

// From standard input, from a file, or made up.
std::optional<Password> readPassword(const std::map<std::string, std::string>& opts, std::string& problem) {
    const bool fromStdin = opts.contains("--password-stdin");
    const auto file = opts.find("--password-file");
    if (fromStdin && file != opts.end()) {
        problem = "give either --password-stdin or --password-file, not both";
        return std::nullopt;
    }
    std::optional<std::string> line;
    if (fromStdin) {
        line = firstLine(std::cin);
        if (!line) problem = "no password on standard input";
    } else if (file != opts.end()) {
        std::ifstream in(file->second);
        if (in) line = firstLine(in);
        if (!line) problem = "cannot read a password from " + file->second;
    } else {
        return Password{generatedPassword(), true};
    }
    if (!line) return std::nullopt;
    if (line->empty()) {
        problem = "the password is empty";
        return std::nullopt;
    }
    return Password{*line, false};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string dbPath;
    std::string command;
    std::map<std::string, std::string> opts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--db" && i + 1 < args.size()) {
            dbPath = args[++i];
        } else if (a == "--password") {
            return fail(
                "--password is not taken on the command line, where other users can read it; "
                "use --password-stdin or --password-file F");
        } else if (a == "--allow-remote" || a == "--password-stdin") {
            opts[a] = "1";
        } else if (a.starts_with("--") && i + 1 < args.size()) {
            opts[a] = args[++i];
        } else if (command.empty() && !a.starts_with("--")) {
            command = a;
        } else {
            return usage();
        }
    }
    if (dbPath.empty() || command.empty()) return usage();
    const auto opt = [&](const std::string& name, const std::string& fallback = "") {
        const auto it = opts.find(name);
        return it == opts.end() ? fallback : it->second;
    };

    auto db = PortalDb::Open(dbPath);
    if (!db) return fail(db.error().message);

    if (command == "init") {
        std::string problem;
        const auto password = readPassword(opts, problem);
        if (!password) return fail(problem);
        auto user = (*db)->AddUser("Demo User", kDemoEmail, password->text, kDemoSite);
        if (!user) return fail(user.error().message);
        std::printf("Demo site:     %s\nDemo email:    %s\nDemo password: %s\n", kDemoSite, kDemoEmail,
                    password->text.c_str());
        return 0;
    }
    if (command == "add-user") {
        if (opt("--name").empty() || opt("--email").empty()) return usage();
        std::string problem;
        const auto password = readPassword(opts, problem);
        if (!password) return fail(problem);
        // A user's name and site reach the text of the lockdowns the user raises: nothing hidden in
        // them may reorder that text or add lines to it.
        auto user = (*db)->AddUser(orvane::DisplayText(opt("--name")), opt("--email"), password->text,
                                   orvane::DisplayText(opt("--site", kDemoSite)));
        if (!user) return fail(user.error().message);
        if (password->madeUp) {
            std::printf("User %lld: %s, password %s\n", static_cast<long long>(*user), opt("--email").c_str(),
                        password->text.c_str());
        } else {
            std::printf("User %lld: %s\n", static_cast<long long>(*user), opt("--email").c_str());
        }
        return 0;
    }
    if (command == "raise") {
        if (opt("--title").empty()) return usage();
        // The site is named as add-user stored it.
        const auto count = number<int>(opt("--count", "1"), 1, 100000);
        if (!count) return fail("--count must be a number from 1 to 100000");
        auto id = (*db)->AddAlerts(*count, opt("--title"), opt("--message"), opt("--severity", "Alert"),
                                   orvane::DisplayText(opt("--site", kDemoSite)), opt("--created-at"));
        if (!id) return fail(id.error().message);
        if (*count == 1) {
            std::printf("Alert %lld raised\n", static_cast<long long>(*id));
        } else {
            std::printf("Alerts %lld to %lld raised\n", static_cast<long long>(*id),
                        static_cast<long long>(*id + *count - 1));
        }
        return 0;
    }
    if (command == "revoke") {
        if (opt("--email").empty()) return usage();
        auto n = (*db)->RevokeSessions(opt("--email"));
        if (!n) return fail(n.error().message);
        std::printf("%d session(s) revoked\n", *n);
        return 0;
    }
    if (command == "list-alerts") {
        auto alerts = (*db)->AllAlerts();
        if (!alerts) return fail(alerts.error().message);
        // Every field is escaped: a title cannot add a column or a row, or send the terminal a command.
        for (const auto& a : *alerts) std::printf("%s\n", AlertRow(a).c_str());
        return 0;
    }
    if (command == "serve") {
        ServerOptions options;
        options.host = opt("--host", "127.0.0.1");
        if (!orvane::IsLoopbackHost(options.host) && opt("--allow-remote").empty()) {
            return fail("refusing to listen on " + options.host + " without --allow-remote");
        }
        const auto port = number<int>(opt("--port", "0"), 0, 65535);
        const auto pageSize = number<int>(opt("--page-size", "50"), 1, 100000);
        const auto faultRate = number<double>(opt("--fault-rate", "0"), 0.0, 1.0);
        const auto faultSeed =
            number<std::uint64_t>(opt("--fault-seed", "1"), 0, std::numeric_limits<std::uint64_t>::max());
        const auto faultDelay = number<int>(opt("--fault-delay-ms", "300"), 0, 600'000);
        if (!port) return fail("--port must be a number from 0 to 65535");
        if (!pageSize) return fail("--page-size must be a number from 1 to 100000");
        if (!faultRate) return fail("--fault-rate must be a number from 0 to 1");
        if (!faultSeed) return fail("--fault-seed must be a whole number");
        if (!faultDelay) return fail("--fault-delay-ms must be a number from 0 to 600000");
        const auto keepAlive = number<int>(opt("--keep-alive", "5"), 1, 3600);
        const auto keepAliveRequests = number<int>(opt("--keep-alive-requests", "20"), 1, 1'000'000);
        if (!keepAlive) return fail("--keep-alive must be a number of seconds from 1 to 3600");
        if (!keepAliveRequests) return fail("--keep-alive-requests must be a number from 1 to 1000000");
        options.connections.keepAliveTimeout = std::chrono::seconds(*keepAlive);
        options.connections.keepAliveMaxCount = *keepAliveRequests;
        options.port = *port;
        options.pageSize = *pageSize;
        options.faults = {*faultRate, *faultSeed, *faultDelay};
        options.accessLog = opt("--access-log");
        options.certFile = opt("--cert");
        options.keyFile = opt("--key");
        for (std::string names = opt("--server-name"); !names.empty();) {
            const auto comma = names.find(',');
            if (comma != 0) options.hostNames.push_back(names.substr(0, comma));
            names = comma == std::string::npos ? "" : names.substr(comma + 1);
        }
        PortalServer server(**db, options);
        g_server = &server;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // Announce the address once listening; Run binds first.
        std::thread announce([&] {
            for (int i = 0; i < 2000 && server.port() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::printf("Portal listening on %s\n", server.url().c_str());
            std::fflush(stdout);
            if (!opt("--port-file").empty()) std::ofstream(opt("--port-file")) << server.port() << "\n";
        });
        auto ran = server.Run();
        announce.join();
        g_server = nullptr;
        if (!ran) return fail(ran.error().message);
        return 0;
    }
    return usage();
}
