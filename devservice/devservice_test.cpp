// The stand-in service driven over HTTP: in process for the pages, as a child process for its
// command line, start-up checks and self-stop.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "devservice/dev_service.h"
#include "devservice/password.h"
#include "devservice/service_child_process.h"
#include "devservice/service_data.h"
#include "devservice/session_store.h"
#include "engine/hex_text.h"
#include "engine/template_keys.h"
#include "settings/provisioning.h"
#include "templates/authority_plate.h"

namespace vorn::devservice {
namespace {

// The query is part of the constant because redirects are compared with it as a whole; the route
// itself matches the path alone.
constexpr char kSignIn[] = "/EntryManagerAccount/LogOn?version=20220418";
constexpr char kList[] = "/EntryManagerMainSV/GetAuthorityPlateListStr";

// Throws instead of using ASSERT, which needs a function returning void. The copy it returns lets
// a test alter the keys without touching the file.
Provisioning DevProvisioning() {
    auto load = LoadProvisioning(DEV_PROVISIONING_FILE);
    if (!load.provisioning) throw std::runtime_error(load.error);
    return *load.provisioning;
}

std::string TempFile(const std::string& name, const std::string& content) {
    // The process id keeps test programs running side by side apart. Within one process the same
    // name is written over, so a file is good until the next call with that name.
    const auto path = std::filesystem::temp_directory_path() /
                      ("devservice_test_" + std::to_string(::getpid()) + "_" + name);
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before the path is handed out.
    std::ofstream(path) << content;
    return path.string();
}

// ---------------------------------------------------------------------------------------------
// The service in process, shared by the page tests.

class ServicePages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const Provisioning provisioning = DevProvisioning();
        token_ = provisioning.listCommandToken;
        // The keys go in before the data is loaded, because loading checks that the content keys
        // can be carried under the installed mask table.
        InstallBuiltinKeys(provisioning.keys);
        auto data = LoadServiceData(DEMO_DATA_FILE);
        ASSERT_TRUE(data.data) << data.error;
        service_ = new DevService(token_, std::move(*data.data));
        // Binding happens before the thread starts, so `port_` is settled when the first test
        // reads it.
        port_ = service_->Bind(0);
        ASSERT_GT(port_, 0);
        serving_ = new std::thread([] { service_->Serve(); });
    }

    static void TearDownTestSuite() {
        // `serving_` is null when the set-up stopped at a failed ASSERT. Otherwise the order
        // matters: Stop makes Serve return, join waits for it, and only then may the service it
        // runs on be deleted.
        if (serving_) {
            service_->Stop();
            serving_->join();
        }
        delete serving_;
        delete service_;
        serving_ = nullptr;
        service_ = nullptr;
    }

    // A new client for each request keeps no connection or cookie from one to the next. Redirects
    // are not followed, so the tests see the 302 or 303 itself and its Location.
    static httplib::Client Client() {
        httplib::Client client("127.0.0.1", port_);
        client.set_follow_location(false);
        return client;
    }

    static httplib::Result SignIn(const std::string& user, const std::string& password) {
        // Params are form-encoded by the library, so a password such as `wrong<&>password` arrives
        // as one value and is not split at the `&`.
        return Client().Post(kSignIn, httplib::Params{{"UserName", user}, {"Password", password}});
    }

    // The Cookie header value of a fresh demo session.
    static std::string DemoSession() {
        auto res = SignIn("demo", "vorn-demo");
        const std::string cookie = res ? res->get_header_value("Set-Cookie") : "";
        // Keeps the `name=value` part: `VornSession=ab; Path=/; HttpOnly` becomes
        // `VornSession=ab`. When sign-in failed the result is empty, which Get would send as no
        // cookie.
        return cookie.substr(0, cookie.find(';'));
    }

    static httplib::Result Get(const std::string& path, const std::string& cookie = "") {
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return Client().Get(path, headers);
    }

    static std::string ListPath(const std::string& token) { return std::string(kList) + "?cmd=" + token; }

    // Static because the framework builds a new fixture object for each test, while the service is
    // started once for the suite.
    static inline std::string token_;
    static inline DevService* service_ = nullptr;
    static inline std::thread* serving_ = nullptr;
    static inline int port_ = 0;
};

TEST_F(ServicePages, SignInFailureShowsTheFormAgainWithoutThePassword) {
    // A wrong and an empty password for a known user, then two unknown names with the valid
    // password. `Demo` shows that user names are case-sensitive.
    const struct {
        std::string user, password;
    } cases[] = {
        {"demo", "wrong<&>password"},
        {"demo", ""},
        {"<b>nobody</b>", "vorn-demo"},
        {"Demo", "vorn-demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " / " + c.password);
        auto res = SignIn(c.user, c.password);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->has_header("Set-Cookie"));
        EXPECT_NE(res->body.find("class=\"error\""), std::string::npos);
        EXPECT_NE(res->body.find("id=\"LogOnButton\""), std::string::npos);
        // Searching for an empty string succeeds at position 0, so the check would fail for the
        // case without a password.
        if (!c.password.empty()) {
            EXPECT_EQ(res->body.find(c.password), std::string::npos);
        }
        // The form repeats the user name that was sent, so `<b>nobody</b>` must come back with its
        // brackets escaped.
        EXPECT_EQ(res->body.find("<b>"), std::string::npos) << "user name printed unescaped";
    }
}

TEST_F(ServicePages, SignInSetsAnHttpOnlySessionAndLeadsHome) {
    auto form = Get(kSignIn);
    ASSERT_TRUE(form);
    for (const char* id : {"id=\"UserName\"", "name=\"UserName\"", "id=\"Password\"",
                           "name=\"Password\"", "id=\"LogOnButton\"", "method=\"post\""}) {
        EXPECT_NE(form->body.find(id), std::string::npos) << id;
    }

    auto res = SignIn("demo", "vorn-demo");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/Home/Index");
    const std::string cookie = res->get_header_value("Set-Cookie");
    // The id is 64 lower-case hex digits, that is 32 bytes. The `;` in the pattern makes sure that
    // nothing follows them in the value.
    EXPECT_TRUE(std::regex_search(cookie, std::regex("^VornSession=[0-9a-f]{64};"))) << cookie;
    for (const char* attribute : {"; HttpOnly", "; SameSite=Lax", "; Path=/"}) {
        EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute;
    }

    const std::string session = cookie.substr(0, cookie.find(';'));
    auto home = Get("/Home/Index", session);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_NE(home->body.find("id=\"TemplateStepLink\" href=\"/EntryManagerMainSV/GetAuthorityPlateListStrVm\""),
              std::string::npos);
    auto root = Get("/", session);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->get_header_value("Location"), "/Home/Index");
    auto step = Get("/EntryManagerMainSV/GetAuthorityPlateListStrVm", session);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->status, 200);
}

TEST_F(ServicePages, SignedInPagesRedirectToSignInWithoutASession) {
    // Has the form of a real id but was not issued by the store, so the redirect shows that the id
    // is looked up and not merely checked for its shape.
    const std::string forged = "VornSession=" + std::string(64, 'a');
    for (const char* path : {"/", "/Home/Index", "/EntryManagerMainSV/GetAuthorityPlateListStrVm"}) {
        for (const std::string& cookie : {std::string(), forged}) {
            SCOPED_TRACE(std::string(path) + " " + cookie);
            auto res = Get(path, cookie);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 302);
            EXPECT_EQ(res->get_header_value("Location"), kSignIn);
        }
    }
}

TEST_F(ServicePages, ListAnswersOnlyASessionWithTheToken) {
    const std::string session = DemoSession();
    ASSERT_FALSE(session.empty());
    std::string upper = token_;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The first two cases have a good token and no valid session, the next five a good session and
    // a wrong, short, upper-case, absent or doubled token. The last has both right, which shows
    // that the refusals come from the one thing changed.
    const struct {
        std::string cookie, path;
        int status;
    } cases[] = {
        {"", ListPath(token_), 403},
        {"VornSession=" + std::string(64, '0'), ListPath(token_), 403},
        {session, ListPath(std::string(64, '0')), 403},
        {session, ListPath(token_.substr(0, 63)), 403},
        {session, ListPath(upper), 403},
        {session, kList, 403},
        {session, ListPath(token_) + "&cmd=0", 403},
        {session, ListPath(token_), 200},
    };
    for (const auto& c : cases) {
        // Cut short so that a failure does not print the secrets: 16 characters are `VornSession=`
        // and four of the id, 12 are `?cmd=` and seven of the token. For the bare path the second
        // part is empty.
        SCOPED_TRACE(c.cookie.substr(0, 16) + " " + c.path.substr(std::strlen(kList)).substr(0, 12));
        auto res = Get(c.path, c.cookie);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // Compares two truths, so the table must be there on 200 and must be absent on 403.
        EXPECT_EQ(res->body.find("DivText") != std::string::npos, c.status == 200);
        EXPECT_EQ(res->body.find(token_), std::string::npos);
    }
}

TEST_F(ServicePages, ListTableGivesTheDataFileTemplatesAndContentKeys) {
    auto res = Get(ListPath(token_), DemoSession());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string open = "<div id=\"DivText\">";
    const size_t start = res->body.find(open);
    // When `start` is npos this search finds nothing either, so both positions can be tested
    // afterwards, before the substr that depends on them.
    const size_t end = res->body.find("</div>", start);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const auto plates = ParsePlateTable(res->body.substr(start + open.size(), end - start - open.size()));
    ASSERT_EQ(plates->size(), 3u);

    const struct {
        int32_t id;
        const char* name;
        int32_t isDefault;
        const char* code;
        int32_t value;
        const char* contentKey;
    } expected[] = {
        // The reader puts the table's last row first.
        {1002, "preview", 0, "preview000000003", 3, "5f4dcc3b5aa765d61d8327deb882cf992b95990a9151374abd8ff8c5a7a0fe08"},
        {6000, "premium", 0, "premium000000002", 2, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"},
        {1001, "standard", 1, "stdplate00000001", 1, "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210"},
    };
    // Walks the parsed list in step with the table above; the size check before it keeps the
    // iterator within the list.
    auto plate = plates->begin();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(plate->m_id, e.id);
        EXPECT_EQ(plate->m_name, e.name);
        EXPECT_EQ(plate->m_isDefault, e.isDefault);
        // The code is built from pointer and size, so the comparison covers the array's full
        // length and does not look for a terminating zero.
        EXPECT_EQ(std::string(plate->m_code.data(), plate->m_code.size()), e.code);
        EXPECT_EQ(plate->m_value, e.value);
        // Twice the 64 digits of a content key: what the table carries is not the key's plain hex
        // text, and the key appears only after the preparation below.
        EXPECT_EQ(std::strlen(plate->m_keyHex.data()), 128u);
        // Leaves its result in the shared `ContentKey`, which the next round overwrites, so the
        // comparison has to follow directly.
        PrepareTemplateKeys(*plate);
        EXPECT_EQ(ToHexText(ContentKey), e.contentKey);
        ++plate;
    }
}

TEST_F(ServicePages, EverythingElseIs404) {
    const std::string session = DemoSession();
    // Each path is a near miss of a served one or unknown altogether: a trailing slash, an extra
    // letter and another case must not match. The session is valid, so a 404 cannot be confused
    // with the redirect to sign-in.
    for (const char* path : {"/nothing", "/Home/Index/", "/EntryManagerMainSV/GetAuthorityPlateListStrVmX",
                             "/home/index"}) {
        auto res = Get(path, session);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << path;
    }
    // The path exists for GET alone; another method is answered 404 as well, not 405.
    auto post = Client().Post("/Home/Index", "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

// ---------------------------------------------------------------------------------------------
// The data file.

TEST(ServiceData, RefusesMalformedEntriesNamingTheSection) {
    // This test runs without the ServicePages fixture, so it installs the keys the loader needs
    // itself.
    InstallBuiltinKeys(DevProvisioning().keys);
    const std::string key = "ContentKey=00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210\n";
    // A complete template that loads. The cases either spoil one line of it or append something
    // wrong, so the error has one possible cause.
    const std::string good = "[template 7]\nName=Seven\n" + key + "Default=1\nCode=code000000000007\nValue=7\n";
    // Ends before its Templates line, so that a case can add the list it wants to try.
    const std::string account =
        "[account ann]\nSalt=00112233445566778899aabbccddeeff\nHash=" + std::string(64, 'a') +
        "\nIterations=1000\n";
    // `error` is a piece of the expected message, enough to fix the section and the key at fault
    // while leaving the rest of the wording free.
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"no code", "[template 7]\nName=Seven\n" + key + "Default=1\nValue=7\n", "[template 7] Code is missing"},
        {"upper-case code", "[template 7]\nName=Seven\n" + key + "Default=1\nCode=CODE000000000007\nValue=7\n",
         "[template 7] Code must be"},
        {"short key", "[template 7]\nName=Seven\nContentKey=0011\nDefault=1\nCode=code000000000007\nValue=7\n",
         "[template 7] ContentKey must be"},
        {"bad number", "[template seven]\nName=Seven\n" + key + "Default=1\nCode=code000000000007\nValue=7\n",
         "[template seven] the template number"},
        {"unknown key", good + "Colour=red\n", "[template 7] unknown key Colour"},
        {"unknown template", good + account + "Templates=7,8\n", "[account ann] Templates names 8"},
        {"few iterations", good + "[account ann]\nSalt=00112233445566778899aabbccddeeff\nHash=" +
                               std::string(64, 'a') + "\nIterations=10\nTemplates=7\n",
         "[account ann] Iterations must be"},
        {"other section", good + "[user ann]\nTemplates=7\n", "[user ann] is neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto load = LoadServiceData(TempFile("data.ini", c.text));
        EXPECT_FALSE(load.data);
        EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    }
    // The counter-check: the same parts load when nothing is wrong. The account stands before the
    // template it names, so numbers have to be resolved after the whole file is read.
    const auto load = LoadServiceData(TempFile("data.ini", account + "Templates=7\n" + good));
    ASSERT_TRUE(load.data) << load.error;
    EXPECT_EQ(load.data->FindAccount("ann")->templates, std::vector<int32_t>{7});
}

TEST(ServiceData, RefusesAContentKeyThatCannotTravelUnderTheMaskTable) {
    BuiltinKeys keys = DevProvisioning().keys;
    keys.maskTable.fill(0x30);  // every mask byte is the digit '0': any inner '0' becomes a zero byte
    InstallBuiltinKeys(keys);
    const auto load = LoadServiceData(DEMO_DATA_FILE);
    // The installed keys are shared by the whole process. They are put back before the checks, so
    // later tests do not run with the altered mask table.
    InstallBuiltinKeys(DevProvisioning().keys);
    EXPECT_FALSE(load.data);
    EXPECT_NE(load.error.find("template 1001 (Standard)"), std::string::npos) << load.error;
    EXPECT_EQ(load.error.find("00112233"), std::string::npos) << "content key printed";
}

TEST(SessionStore, ForgetsExpiredSessionsAndDropsTheOldestWhenFull) {
    using namespace std::chrono_literals;
    // Room for two sessions that live 10 s. Times are passed in, so expiry is tested without
    // waiting.
    SessionStore store(2, 10s);
    const auto t0 = SessionStore::Clock::now();
    const std::string a = store.Create("a", t0);
    const std::string b = store.Create("b", t0 + 1s);
    const std::string c = store.Create("c", t0 + 2s);
    EXPECT_EQ(store.Size(), 2u);
    // At 3 s this session is well within its 10 s; it is gone because creating the third one
    // pushed out the oldest.
    EXPECT_FALSE(store.UserOf(a, t0 + 3s));
    EXPECT_EQ(store.UserOf(b, t0 + 3s), "b");
    EXPECT_EQ(store.UserOf(c, t0 + 3s), "c");
    // Created at 1 s, it is exactly 10 s old here and already counts as expired, while the next
    // one is 9 s old and remains. The lookup at 3 s did not prolong it.
    EXPECT_FALSE(store.UserOf(b, t0 + 11s));
    EXPECT_EQ(store.UserOf(c, t0 + 11s), "c");
    EXPECT_NE(b, c);
}

// ---------------------------------------------------------------------------------------------
// The program.

TEST(DevServiceProgram, StopsByItselfAfterMaxSeconds) {
    using namespace std::chrono_literals;
    ChildProcess child(ServeArgs("1"));
    // The program prints its port in this line, so reading it both yields the port and waits until
    // a request can be sent.
    const auto line = child.ReadLine(5s);
    ASSERT_TRUE(line);
    const int port = PortOf(*line);
    ASSERT_GT(port, 0) << *line;
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    // The limit of one second has to end the program; the 10 s leave room for a slow machine, and
    // 0 means an orderly end.
    EXPECT_EQ(child.Wait(10s), 0);
}

TEST(DevServiceProgram, StopsOnSigintAndSigterm) {
    using namespace std::chrono_literals;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // With 60 s to run, an exit within the 5 s allowed below must be the signal's doing. A new
        // child is needed for each signal because the first one ends it.
        ChildProcess child(ServeArgs("60"));
        const auto line = child.ReadLine(5s);
        ASSERT_TRUE(line);
        ASSERT_GT(PortOf(*line), 0);
        child.Signal(signal);
        EXPECT_EQ(child.Wait(5s), 0);
    }
}

TEST(DevServiceProgram, BadArgumentsOrProvisioningExitWith2) {
    using namespace std::chrono_literals;
    const std::string badIni = TempFile("bad.ini",
        "[service]\nServiceBaseAddress=http://127.0.0.1:3740\nListCommandToken=1234\n");
    // In turn: no arguments, no provisioning, a port one above the largest (65535), zero seconds,
    // an unknown option, a poor provisioning file and a data file that does not exist.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--port", "0", "--data", DEMO_DATA_FILE},
        {"--port", "65536", "--data", DEMO_DATA_FILE, "--provision", DEV_PROVISIONING_FILE},
        {"--port", "0", "--data", DEMO_DATA_FILE, "--provision", DEV_PROVISIONING_FILE, "--max-seconds", "0"},
        {"--port", "0", "--data", DEMO_DATA_FILE, "--provision", DEV_PROVISIONING_FILE, "--colour"},
        {"--port", "0", "--data", DEMO_DATA_FILE, "--provision", badIni},
        {"--port", "0", "--data", "/nonexistent/data.ini", "--provision", DEV_PROVISIONING_FILE},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& arg : args) joined += arg + " ";
        SCOPED_TRACE(joined);
        ChildProcess child(args);
        EXPECT_EQ(child.Wait(5s), 2);
        // Whoever reads the port from standard output must not find a line there when the start
        // failed; the reason goes to standard error.
        EXPECT_EQ(child.Stdout(), "");
        EXPECT_NE(child.Stderr(), "");
    }
}

TEST(DevServiceProgram, HashPasswordPrintsLinesThatVerify) {
    using namespace std::chrono_literals;
    // The password arrives on standard input. The line break that ends it is not part of it, as
    // the check without one below shows.
    ChildProcess child({"--hash-password", "--iterations", "1000"}, "new password\n");
    ASSERT_EQ(child.Wait(5s), 0);
    const std::string out = child.Stdout();
    std::smatch match;
    // regex_match covers the whole output, so a prompt or the password itself among the lines
    // would fail the test.
    ASSERT_TRUE(std::regex_match(out, match,
                                 std::regex("Salt=([0-9a-f]{32})\nHash=([0-9a-f]{64})\nIterations=1000\n")))
        << out;
    PasswordHash stored;
    const auto salt = ParseHexText(match[1].str());
    const auto hash = ParseHexText(match[2].str());
    // The length is tested before the copy, because `stored.hash` has a fixed size and std::copy
    // would write past it.
    ASSERT_TRUE(salt && hash && hash->size() == stored.hash.size());
    stored.salt = *salt;
    std::copy(hash->begin(), hash->end(), stored.hash.begin());
    stored.iterations = 1000;
    EXPECT_TRUE(VerifyPassword("new password", stored));
    // Differs from the right password in its last letter alone, so a comparison that stops early
    // would be noticed.
    EXPECT_FALSE(VerifyPassword("new passwore", stored));
}

}  // namespace
}  // namespace vorn::devservice
