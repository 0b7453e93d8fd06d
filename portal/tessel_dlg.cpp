#include "portal/tessel_dlg.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "portal/connection_notice.h"
#include "portal/portal_address.h"
#include "portal/service_certificate.h"
#include "shell/about_dlg.h"
#include "shell/app_icon.h"
#include "shell/dialog_units.h"
#include "templates/authority_plate.h"
#include "workbench/vstable_dlg.h"

QString g_returnUrl;

namespace {

const QUrl kStartPage(QStringLiteral("qrc:/vorn/portal/start.html"));
constexpr auto kWorld = QWebEngineScript::ApplicationWorld;

// The document's own address comes back beside the list, so the reader can tell which document
// it was read from.
const QString kReadListScript = QStringLiteral(
    "(function () {"
    "  var e = document.getElementById('DivText') || document.getElementsByName('DivText')[0];"
    "  return [window.location.href, e ? e.innerHTML : null];"
    "})()");

QString ReadResource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// The page's side of the portal: receives clicks on "ButtonOK" and "ButtonCancel".
class CTesselDlg::PageBridge : public QObject {
    Q_OBJECT
public:
    explicit PageBridge(CTesselDlg* portal) : QObject(portal), m_portal(portal) {}

public slots:
    void elementClicked(const QString& element, const QString& documentAddress) {
        m_portal->OnPageElementClicked(element, QUrl(documentAddress));
    }

private:
    CTesselDlg* m_portal;
};

CTesselDlg::CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
                       QWebEngineProfile* profile, QWidget* parent)
    : CTesselDlg(serviceBaseAddress, listCommandToken, QByteArray(), profile, parent) {}

CTesselDlg::CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
                       const QByteArray& serviceCertificatePin, QWebEngineProfile* profile,
                       QWidget* parent)
    : QDialog(parent),
      m_serviceBaseAddress(serviceBaseAddress),
      m_serviceBase(serviceBaseAddress),
      m_listCommandToken(listCommandToken),
      m_serviceCertificatePin(serviceCertificatePin),
      m_profile(profile ? profile : new QWebEngineProfile(this)) {
    OnInitDialog();
}

CTesselDlg::~CTesselDlg() {
    // A workbench whose worker is still ending handles events while it is deleted; nothing of
    // the browser may reach this window by then.
    QObject::disconnect(m_view->page(), nullptr, this, nullptr);
    delete m_bridge;
    delete m_workbench.data();
    for (const auto& workbench : m_endingWorkbenches) delete workbench.data();
    // The page goes before a profile this window owns.
    delete m_view;
}

CvstableDlg* CTesselDlg::Workbench() const {
    return m_workbench;
}

QUrl CTesselDlg::SignInAddress() const {
    return QUrl(m_serviceBaseAddress + QLatin1String(vorn::kSignInPath));
}

const vorn::ConnectionStoppedPanel* CTesselDlg::StoppedPanel() const {
    return m_connectionStopped ? m_stoppedPanel : nullptr;
}

void CTesselDlg::OnInitDialog() {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    const vorn::DialogUnits du(*this);
    // The layout's size, within the screen's free room (at a large scale it can exceed it); the
    // window may be resized either way.
    QSize size(du.X(498), du.Y(381));
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    m_view = new QWebEngineView(this);
    m_stoppedPanel = new vorn::ConnectionStoppedPanel(this);
    m_stoppedPanel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (vorn::IsUnencryptedRemote(m_serviceBase)) {
        layout->addWidget(vorn::MakeUnencryptedBar(m_serviceBase, this));
    }
    layout->addWidget(m_view, 1);
    layout->addWidget(m_stoppedPanel, 1);

    auto* page = new QWebEnginePage(m_profile, m_view);
    m_bridge = new PageBridge(this);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("portalBridge"), m_bridge);
    page->setWebChannel(channel, kWorld);
    QWebEngineScript bridgeScript;
    bridgeScript.setName(QStringLiteral("vorn-page-bridge"));
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentReady);
    bridgeScript.setWorldId(kWorld);
    bridgeScript.setRunsOnSubFrames(false);
    bridgeScript.setSourceCode(ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                               ReadResource(QStringLiteral(":/vorn/portal/page_bridge.js")));
    page->scripts().insert(bridgeScript);
    m_view->setPage(page);
    // Only a top-level document that completed counts, by its own address: page->url() is the
    // address last requested, which may already be the next navigation's. A failed load shows
    // the browser's error page at the address that failed; a stopped or replaced load leaves
    // the previous document in place, already dealt with.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& load) {
        switch (load.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                ++m_loadsStarted;
                // The pages' own navigations (the sign-in form, links) are checked as they go.
                if (!m_serviceCertificatePin.isEmpty() && vorn::IsServicePage(load.url(), m_serviceBase)) {
                    CheckPinnedService([] {});
                }
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
            case QWebEngineLoadingInfo::LoadFailedStatus:
                OnDocumentComplete(load.url());
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
        }
    });

    connect(page, &QWebEnginePage::certificateError, this, &CTesselDlg::OnCertificateError);

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &CTesselDlg::ShowContextMenu);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { OnSysCommand(kIdmAboutBox); });

    setWindowIcon(vorn::AppIcon());
    setWindowTitle(tr("青禾音视频加密客户端"));
    m_view->setAccessibleName(tr("服务页面"));
    m_view->setAccessibleDescription(tr("登录并选择权限模版的网页"));
    m_view->setUrl(kStartPage);
}

void CTesselDlg::keyPressEvent(QKeyEvent* event) {
    // Escape left over by a page must not end the application; the window closes through its
    // close box or the pages' own buttons.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void CTesselDlg::ShowContextMenu(const QPoint& position) {
    // The browser's own items exist only for a menu the page asked for.
    QMenu* menu = m_view->lastContextMenuRequest() ? m_view->createStandardContextMenu()
                                                   : new QMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(tr("关于Vorn(&A)..."), this, [this] { OnSysCommand(kIdmAboutBox); });
    menu->popup(m_view->mapToGlobal(position));
}

void CTesselDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) != kIdmAboutBox) return;
    CAboutDlg about(this);
    about.exec();
}

void CTesselDlg::NavigateToService(const QUrl& address) {
    if (m_serviceCertificatePin.isEmpty()) {
        m_view->setUrl(address);
        return;
    }
    CheckPinnedService([this, address] { m_view->setUrl(address); });
}

void CTesselDlg::CheckPinnedService(const std::function<void()>& then) {
    if (m_connectionStopped) return;
    auto* probe = new vorn::PinnedServiceProbe(m_serviceBase, m_serviceCertificatePin, this);
    connect(probe, &vorn::PinnedServiceProbe::finished, this,
            [this, probe, then](const vorn::CertificateProblem& problem) {
                probe->deleteLater();
                if (m_connectionStopped) return;
                if (problem.fault != vorn::CertificateFault::None) StopConnection(problem);
                else then();
            });
    probe->Start();
}

void CTesselDlg::OnCertificateError(const QWebEngineCertificateError& error) {
    QWebEngineCertificateError decision = error;
    const QString host = error.url().host();
    vorn::CertificateFault fault = vorn::CertificateFault::Invalid;
    switch (error.type()) {
        case QWebEngineCertificateError::CertificateAuthorityInvalid:
            fault = vorn::CertificateFault::Untrusted;
            break;
        case QWebEngineCertificateError::CertificateDateInvalid:
            fault = vorn::CertificateFault::Expired;
            break;
        case QWebEngineCertificateError::CertificateCommonNameInvalid:
            fault = vorn::CertificateFault::WrongHost;
            break;
        default:
            break;
    }
    // The browser names one fault of several (an unknown authority before a wrong date or
    // host), so the pinned certificate is judged whole here; only the service's own host is
    // ever let in by it.
    if (!m_serviceCertificatePin.isEmpty() && vorn::IsServicePage(error.url(), m_serviceBase)) {
        fault = vorn::PinnedCertificateFault(error.certificateChain(), host, m_serviceCertificatePin);
        if (fault == vorn::CertificateFault::None &&
            error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
            error.isOverridable()) {
            decision.acceptCertificate();
            return;
        }
        if (fault == vorn::CertificateFault::None) fault = vorn::CertificateFault::Invalid;
    }
    decision.rejectCertificate();
    StopConnection({host, fault, vorn::BrowserReasonText(error.type())});
}

void CTesselDlg::StopConnection(const vorn::CertificateProblem& problem) {
    if (m_connectionStopped) return;
    m_connectionStopped = true;
    m_view->stop();
    m_stoppedPanel->Show(problem);
    m_view->hide();
    m_stoppedPanel->show();
    m_stoppedPanel->setFocus();
    emit connectionStopped();
}

void CTesselDlg::OnDocumentComplete(const QUrl& address) {
    if (m_connectionStopped) {
        emit documentCompleted(address);
        return;
    }
    m_view->page()->runJavaScript(
        QStringLiteral("if (document.body) document.body.style.overflow = 'auto';"), kWorld);

    switch (vorn::ClassifyAddress(address, m_serviceBase)) {
        case vorn::PageKind::Foreign:
            NavigateToService(SignInAddress());
            break;
        case vorn::PageKind::ListStep:
            NavigateToService(QUrl(m_serviceBaseAddress + QLatin1String(vorn::kListRequestPath) +
                                   m_listCommandToken));
            break;
        case vorn::PageKind::Ordinary:
            g_returnUrl = address.toString(QUrl::FullyEncoded);
            break;
        case vorn::PageKind::ListPage:
            ReadPlateList(address);
            break;
    }
    emit documentCompleted(address);
}

void CTesselDlg::ReadPlateList(const QUrl& listPage) {
    if (m_workbench || m_handOverPending) return;
    const QPointer<CTesselDlg> self(this);
    const quint64 loadsStarted = m_loadsStarted;
    m_view->page()->runJavaScript(kReadListScript, kWorld, [self, listPage, loadsStarted](const QVariant& result) {
        if (!self || self->m_workbench || self->m_handOverPending || self->m_connectionStopped) return;
        // The browser has moved on: the next document decides once it completes. Every list
        // request has the same address, so the address alone cannot tell two list pages apart.
        if (self->m_loadsStarted != loadsStarted) return;
        const QVariantList read = result.toList();
        const QUrl readFrom = QUrl(read.value(0).toString()).adjusted(QUrl::RemoveFragment);
        if (read.size() != 2 || readFrom != listPage.adjusted(QUrl::RemoveFragment)) return;
        const QVariant& html = read.at(1);
        if (html.isNull() || !html.isValid()) return;  // no "DivText": stay on the page
        // The workbench runs modally; open it outside the browser's callback.
        self->m_handOverPending = true;
        const QString text = html.toString();
        QTimer::singleShot(0, self, [self, text, loadsStarted] {
            if (!self) return;
            self->m_handOverPending = false;
            if (self->m_loadsStarted == loadsStarted && !self->m_connectionStopped) self->HandOver(text);
        });
    });
}

void CTesselDlg::HandOver(const QString& tableText) {
    vorn::g_plateList = vorn::ParsePlateTable(tableText.toStdString());
    m_workbench = new CvstableDlg();
    m_workbench->setWindowModality(Qt::ApplicationModal);
    connect(m_workbench, &QDialog::finished, this, &CTesselDlg::OnWorkbenchFinished);
    m_workbench->show();
    emit workbenchOpened(m_workbench);
}

void CTesselDlg::OnWorkbenchFinished() {
    CvstableDlg* closed = m_workbench;
    m_workbench = nullptr;
    NavigateToService(g_returnUrl.isEmpty() ? SignInAddress() : QUrl(g_returnUrl));
    showNormal();
    activateWindow();
    raise();
    if (closed) {
        closed->Runner()->DeleteWhenEnded(closed);
        m_endingWorkbenches.emplace_back(closed);
    }
    emit handOverFinished();
}

void CTesselDlg::OnPageElementClicked(const QString& element, const QUrl& document) {
    // Both the document that was clicked and the one now shown must be the service's.
    if (m_workbench || !vorn::IsServicePage(document, m_serviceBase) ||
        !vorn::IsServicePage(m_view->url(), m_serviceBase)) {
        return;
    }
    if (element == QLatin1String("ButtonOK")) accept();
    else if (element == QLatin1String("ButtonCancel")) reject();
}

#include "tessel_dlg.moc"
