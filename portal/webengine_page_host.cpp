// The page host of the Linux client (and of an MSVC build): Qt WebEngine.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMenu>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "portal/page_host.h"
#include "portal/tessel_dlg.h"
#include "portal/web_environment.h"

namespace vorn {
namespace {

// Scripts in this world share the DOM with the page's own scripts but not their JavaScript
// variables. The web channel and the injected script must name the same world, or the script finds
// no channel to connect to.
constexpr auto kWorld = QWebEngineScript::ApplicationWorld;

// A resource that cannot be opened gives a null string and no error, so a missing script shows
// only later, in the page.
QString ReadResource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The browser's reason for refusing a certificate, in the interface language; its own words are
// English whatever the user's language.
QString BrowserReasonText(int errorType) {
    // QT_TRANSLATE_NOOP only marks the literals for the translation tools; the lookup happens at
    // each call, under the same context name, in the language then installed.
    static constexpr struct {
        int type;
        const char* text;
    } kReasons[] = {
        {QWebEngineCertificateError::SslPinnedKeyNotInCertificateChain,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书的公钥不是预期的公钥")},
        {QWebEngineCertificateError::CertificateCommonNameInvalid,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书上的名称与服务器地址不符")},
        {QWebEngineCertificateError::CertificateDateInvalid,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书已过期或尚未生效")},
        {QWebEngineCertificateError::CertificateAuthorityInvalid,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书不是由受信任的证书颁发机构签发的")},
        {QWebEngineCertificateError::CertificateContainsErrors,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书含有错误")},
        {QWebEngineCertificateError::CertificateRevoked, QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书已被吊销")},
        {QWebEngineCertificateError::CertificateInvalid, QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书无效")},
        {QWebEngineCertificateError::CertificateWeakSignatureAlgorithm,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书使用了不安全的签名算法")},
        {QWebEngineCertificateError::CertificateWeakKey, QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书的密钥太弱")},
        {QWebEngineCertificateError::CertificateNameConstraintViolation,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书的名称超出了颁发机构允许的范围")},
        {QWebEngineCertificateError::CertificateValidityTooLong,
         QT_TRANSLATE_NOOP("vorn::ConnectionStoppedPanel", "证书的有效期过长")},
    };
    for (const auto& reason : kReasons) {
        if (reason.type == errorType) return QCoreApplication::translate("vorn::ConnectionStoppedPanel", reason.text);
    }
    // A type outside the table still gets a message. The number goes in after translation, so a
    // translated text has to keep %1.
    return QCoreApplication::translate("vorn::ConnectionStoppedPanel", "浏览器拒绝了证书（错误代码 %1）").arg(errorType);
}

// Three types keep a fault of their own and the rest fold into Invalid: a revoked certificate
// becomes Invalid here, while BrowserReasonText still words the revocation.
CertificateFault BrowserFault(QWebEngineCertificateError::Type type) {
    switch (type) {
        case QWebEngineCertificateError::CertificateAuthorityInvalid:
            return CertificateFault::Untrusted;
        case QWebEngineCertificateError::CertificateDateInvalid:
            return CertificateFault::Expired;
        case QWebEngineCertificateError::CertificateCommonNameInvalid:
            return CertificateFault::WrongHost;
        default:
            return CertificateFault::Invalid;
    }
}

// The page's side of the portal: receives clicks on "ButtonOK" and "ButtonCancel".
class PageBridge : public QObject {
    Q_OBJECT
public:
    explicit PageBridge(PageHost* host) : QObject(host), m_host(host) {}

public slots:
    // The web channel exposes public slots to script by name, so a rename here has to be matched
    // on the page's side.
    void elementClicked(const QString& element, const QString& documentAddress) {
        emit m_host->elementClicked(element, QUrl(documentAddress));
    }

private:
    PageHost* m_host;
};

// Turns the engine's load, certificate and script callbacks into PageHost's signals and calls. It
// deletes the view itself, so it must be destroyed before the parent widget deletes its children.
class WebEnginePageHost final : public PageHost {
public:
    WebEnginePageHost(QWebEngineProfile* profile, QWidget* parent)
        : m_ownProfile(profile ? nullptr : new QWebEngineProfile()),
          m_view(new QWebEngineView(parent)) {
        auto* page = new QWebEnginePage(profile ? profile : m_ownProfile, m_view);
        m_bridge = new PageBridge(this);
        auto* channel = new QWebChannel(page);
        channel->registerObject(QStringLiteral("portalBridge"), m_bridge);
        page->setWebChannel(channel, kWorld);
        QWebEngineScript bridgeScript;
        bridgeScript.setName(QStringLiteral("vorn-page-bridge"));
        bridgeScript.setInjectionPoint(QWebEngineScript::DocumentReady);
        bridgeScript.setWorldId(kWorld);
        bridgeScript.setRunsOnSubFrames(false);
        // The two sources run as one script, the library first, so that QWebChannel is defined by
        // the time the bridge code runs.
        bridgeScript.setSourceCode(ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                                   ReadResource(QStringLiteral(":/vorn/portal/page_bridge.js")));
        page->scripts().insert(bridgeScript);
        m_view->setPage(page);
        // Only a top-level document that completed counts, by its own address: page->url() is
        // the address last requested, which may already be the next navigation's.
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& load) {
            switch (load.status()) {
                case QWebEngineLoadingInfo::LoadStartedStatus:
                    emit loadStarted(load.url());
                    break;
                case QWebEngineLoadingInfo::LoadSucceededStatus:
                case QWebEngineLoadingInfo::LoadFailedStatus:
                    emit documentCompleted(load.url());
                    break;
                // A stopped load reports nothing, so a loadStarted may have no documentCompleted
                // after it.
                case QWebEngineLoadingInfo::LoadStoppedStatus:
                    break;
            }
        });
        connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
            // The signal gives a const reference, but answering needs a non-const object. Copies
            // share the pending decision, so answering the copy answers the browser.
            QWebEngineCertificateError decision = error;
            // The fifth value is true for an unknown authority alone; an expired certificate, for
            // example, arrives as Expired with false.
            const bool accept = DecideCertificate(
                {error.url(), BrowserFault(error.type()), BrowserReasonText(error.type()), error.certificateChain(),
                 error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid, error.isOverridable()});
            if (accept) decision.acceptCertificate();
            else decision.rejectCertificate();
        });
    }

    ~WebEnginePageHost() override {
        // Tearing down the view can still make the page emit. Qt would drop these connections only
        // in the QObject destructor, when this class's part of the object is already gone.
        QObject::disconnect(m_view->page(), nullptr, this, nullptr);
        delete m_bridge;
        // The page goes before a profile this host owns.
        delete m_view;
        // Null when the caller supplied the profile; that one stays the caller's.
        delete m_ownProfile;
    }

    QWidget* Widget() override { return m_view; }
    void Navigate(const QUrl& address) override { m_view->setUrl(address); }
    void Stop() override { m_view->stop(); }
    QUrl Address() const override { return m_view->url(); }

    // The answer comes later, from the engine's callback, and another navigation may have begun by
    // then.
    void ReadElement(const QString& element, ElementRead done) override {
        // The document's own address comes back beside the element, so the reader can tell
        // which document it was read from.
        const QString name = QString::fromUtf8(QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact));
        // The name goes in as a JSON array, which quotes and escapes it: ButtonOK makes the call
        // end in (["ButtonOK"][0]), and a quote inside a name cannot end the string. An element
        // with that id wins over one with that name.
        const QString script = QStringLiteral(
            "(function (n) {"
            "  var e = document.getElementById(n) || document.getElementsByName(n)[0];"
            "  return [window.location.href, e ? e.innerHTML : null];"
            "})(%1[0])").arg(name);
        m_view->page()->runJavaScript(script, kWorld, [done = std::move(done)](const QVariant& result) {
            const QVariantList read = result.toList();
            // A script that failed yields an invalid value, which converts to an empty list; done
            // is then not called.
            if (read.size() != 2) return;
            const QVariant& html = read.at(1);
            // A missing element is null in JavaScript and becomes nullopt, while an element
            // without content gives an empty string.
            done(QUrl(read.at(0).toString()),
                 html.isNull() || !html.isValid() ? std::nullopt : std::optional<QString>(html.toString()));
        });
    }

    void AllowScrolling() override {
        // This changes only the document now loaded, so each new one needs the call again.
        m_view->page()->runJavaScript(
            QStringLiteral("if (document.body) document.body.style.overflow = 'auto';"), kWorld);
    }

    QMenu* ContextMenu(const QPoint&) override {
        // The browser's own items exist only for a menu the page asked for.
        return m_view->lastContextMenuRequest() ? m_view->createStandardContextMenu() : new QMenu(m_view);
    }

private:
    QWebEngineProfile* m_ownProfile;
    QWebEngineView* m_view;
    PageBridge* m_bridge = nullptr;
};

}  // namespace

std::unique_ptr<PageHost> MakePageHost(QWebEngineProfile* profile, QWidget* parent) {
    return std::make_unique<WebEnginePageHost>(profile, parent);
}

void PreparePageHostEnvironment() {
    PrepareWebEngineEnvironment();
}

}  // namespace vorn

// Defined here because the cast needs the full QWebEngineView type, which the dialog's header only
// forward-declares. Nothing is checked at run time: the widget must really be a QWebEngineView.
QWebEngineView* CTesselDlg::View() const {
    return static_cast<QWebEngineView*>(m_view);
}

#include "webengine_page_host.moc"
