/*
 * Shows the service's web pages in a window and hands the plate list found in one of them to a
 * modal workbench. Each completed document is classified, which leads to a navigation, a
 * remembered return address or a reading of the list. Reading is asynchronous, so its result
 * counts only if no other load has begun since. When the workbench closes, the window returns to
 * the remembered page. With a pin set, service loads are probed as well, and a certificate fault
 * replaces the page with a panel for the rest of the window's life.
 */
#include "portal/tessel_dlg.h"

#include <QKeyEvent>
#include <QScreen>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "portal/connection_notice.h"
#include "portal/page_host.h"
#include "portal/portal_address.h"
#include "portal/service_certificate.h"
#include "shell/about_dlg.h"
#include "shell/app_icon.h"
#include "shell/dialog_units.h"
#include "templates/authority_plate.h"
#include "workbench/vstable_dlg.h"

// Address of the last Ordinary page, empty until one completes. Being global, it outlives a window
// and is shared by all windows of this class.
QString g_returnUrl;

namespace {

const QUrl kStartPage(QStringLiteral("qrc:/vorn/portal/start.html"));

}  // namespace

CTesselDlg::CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
                       QWebEngineProfile* profile, QWidget* parent)
    : CTesselDlg(serviceBaseAddress, listCommandToken, QByteArray(), profile, parent) {}

CTesselDlg::CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
                       const QByteArray& serviceCertificatePin, QWebEngineProfile* profile,
                       QWidget* parent)
    : CTesselDlg(serviceBaseAddress, listCommandToken, serviceCertificatePin,
                 [profile](QWidget* hostParent) { return vorn::MakePageHost(profile, hostParent); }, parent) {}

CTesselDlg::CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
                       const QByteArray& serviceCertificatePin,
                       const std::function<std::unique_ptr<vorn::PageHost>(QWidget* parent)>& makeHost,
                       QWidget* parent)
    : QDialog(parent),
      m_serviceBaseAddress(serviceBaseAddress),
      m_serviceBase(serviceBaseAddress),
      m_listCommandToken(listCommandToken),
      m_serviceCertificatePin(serviceCertificatePin) {
    // The base dialog and the members above exist by now, so the factory can take this window as
    // parent. Both shorter constructors end here too; the one without a pin passes an empty array,
    // which turns the pin checks off.
    OnInitDialog(makeHost(this));
}

CTesselDlg::~CTesselDlg() {
    // A workbench whose worker is still ending handles events while it is deleted; nothing of
    // the browser may reach this window by then.
    QObject::disconnect(m_host.get(), nullptr, this, nullptr);
    delete m_workbench.data();
    for (const auto& workbench : m_endingWorkbenches) delete workbench.data();
    m_host.reset();
}


CvstableDlg* CTesselDlg::Workbench() const {
    return m_workbench;
}

QUrl CTesselDlg::SignInAddress() const {
    return QUrl(m_serviceBaseAddress + QLatin1String(vorn::kSignInPath));
}

const vorn::ConnectionStoppedPanel* CTesselDlg::StoppedPanel() const {
    // The panel exists from the start but stays hidden, so callers get null until the connection
    // has been stopped.
    return m_connectionStopped ? m_stoppedPanel : nullptr;
}

void CTesselDlg::OnInitDialog(std::unique_ptr<vorn::PageHost> host) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    const vorn::DialogUnits du(*this);
    // The layout's size, within the screen's free room (at a large scale it can exceed it); the
    // window may be resized either way.
    QSize size(du.X(498), du.Y(381));
    // Width and height are limited separately: 1200x700 on a free area of 1024x768 becomes
    // 1024x700.
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    m_host = std::move(host);
    m_view = m_host->Widget();
    m_stoppedPanel = new vorn::ConnectionStoppedPanel(this);
    m_stoppedPanel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (vorn::IsUnencryptedRemote(m_serviceBase)) {
        layout->addWidget(vorn::MakeUnencryptedBar(m_serviceBase, this));
    }
    layout->addWidget(m_view, 1);
    // View and panel have the same stretch, and one of them is hidden at a time, so the visible
    // one fills the window.
    layout->addWidget(m_stoppedPanel, 1);

    connect(m_host.get(), &vorn::PageHost::loadStarted, this, [this](const QUrl& address) {
        // Counts loads of any address; ReadPlateList compares the count to notice that the browser
        // has moved on.
        ++m_loadsStarted;
        // The pages' own navigations (the sign-in form, links) are checked as they go.
        if (!m_serviceCertificatePin.isEmpty() && vorn::IsServicePage(address, m_serviceBase)) {
            // The load is already under way, so success needs no action; a fault still stops the
            // connection.
            CheckPinnedService([] {});
        }
    });
    connect(m_host.get(), &vorn::PageHost::documentCompleted, this, &CTesselDlg::OnDocumentComplete);
    connect(m_host.get(), &vorn::PageHost::elementClicked, this, &CTesselDlg::OnPageElementClicked);
    m_host->SetCertificateDecision([this](const vorn::PageCertificateError& error) { return OnCertificateError(error); });

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &CTesselDlg::ShowContextMenu);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { OnSysCommand(kIdmAboutBox); });

    setWindowIcon(vorn::AppIcon());
    setWindowTitle(tr("青禾音视频加密客户端"));
    m_view->setAccessibleName(tr("服务页面"));
    m_view->setAccessibleDescription(tr("登录并选择权限模版的网页"));
    // Navigation comes last, so that the handlers and the certificate decision are in place for
    // the first load.
    m_host->Navigate(kStartPage);
}

void CTesselDlg::keyPressEvent(QKeyEvent* event) {
    // Escape left over by a page must not end the application; the window closes through its
    // close box or the pages' own buttons.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void CTesselDlg::ShowContextMenu(const QPoint& position) {
    QMenu* menu = m_host->ContextMenu(position);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(tr("关于Vorn(&A)..."), this, [this] { OnSysCommand(kIdmAboutBox); });
    // popup() returns at once, so the menu must outlive this call and deletes itself on closing.
    menu->popup(m_view->mapToGlobal(position));
}

void CTesselDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) != kIdmAboutBox) return;
    CAboutDlg about(this);
    about.exec();
}

// With a pin the navigation happens later, after the probe reports, and not at all if it finds a
// fault.
void CTesselDlg::NavigateToService(const QUrl& address) {
    if (m_serviceCertificatePin.isEmpty()) {
        m_host->Navigate(address);
        return;
    }
    CheckPinnedService([this, address] { m_host->Navigate(address); });
}

void CTesselDlg::CheckPinnedService(const std::function<void()>& then) {
    if (m_connectionStopped) return;
    auto* probe = new vorn::PinnedServiceProbe(m_serviceBase, m_serviceCertificatePin, this);
    connect(probe, &vorn::PinnedServiceProbe::finished, this,
            [this, probe, then](const vorn::CertificateProblem& problem) {
                probe->deleteLater();
                // Several probes can run at once, and the browser can report a fault too, so the
                // connection may have been stopped while this one was waiting.
                if (m_connectionStopped) return;
                if (problem.fault != vorn::CertificateFault::None) StopConnection(problem);
                else then();
            });
    probe->Start();
}

bool CTesselDlg::OnCertificateError(const vorn::PageCertificateError& error) {
    const QString host = error.address.host();
    vorn::CertificateFault fault = error.fault;
    // The browser names one fault of several (an unknown authority before a wrong date or
    // host), so the pinned certificate is judged whole here; only the service's own host is
    // ever let in by it.
    if (!m_serviceCertificatePin.isEmpty() && vorn::IsServicePage(error.address, m_serviceBase)) {
        fault = vorn::PinnedCertificateFault(error.chain, host, m_serviceCertificatePin);
        if (fault == vorn::CertificateFault::None && error.onlyAuthorityUnknown && error.overridable) {
            return true;
        }
        // The certificate passed the pin's own checks, but the browser's objection is of another
        // kind or cannot be overridden. The load is refused, and None would give the panel no
        // fault to name.
        if (fault == vorn::CertificateFault::None) fault = vorn::CertificateFault::Invalid;
    }
    StopConnection({host, fault, error.description});
    return false;
}

void CTesselDlg::StopConnection(const vorn::CertificateProblem& problem) {
    // The first problem stays on the panel; later ones are dropped, and connectionStopped is
    // emitted once.
    if (m_connectionStopped) return;
    m_connectionStopped = true;
    m_host->Stop();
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
    m_host->AllowScrolling();

    switch (vorn::ClassifyAddress(address, m_serviceBase)) {
        case vorn::PageKind::Foreign:
            NavigateToService(SignInAddress());
            break;
        case vorn::PageKind::ListStep:
            NavigateToService(QUrl(m_serviceBaseAddress + QLatin1String(vorn::kListRequestPath) +
                                   m_listCommandToken));
            break;
        case vorn::PageKind::Ordinary:
            // List pages are not remembered, so closing the workbench does not navigate back to a
            // page that would open it again.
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
    // If this is 5 now and another load makes it 6 before the answer arrives, the answer is
    // dropped.
    const quint64 loadsStarted = m_loadsStarted;
    m_host->ReadElement(QStringLiteral("DivText"), [self, listPage, loadsStarted](const QUrl& document,
                                                                              const std::optional<QString>& html) {
        // The answer may arrive after the window is gone or its state has changed, so the
        // conditions checked before the request are checked again.
        if (!self || self->m_workbench || self->m_handOverPending || self->m_connectionStopped) return;
        // The browser has moved on: the next document decides once it completes. Every list
        // request has the same address, so the address alone cannot tell two list pages apart.
        if (self->m_loadsStarted != loadsStarted) return;
        // Fragments are ignored: list and list#top count as the same document.
        if (document.adjusted(QUrl::RemoveFragment) != listPage.adjusted(QUrl::RemoveFragment)) return;
        if (!html) return;  // no "DivText": stay on the page
        // The workbench runs modally; open it outside the browser's callback.
        self->m_handOverPending = true;
        const QString text = *html;
        // A load may also begin before this timer fires, hence the second comparison. The pending
        // flag is cleared either way, or no later list page could be read.
        QTimer::singleShot(0, self, [self, text, loadsStarted] {
            if (!self) return;
            self->m_handOverPending = false;
            if (self->m_loadsStarted == loadsStarted && !self->m_connectionStopped) self->HandOver(text);
        });
    });
}

void CTesselDlg::HandOver(const QString& tableText) {
    // The shared list is filled before the workbench is constructed, so it is ready from the
    // start.
    vorn::g_plateList = vorn::ParsePlateTable(tableText.toStdString());
    // Created without a parent, so it is deleted explicitly: through its runner after closing, or
    // by this window's destructor. show() does not block; OnWorkbenchFinished continues the flow.
    m_workbench = new CvstableDlg();
    m_workbench->setWindowModality(Qt::ApplicationModal);
    connect(m_workbench, &QDialog::finished, this, &CTesselDlg::OnWorkbenchFinished);
    m_workbench->show();
    emit workbenchOpened(m_workbench);
}

void CTesselDlg::OnWorkbenchFinished() {
    CvstableDlg* closed = m_workbench;
    // Cleared before navigating, because ReadPlateList and OnPageElementClicked ignore pages while
    // a workbench is set.
    m_workbench = nullptr;
    NavigateToService(g_returnUrl.isEmpty() ? SignInAddress() : QUrl(g_returnUrl));
    showNormal();
    activateWindow();
    raise();
    if (closed) {
        // Deletion is left to the runner, since work may still be going on after the dialog
        // closes. The entry in m_endingWorkbenches lets the destructor delete it if this window
        // goes first.
        closed->Runner()->DeleteWhenEnded(closed);
        m_endingWorkbenches.emplace_back(closed);
    }
    emit handOverFinished();
}

void CTesselDlg::OnPageElementClicked(const QString& element, const QUrl& document) {
    // Both the document that was clicked and the one now shown must be the service's.
    if (m_workbench || !vorn::IsServicePage(document, m_serviceBase) ||
        !vorn::IsServicePage(m_host->Address(), m_serviceBase)) {
        return;
    }
    // These element ids close the dialog with the accepted or rejected result; clicks on other
    // elements have no effect here.
    if (element == QLatin1String("ButtonOK")) accept();
    else if (element == QLatin1String("ButtonCancel")) reject();
}

