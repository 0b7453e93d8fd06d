// The portal window: hosts the service's pages, steers the browser through sign-in and the
// template request, and hands the template list to the workbench.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class CvstableDlg;
class QWebEngineProfile;
class QWebEngineView;

namespace vorn {
class ConnectionStoppedPanel;
class PageHost;
struct CertificateProblem;
struct PageCertificateError;
}

// The last ordinary service page that completed; the portal returns there after a hand-over.
extern QString g_returnUrl;

class CTesselDlg : public QDialog {
    Q_OBJECT
public:
    // `serviceBaseAddress` is scheme, host and port without a trailing slash. A null profile
    // gets an off-the-record profile of the window's own.
    CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
               QWebEngineProfile* profile, QWidget* parent = nullptr);
    // `serviceCertificatePin`, when not empty, is the SHA-256 of the one service certificate
    // accepted (32 bytes).
    CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
               const QByteArray& serviceCertificatePin, QWebEngineProfile* profile,
               QWidget* parent = nullptr);
    // With a page host made by the caller (whose widget is a child of `parent` or of none).
    CTesselDlg(const QString& serviceBaseAddress, const QString& listCommandToken,
               const QByteArray& serviceCertificatePin,
               const std::function<std::unique_ptr<vorn::PageHost>(QWidget* parent)>& makeHost,
               QWidget* parent = nullptr);
    ~CTesselDlg() override;

    vorn::PageHost* Host() const { return m_host.get(); }
    // The WebEngine view of a build that has one (a cast of the host's widget).
    QWebEngineView* View() const;
    // The open workbench, or null.
    CvstableDlg* Workbench() const;
    QUrl SignInAddress() const;
    // The panel shown instead of the pages once a certificate was refused, or null before.
    const vorn::ConnectionStoppedPanel* StoppedPanel() const;

    static constexpr int kIdmAboutBox = 0x0010;
    void OnSysCommand(int command);

signals:
    // A top-level document completed (loaded, or failed and shows the browser's error page);
    // emitted after the portal has acted on it.
    void documentCompleted(const QUrl& address);
    void workbenchOpened(CvstableDlg* workbench);
    void handOverFinished();
    // A certificate was refused: the panel replaces the pages and the portal goes nowhere else.
    void connectionStopped();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog(std::unique_ptr<vorn::PageHost> host);
    void OnDocumentComplete(const QUrl& address);
    // Every navigation of the portal's own to the service; with a pin, only after the client's
    // own handshake has met the pinned certificate.
    void NavigateToService(const QUrl& address);
    void CheckPinnedService(const std::function<void()>& then);
    bool OnCertificateError(const vorn::PageCertificateError& error);
    void StopConnection(const vorn::CertificateProblem& problem);
    void ReadPlateList(const QUrl& listPage);
    void HandOver(const QString& tableText);
    void OnWorkbenchFinished();
    void OnPageElementClicked(const QString& element, const QUrl& document);
    void ShowContextMenu(const QPoint& position);

    QString m_serviceBaseAddress;
    QUrl m_serviceBase;
    QString m_listCommandToken;
    QByteArray m_serviceCertificatePin;
    vorn::ConnectionStoppedPanel* m_stoppedPanel = nullptr;
    bool m_connectionStopped = false;
    std::unique_ptr<vorn::PageHost> m_host;
    QWidget* m_view = nullptr;
    QPointer<CvstableDlg> m_workbench;
    bool m_handOverPending = false;
    // Top-level loads started so far; a list read while it changed is not trusted.
    quint64 m_loadsStarted = 0;
    // Closed workbenches not yet deleted (their batch may still be ending); deleted with this
    // window at the latest.
    std::vector<QPointer<CvstableDlg>> m_endingWorkbenches;
};
