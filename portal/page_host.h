// The browser the portal shows the service's pages in, as the portal uses it: navigations, the
// documents that completed, the one element read from a document and the page buttons pressed.
// The portal's logic (addresses, markers, token, the list read, the hand-over) lives in
// CTesselDlg alone; a host only reports what its browser did and does what it is told.
#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "portal/service_certificate.h"

class QMenu;
class QWidget;
class QWebEngineProfile;

namespace vorn {

// A certificate the browser did not trust, as the portal judges it.
struct PageCertificateError {
    QUrl address;
    CertificateFault fault;      // the browser's own reading
    QString description;
    QList<QSslCertificate> chain;
    bool onlyAuthorityUnknown;   // the one fault a pinned certificate may answer
    bool overridable;
};

class PageHost : public QObject {
    Q_OBJECT
public:
    // The element's inner HTML and the address of the document it was read from; no `html`
    // when that document has no such element. Not called when the read failed.
    using ElementRead = std::function<void(const QUrl& document, const std::optional<QString>& html)>;
    // True lets the page load on; false refuses the certificate (the load ends).
    using CertificateDecision = std::function<bool(const PageCertificateError&)>;

    using QObject::QObject;

    virtual QWidget* Widget() = 0;
    virtual void Navigate(const QUrl& address) = 0;
    virtual void Stop() = 0;
    // The document shown, or the address a navigation is going to.
    virtual QUrl Address() const = 0;
    // Reads the element whose id (or else name) is `element` in the top-level document.
    virtual void ReadElement(const QString& element, ElementRead done) = 0;
    // Lets a page that hides its scroll bars scroll.
    virtual void AllowScrolling() = 0;
    // A menu for a right click at the widget's `position`: the browser's own items when the page
    // asked for one, or empty; the caller owns it.
    virtual QMenu* ContextMenu(const QPoint& position) = 0;
    void SetCertificateDecision(CertificateDecision decide) { m_decide = std::move(decide); }

signals:
    // A top-level navigation started.
    void loadStarted(const QUrl& address);
    // A top-level document completed at its own address: loaded, or failed and shows the
    // browser's error page. A stopped or replaced load reports nothing.
    void documentCompleted(const QUrl& address);
    // The page's "ButtonOK" or "ButtonCancel" was clicked in the document at `document`.
    void elementClicked(const QString& element, const QUrl& document);

protected:
    bool DecideCertificate(const PageCertificateError& error) const { return m_decide && m_decide(error); }

private:
    CertificateDecision m_decide;
};

// The host of this build: Qt WebEngine (a null profile gets an off-the-record one of the host's
// own), or on MinGW builds the system's browser control (no profile).
std::unique_ptr<PageHost> MakePageHost(QWebEngineProfile* profile, QWidget* parent);

// Process set-up that the host's browser needs before the QApplication exists.
void PreparePageHostEnvironment();

}  // namespace vorn
