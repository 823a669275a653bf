// orvane-portal: a small local portal for running and testing the client.
//
//   orvane-portal --db FILE init                  create the database with a demo site and user
//   orvane-portal --db FILE add-user --name N --email E [--site S] [--password P]
//   orvane-portal --db FILE raise --title T --message M [--severity S] [--site S] [--created-at "YYYY-MM-DD HH:MM:SS"]
//   orvane-portal --db FILE revoke --email E      revoke every session of a user
//   orvane-portal --db FILE list-alerts
//   orvane-portal --db FILE serve [--host H] [--port P] [--cert F --key F] [--page-size N] [--port-file F]
//                                 [--fault-rate R] [--fault-seed S] [--fault-delay-ms D]

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sodium.h>

#include "config.h"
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
        "commands: init | add-user --name N --email E [--site S] [--password P]\n"
        "          raise --title T --message M [--severity S] [--site S] [--created-at 'YYYY-MM-DD HH:MM:SS']\n"
        "          revoke --email E | list-alerts\n"
        "          serve [--host 127.0.0.1] [--port 0] [--cert F --key F] [--page-size 50] [--port-file F]\n"
        "                [--fault-rate 0.2] [--fault-seed 1] [--fault-delay-ms 300] [--allow-remote]\n",
        stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orvane-portal: %s\n", message.c_str());
    return 1;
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
        } else if (a == "--allow-remote") {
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
        const std::string password = opt("--password", generatedPassword());
        auto user = (*db)->AddUser("Demo User", kDemoEmail, password, kDemoSite);
        if (!user) return fail(user.error().message);
        std::printf("Demo site:     %s\nDemo email:    %s\nDemo password: %s\n", kDemoSite, kDemoEmail,
                    password.c_str());
        return 0;
    }
    if (command == "add-user") {
        if (opt("--name").empty() || opt("--email").empty()) return usage();
        const std::string password = opt("--password", generatedPassword());
        auto user = (*db)->AddUser(opt("--name"), opt("--email"), password, opt("--site", kDemoSite));
        if (!user) return fail(user.error().message);
        std::printf("User %lld: %s, password %s\n", static_cast<long long>(*user), opt("--email").c_str(),
                    password.c_str());
        return 0;
    }
    if (command == "raise") {
        if (opt("--title").empty()) return usage();
        auto id = (*db)->AddAlert(opt("--title"), opt("--message"), opt("--severity", "Alert"),
                                  opt("--site", kDemoSite), opt("--created-at"));
        if (!id) return fail(id.error().message);
        std::printf("Alert %lld raised\n", static_cast<long long>(*id));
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
        for (const auto& a : *alerts) {
            std::printf("%lld\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(a.id), a.createdAt.c_str(),
                        a.severity.c_str(), a.site.c_str(), a.title.c_str(), a.message.c_str());
        }
        return 0;
    }
    if (command == "serve") {
        ServerOptions options;
        options.host = opt("--host", "127.0.0.1");
        if (!orvane::IsLoopbackHost(options.host) && opt("--allow-remote").empty()) {
            return fail("refusing to listen on " + options.host + " without --allow-remote");
        }
        options.port = std::stoi(opt("--port", "0"));
        options.certFile = opt("--cert");
        options.keyFile = opt("--key");
        options.pageSize = std::stoi(opt("--page-size", "50"));
        options.faults.rate = std::stod(opt("--fault-rate", "0"));
        options.faults.seed = std::stoull(opt("--fault-seed", "1"));
        options.faults.delayMs = std::stoi(opt("--fault-delay-ms", "300"));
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
