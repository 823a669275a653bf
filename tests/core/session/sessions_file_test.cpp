/*
 * Checks how a session is saved, loaded and cleared in a real file with the platform's own sealer,
 * and then how it is turned into text and back. SaveSession seals the token and writes
 * session.json, and LoadSession reads and unseals it. Between the two, tests inspect the raw bytes
 * or write a file by hand, with EncodeSession and DecodeSession as the plain text layer that does
 * no sealing. Each test has its own folder, named by the configuration variable, so no file passes
 * from one test to another. The tables need neither a folder nor a sealer.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "session/sessions.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

// Written without a trailing slash; the binding test adds slashes to show that they make no
// difference.
const std::string kPortal = "https://portal.example.org";

using test::ReadFile;

// Puts a file in place without the store. An output stream does not create folders, so the parent
// is made first, and binary mode keeps line ends as given for byte comparisons.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// Each test gets its own configuration directory and the platform's real sealer: on Linux the
// Secret Service of the private D-Bus session the test runs in, on Windows the data protection API.
class SessionFile : public ::testing::Test {
protected:
    fs::path folder() const { return m_dir.path() / "Orvane"; }
    fs::path file() const { return folder() / "session.json"; }

    test::TempDir m_dir;
    test::ScopedEnv m_configHome{kConfigVariable, m_dir.path().string().c_str()};
    // Declared before the store, which works through a reference to it, so that it is built first
    // and destroyed last.
    std::unique_ptr<TokenSealer> m_sealer = MakePlatformSealer();
    SessionStore m_store{*m_sealer};
};

TEST_F(SessionFile, RoundTrip_TokenSealedAtRest) {
    const std::string token = "tok-4f1d9a7c-secret";
    ASSERT_TRUE(m_store.SaveSession(kPortal, token, 9007199254740993LL, "Ann & <Bob>", 77, "ann@example.org"));
    const std::string bytes = ReadFile(file());
    EXPECT_EQ(bytes.find(token), std::string::npos) << bytes;
    // The start and the end are compared apart because the sealed token between them is different
    // at every save.
    EXPECT_TRUE(bytes.starts_with("{\"token\":\"")) << bytes;
    EXPECT_TRUE(bytes.ends_with(R"(","user_id":9007199254740993,"user_name":"Ann \u0026 \u003cBob\u003e",)"
                                R"("device_id":77,"email":"ann@example.org"})"))
        << bytes;

    auto loaded = m_store.LoadSession(kPortal);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->Token, token);
    EXPECT_EQ(loaded->UserID, 9007199254740993LL);
    EXPECT_EQ(loaded->UserName, "Ann & <Bob>");
    EXPECT_EQ(loaded->DeviceID, 77);
    EXPECT_EQ(loaded->Email, "ann@example.org");
}

TEST_F(SessionFile, SealedTokenDiffersEachSave_ModesAreOwnerOnly) {
    ASSERT_TRUE(m_store.SaveSession(kPortal, "t", 1, "a", 2, "e"));
    const std::string first = ReadFile(file());
    ASSERT_TRUE(m_store.SaveSession(kPortal, "t", 1, "a", 2, "e"));
    EXPECT_NE(first, ReadFile(file()));  // a fresh nonce every time
#ifndef _WIN32
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The mask keeps the nine permission bits only, so a set-group-id bit inherited from the
    // parent folder does not fail the comparison.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
#endif
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);  // no temp files left
}

// The token has no "sealed:v1:" mark and is not something the sealer can open, so it is taken as
// it stands.
TEST_F(SessionFile, PlainTokenFileIsAccepted) {
    writeFile(file(), R"({"token":"plain-token","user_id":1,"user_name":"A","device_id":2,"email":"a@b"})");
    auto loaded = m_store.LoadSession(kPortal);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->Token, "plain-token");
}

// Loading skips keys it does not know, and saving writes only the five fields of a session, so a
// round trip loses the rest.
TEST_F(SessionFile, AdditionalKeysAreDroppedByTheNextSave) {
    writeFile(file(), R"({"token":"x","extra":"keep?","user_id":5})");
    auto loaded = m_store.LoadSession(kPortal);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->UserID, 5);
    ASSERT_TRUE(
        m_store.SaveSession(kPortal, loaded->Token, loaded->UserID, loaded->UserName, loaded->DeviceID, loaded->Email));
    EXPECT_EQ(ReadFile(file()).find("extra"), std::string::npos);
}

TEST_F(SessionFile, EveryOperationCreatesTheFolder) {
    const std::vector<std::function<void()>> operations = {
        [&] { (void)m_store.sessionFile(); }, [&] { (void)m_store.LoadSession(kPortal); },
        [&] { m_store.ClearSession(); }, [&] { (void)m_store.SaveSession(kPortal, "t", 1, "n", 2, "e"); }};
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // Removing the folder before every operation makes each one prove on its own that it
        // creates the folder, even those that only read or clear.
        fs::remove_all(folder());
        operations[i]();
        EXPECT_TRUE(fs::is_directory(folder())) << "operation " << i;
    }
    EXPECT_EQ(m_store.sessionFile(), file().string());
}

TEST_F(SessionFile, ClearSession_RemovesTheFileAndIgnoresAMissingOne) {
    ASSERT_TRUE(m_store.SaveSession(kPortal, "t", 1, "n", 2, "e"));
    m_store.ClearSession();
    EXPECT_FALSE(fs::exists(file()));
    // The file is already gone here; a second clear must neither fail nor take the folder with it.
    m_store.ClearSession();
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_FALSE(m_store.LoadSession(kPortal));
}

// The save is made to fail while writing or replacing the file, after a good one exists. The old
// bytes must survive, and a count of one entry in the folder shows that no partial file is left
// beside it.
TEST_F(SessionFile, FailedSaveLeavesThePreviousFileWhole) {
    ASSERT_TRUE(m_store.SaveSession(kPortal, "old-token", 1, "Old", 2, "old@example.org"));
    const std::string before = ReadFile(file());

#ifdef _WIN32
    // The file held open without sharing, as a virus scanner may hold it, cannot be replaced.
    HANDLE held = CreateFileW(file().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto result = m_store.SaveSession(kPortal, "new-token", 3, std::string(200, 'N'), 4, "new@example.org");
    // Closed before the checks, because a handle that shares nothing would also keep ReadFile from
    // opening the file.
    CloseHandle(held);
#else
    // A file size limit makes the write fail even for root.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Sixteen bytes is less than any session takes as text. Only the soft limit is lowered, so the
    // process may raise it again without privileges.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    auto result = m_store.SaveSession(kPortal, "new-token", 3, std::string(200, 'N'), 4, "new@example.org");
    // Restored before any assertion, since the limit applies to every file the process writes,
    // including a test report.
    setrlimit(RLIMIT_FSIZE, &saved);
#endif

    ASSERT_FALSE(result);
    EXPECT_EQ(ReadFile(file()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
    auto loaded = m_store.LoadSession(kPortal);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Token, "old-token");
}

#ifndef _WIN32
// The process's current folder while this lives.
class ScopedCurrentFolder {
public:
    // The old folder is remembered in the initializer, before the body changes it. Copies are
    // deleted because each would switch the folder back a second time.
    explicit ScopedCurrentFolder(const fs::path& folder) : m_saved(fs::current_path()) { fs::current_path(folder); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder() { fs::current_path(m_saved); }

private:
    fs::path m_saved;
};

// Without a settings folder (HOME unset, empty or relative, and no XDG_CONFIG_HOME) nothing goes
// into the folder the client was started in: saving fails and says why, there is nothing to load
// or clear. (On Windows the roaming folder that Windows knows stands in for APPDATA: see
// platform_windows_test.)
TEST_F(SessionFile, NoSettingsFolderIsAnErrorNeverTheCurrentFolder) {
    test::TempDir current;
    {
        // The inner block ends before the emptiness check, so the process has left the temporary
        // folder by the time it is examined and removed.
        ScopedCurrentFolder here(current.path());
        // The cast gives the list one element type; a bare nullptr next to string literals would
        // not compile here.
        for (const char* home : {static_cast<const char*>(nullptr), "", "ann", "./ann"}) {
            SCOPED_TRACE(home != nullptr ? home : "(unset)");
            // A null value unsets the variable and so overrides the fixture's setting for one
            // round; it is back after the loop, which the last save relies on.
            test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
            test::ScopedEnv homeVariable("HOME", home);
            auto saved = m_store.SaveSession(kPortal, "t", 1, "n", 2, "e");
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().kind, ErrorKind::Storage);
            EXPECT_EQ(saved.error().message,
                      "the session is not saved: no folder for the session file: neither XDG_CONFIG_HOME nor HOME is "
                      "set to an absolute path");
            auto loaded = m_store.LoadSession(kPortal);
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().kind, ErrorKind::Storage);
            m_store.ClearSession();
            EXPECT_EQ(m_store.sessionFile(), "");
        }
    }
    // The relative values "ann" and "./ann" are the ones that would have left a folder here had
    // they been followed.
    EXPECT_TRUE(fs::is_empty(current.path()));
    // The settings folder back, the session is saved there.
    ASSERT_TRUE(m_store.SaveSession(kPortal, "t", 1, "n", 2, "e"));
    EXPECT_TRUE(fs::exists(file()));
}
#endif

// A file without fields loads as a session with an empty token and zero ids, not as an error, so a
// caller has to check the token too.
TEST_F(SessionFile, FileHoldingOnlyNullOrEmptyObjectLoadsEmpty) {
    for (const char* text : {"{}", "null", " \n{ }\n"}) {
        writeFile(file(), text);
        auto loaded = m_store.LoadSession(kPortal);
        ASSERT_TRUE(loaded) << text << ": " << loaded.error().message;
        EXPECT_EQ(loaded->Token, "");
        EXPECT_EQ(loaded->UserID, 0);
        EXPECT_EQ(loaded->UserName, "");
    }
}

// ---------------------------------------------------------------- encoding, byte for byte

struct EncodeCase {
    const char* name;
    std::string value;
    // The expected text between the quotes, already escaped.
    std::string written;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

// Only the token varies; the other fields are fixed, so the comparison also pins the order of the
// keys and the form of a negative id.
TEST_P(EncodeTable, StringEscapes) {
    Session s{GetParam().value, -1, "", 0, ""};
    EXPECT_EQ(EncodeSession(s),
              "{\"token\":\"" + GetParam().written + R"(","user_id":-1,"user_name":"","device_id":0,"email":""})");
}

INSTANTIATE_TEST_SUITE_P(
    Session, EncodeTable,
    ::testing::Values(EncodeCase{"plain", "abc", "abc"}, EncodeCase{"htmlChars", "a<b>&c", R"(a\u003cb\u003e\u0026c)"},
                      EncodeCase{"quoteBackslash", "q\"\\", R"(q\"\\)"},
                      EncodeCase{"controls", std::string("\n\r\t\x01\x1f", 5), R"(\n\r\t\u0001\u001f)"},
                      EncodeCase{"separators", "\xe2\x80\xa8\xe2\x80\xa9", R"(\u2028\u2029)"},
                      EncodeCase{"unicodeKept", "caf\xc3\xa9 \xf0\x9f\x94\xa5", "caf\xc3\xa9 \xf0\x9f\x94\xa5"},
                      EncodeCase{"invalidUtf8", "a\xff\xc3(b", R"(a\ufffd\ufffd(b)"},
                      EncodeCase{"truncatedSequence", "\xe2\x80", R"(\ufffd\ufffd)"},
                      EncodeCase{"surrogate", "\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- decoding

struct DecodeCase {
    const char* name;
    const char* text;
    bool ok;
    // For errors only a part of the message is compared, enough to tell which field or rule was at
    // fault.
    const char* detail;  // error part, or the expected token on success
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, Decode) {
    auto session = DecodeSession(GetParam().text);
    ASSERT_EQ(session.has_value(), GetParam().ok) << (session ? "" : session.error().message);
    if (session) {
        EXPECT_EQ(session->Token, GetParam().detail);
    } else {
        EXPECT_NE(session.error().message.find(GetParam().detail), std::string::npos) << session.error().message;
    }
}

// Keys match without regard to case and the last match wins, even over an exact one. Ids must be
// plain integers in the int64 range: 1e2 fails although it equals 100, and 9223372036854775808 is
// one above the maximum. An empty file is an error, unlike the text null.
INSTANTIATE_TEST_SUITE_P(
    Session, DecodeTable,
    ::testing::Values(DecodeCase{"emptyFile", "", false, "unexpected end of input"},
                      DecodeCase{"trailingText", R"({"token":"a"} x)", false, "parse error"},
                      DecodeCase{"twoValues", R"({}{})", false, "parse error"},
                      DecodeCase{"array", "[]", false, "Session"},
                      DecodeCase{"caseInsensitive", R"({"TOKEN":"upper","User_ID":3})", true, "upper"},
                      DecodeCase{"laterMatchingKeyWins", R"({"token":"exact","Token":"folded"})", true, "folded"},
                      DecodeCase{"nullFieldLeavesEmpty", R"({"token":null,"user_id":null})", true, ""},
                      DecodeCase{"wrongTypeId", R"({"user_id":"5"})", false, "Session.user_id"},
                      DecodeCase{"wrongTypeToken", R"({"token":5})", false, "Session.token"},
                      DecodeCase{"fractionalId", R"({"device_id":1.5})", false, "int64"},
                      DecodeCase{"exponentId", R"({"device_id":1e2})", false, "int64"},
                      DecodeCase{"idAboveRange", R"({"device_id":9223372036854775808})", false, "int64"},
                      DecodeCase{"idBelowRange", R"({"device_id":-9223372036854775809})", false, "int64"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ids would be at risk in a double or in a parser that negates after reading: 2^53 + 1 is not
// representable there, and the magnitude of INT64_MIN does not fit int64.
TEST(SessionDecode, IdsAbove2To53ComeBackExact) {
    auto s = DecodeSession(R"({"user_id":9007199254740993,"device_id":-9223372036854775808})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->UserID, 9007199254740993LL);
    EXPECT_EQ(s->DeviceID, INT64_MIN);
}

// ---------------------------------------------------------------- the sealed token

TEST_F(SessionFile, SealedTokenIsMarkedAndBoundToItsPortal) {
    // Saved with one slash, then loaded with none and with two, so trailing slashes are left out
    // of the comparison on both sides.
    ASSERT_TRUE(m_store.SaveSession(kPortal + "/", "tok-bound", 1, "A", 2, "a@b"));
    const std::string bytes = ReadFile(file());
    auto stored = DecodeSession(bytes);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->Token.starts_with("sealed:v1:")) << stored->Token;

    struct Case {
        std::string portal;
        bool loads;
    };
    // A different host, an added port, another scheme with another address, and an empty portal
    // all count as another portal.
    const Case cases[] = {{kPortal, true},
                          {kPortal + "//", true},
                          {"https://other.example.org", false},
                          {"https://portal.example.org:8443", false},
                          {"http://127.0.0.1:8080", false},
                          {"", false}};
    for (const Case& c : cases) {
        auto loaded = m_store.LoadSession(c.portal);
        ASSERT_EQ(loaded.has_value(), c.loads) << c.portal;
        if (c.loads) {
            EXPECT_EQ(loaded->Token, "tok-bound");
        } else {
            EXPECT_EQ(loaded.error().kind, ErrorKind::Storage);
            EXPECT_EQ(loaded.error().message, "the saved session belongs to another portal");
        }
    }
    EXPECT_EQ(ReadFile(file()), bytes);
}

TEST_F(SessionFile, TokenSealedByTheEarlierVersionStillLoads) {
    auto sealed = m_sealer->Seal("legacy-token");  // unmarked, no portal bound: as the earlier version wrote it
    ASSERT_TRUE(sealed);
    // The sealed text goes between the quotes unescaped, so it must hold no quote or backslash. It
    // carries no portal, which is why both portals in the loop can load it.
    writeFile(file(), R"({"token":")" + *sealed + R"(","user_id":1,"user_name":"A","device_id":2,"email":"a@b"})");
    for (const std::string& portal : {kPortal, std::string("https://other.example.org")}) {
        auto loaded = m_store.LoadSession(portal);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->Token, "legacy-token");
    }
}

TEST_F(SessionFile, DamagedSealedTokenIsAStorageErrorNeverAPlainToken) {
    ASSERT_TRUE(m_store.SaveSession(kPortal, "tok-damaged", 1, "A", 2, "a@b"));
    const std::string sealed = DecodeSession(ReadFile(file()))->Token;
    std::string flipped = sealed;
    // The mark "sealed:v1:" takes the first ten characters, so index 20 lies within the sealed
    // text. Choosing between A and B makes sure that the character really changes.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // Besides the changed character: the mark alone, the mark before text that was never sealed, a
    // sealed part that is too short, and a token with its last four characters cut off. The mark
    // rules out reading any of them as plain.
    for (const std::string& token : {flipped, std::string("sealed:v1:"), std::string("sealed:v1:plain-token"),
                                     std::string("sealed:v1:AAAA"), sealed.substr(0, sealed.size() - 4)}) {
        const std::string bytes = EncodeSession(Session{token, 1, "A", 2, "a@b"});
        writeFile(file(), bytes);
        auto loaded = m_store.LoadSession(kPortal);
        ASSERT_FALSE(loaded) << token;
        EXPECT_EQ(loaded.error().kind, ErrorKind::Storage) << token << ": " << loaded.error().message;
        EXPECT_EQ(ReadFile(file()), bytes);
    }
}

}  // namespace
}  // namespace orvane
