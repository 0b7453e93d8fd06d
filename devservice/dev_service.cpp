/*
 * Routes the sign-in, home, template step and template list requests to handlers in Impl, which
 * run on the worker threads of a BoundedServer. Signing in checks the password against the account
 * data and creates an entry in the session store; its id travels in a cookie, and the pages behind
 * the sign-in look it up again on each request. Serve blocks its caller in the listening loop,
 * while a helper thread waits for the flag that Stop sets and then halts the server. TLS and the
 * port therefore have to be set up before Serve.
 */
#include "devservice/dev_service.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "devservice/bounded_server.h"
#include "devservice/pages.h"
#include "devservice/password.h"
#include "devservice/session_store.h"

namespace vorn::devservice {

namespace {

constexpr char kSessionCookie[] = "VornSession";
constexpr char kHtml[] = "text/html; charset=utf-8";

// The session id of the request's cookie, or empty.
std::string SessionIdOf(const httplib::Request& req) {
    const std::string header = req.get_header_value("Cookie");
    // The prefix includes the `=`, so a cookie whose name merely begins with VornSession does not
    // match. From `a=1; VornSession=ab` the first round takes `a=1`, the second takes `
    // VornSession=ab`, drops the blank and returns `ab`. With duplicates the first wins.
    const std::string prefix = std::string(kSessionCookie) + "=";
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string_view item(header.data() + start, end - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (item.substr(0, prefix.size()) == prefix) return std::string(item.substr(prefix.size()));
        start = end + 1;
    }
    return {};
}

}  // namespace

// The route handlers capture `this`, so an Impl must keep its address; DevService holds it by
// unique_ptr. `server` is declared after the data and sessions its handlers use, and so is
// destroyed before them.
struct DevService::Impl {
    Impl(std::string token, ServiceData serviceData, ConnectionLimits limits)
        : listCommandToken(std::move(token)), data(std::move(serviceData)), server(limits) {
        // A hash to check against when the user name is unknown, so both failures take as long.
        unknownUser.password = HashPassword(RandomHex(16), kDefaultIterations);
        Route();
    }

    ~Impl() { SecureWipe(listCommandToken.data(), listCommandToken.size()); }

    std::optional<std::string> SignedInUser(const httplib::Request& req) {
        const std::string id = SessionIdOf(req);
        if (id.empty()) return std::nullopt;
        return sessions.UserOf(id);
    }

    void ShowSignIn(const httplib::Request&, httplib::Response& res) {
        res.set_content(SignInPage("", ""), kHtml);
    }

    void SignIn(const httplib::Request& req, httplib::Response& res) {
        const std::string userName = req.get_param_value("UserName");
        std::string password = req.get_param_value("Password");
        const Account* account = data.FindAccount(userName);
        const bool valid = VerifyPassword(password, account ? account->password : unknownUser.password);
        SecureWipe(password.data(), password.size());
        if (!account || !valid) {
            res.set_content(SignInPage("用户名或密码不正确，请重试。", userName), kHtml);
            return;
        }
        // A browser that signs in again gives up its old session rather than leaving it to expire.
        // This comes after the password check, so a failed attempt leaves the existing session
        // alone.
        const std::string previous = SessionIdOf(req);
        if (!previous.empty()) sessions.Remove(previous);
        const std::string id = sessions.Create(account->userName);
        res.set_header("Set-Cookie",
                       std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
        res.set_redirect(kHomePath, 303);
    }

    void Root(const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(SignedInUser(req) ? kHomePath : kSignInAddress);
    }

    void Home(const httplib::Request& req, httplib::Response& res) {
        const auto user = SignedInUser(req);
        if (!user) return res.set_redirect(kSignInAddress);
        res.set_content(HomePage(*user), kHtml);
    }

    void TemplateStep(const httplib::Request& req, httplib::Response& res) {
        if (!SignedInUser(req)) return res.set_redirect(kSignInAddress);
        res.set_content(TemplateStepPage(), kHtml);
    }

    void PlateList(const httplib::Request& req, httplib::Response& res) {
        const auto user = SignedInUser(req);
        // Exactly one `cmd` is accepted: `cmd=<token>&cmd=0` counts two and is refused, although
        // its first value is right. The comparison takes constant time so that its duration does
        // not tell how many characters matched.
        const bool tokenValid = req.get_param_value_count("cmd") == 1 &&
                                ConstantTimeEquals(req.get_param_value("cmd"), listCommandToken);
        const Account* account = user ? data.FindAccount(*user) : nullptr;
        if (!account || !tokenValid) {
            res.status = 403;
            res.set_content(MessagePage("拒绝访问", "请先登录，并从客户端打开模板列表。"), kHtml);
            return;
        }
        std::vector<const TemplateRecord*> templates;
        for (int32_t number : account->templates) templates.push_back(data.FindTemplate(number));
        res.set_content(PlateListPage(templates), kHtml);
    }

    void Route() {
        using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
        // The lambda copies `handler` because the server keeps it long after Route has returned.
        auto bind = [this](Handler handler) {
            return [this, handler](const httplib::Request& req, httplib::Response& res) {
                (this->*handler)(req, res);
            };
        };
        server.Get("/", bind(&Impl::Root));
        server.Get(kSignInPath, bind(&Impl::ShowSignIn));
        server.Post(kSignInPath, bind(&Impl::SignIn));
        server.Get(kHomePath, bind(&Impl::Home));
        server.Get(kTemplateStepPath, bind(&Impl::TemplateStep));
        server.Get(kPlateListPath, bind(&Impl::PlateList));

        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            const RequestFault fault = BoundedServer::CurrentFault();
            if (fault != RequestFault::None) {
                // The connection closes after this answer: the rest of the request is unread.
                res.status = fault == RequestFault::TooLarge ? 413 : 408;
                res.set_header("Connection", "close");
            }
            // A page that a handler has already written stays, such as the 403 of PlateList. The
            // fault's status is set above this line, so it is in place when the page is chosen
            // below.
            if (!res.body.empty()) return;
            if (res.status == 404) {
                res.set_content(MessagePage("未找到", "没有这个页面。"), kHtml);
            } else if (res.status == 413) {
                res.set_content(MessagePage("请求太大", "请求超过了服务接受的大小。"), kHtml);
            } else if (res.status == 408) {
                res.set_content(MessagePage("请求超时", "请求没有及时送达。"), kHtml);
            } else {
                res.set_content(MessagePage("请求无效", "服务无法处理这个请求。"), kHtml);
            }
        });
        server.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                res.status = 500;
                res.set_content(MessagePage("服务错误", "服务内部出错。"), kHtml);
            });
        // The list address carries the token in its query, and no-referrer keeps a browser from
        // passing that address on; no-store keeps the key-bearing list out of caches.
        server.set_default_headers({{"Cache-Control", "no-store"},
                                    {"X-Content-Type-Options", "nosniff"},
                                    {"Referrer-Policy", "no-referrer"}});
        server.set_keep_alive_timeout(2);
    }

    std::string listCommandToken;
    const ServiceData data;
    Account unknownUser;
    SessionStore sessions;
    BoundedServer server;

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    // `stopMutex` guards both flags. Neither is cleared again, so a Stop that comes before Serve
    // still counts, and one object is good for one run.
    bool stopRequested = false;
    bool serveEnded = false;
};

DevService::DevService(std::string listCommandToken, ServiceData data, ConnectionLimits limits)
    : m_impl(std::make_unique<Impl>(std::move(listCommandToken), std::move(data), limits)) {}

DevService::~DevService() = default;

std::string DevService::UseTls(const std::string& certificateFile, const std::string& keyFile) {
    std::string error;
    TlsContext tls = LoadTlsContext(certificateFile, keyFile, error);
    // On failure the server stays on plain HTTP, so the caller has to look at the returned message
    // before going on.
    if (tls) m_impl->server.UseTls(std::move(tls));
    return error;
}

int DevService::Bind(int port) {
    return m_impl->server.Bind("127.0.0.1", port);
}

bool DevService::Serve() {
    Impl& impl = *m_impl;
    // The server's own stop() does nothing until its listening loop has begun, so a stop that
    // arrives early is repeated until the loop has ended.
    std::thread stopper([&impl] {
        std::unique_lock lock(impl.stopMutex);
        // `serveEnded` is part of the condition so that the helper also finishes when listening
        // fails and nobody calls Stop.
        impl.stopChanged.wait(lock, [&impl] { return impl.stopRequested || impl.serveEnded; });
        while (!impl.serveEnded) {
            // The mutex is released around Halt so that Serve can record its end meanwhile. The
            // wait below then either sees the flag at once or tries again after 20 ms.
            lock.unlock();
            impl.server.Halt();
            lock.lock();
            impl.stopChanged.wait_for(lock, std::chrono::milliseconds(20),
                                      [&impl] { return impl.serveEnded; });
        }
    });
    const bool served = impl.server.listen_after_bind();
    {
        std::lock_guard lock(impl.stopMutex);
        // Set under the mutex, or the helper could miss the notification between testing the flag
        // and going to sleep.
        impl.serveEnded = true;
    }
    impl.stopChanged.notify_all();
    stopper.join();
    return served;
}

void DevService::Stop() {
    {
        std::lock_guard lock(m_impl->stopMutex);
        m_impl->stopRequested = true;
    }
    m_impl->stopChanged.notify_all();
}

}  // namespace vorn::devservice
