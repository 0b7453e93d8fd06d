// What the portal says about the connection to the service: the panel that replaces the pages
// when a certificate was refused, and the bar over them when the pages travel unencrypted.
#pragma once

#include <QLabel>
#include <QUrl>
#include <QWidget>

#include "portal/service_certificate.h"

namespace vorn {

// Stands where the service's pages would be, for good: what is wrong, that the connection was
// stopped, and who can help. It offers no way on.
class ConnectionStoppedPanel : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionStoppedPanel(QWidget* parent = nullptr);

    void Show(const CertificateProblem& problem);
    QString Text() const;

private:
    QLabel* m_title;
    QLabel* m_details;
};

// The browser's reason for refusing a certificate (a QWebEngineCertificateError::Type), in the
// interface language; the browser's own words are English whatever the user's language.
QString BrowserReasonText(int errorType);

// True for an http:// service on a host other than this machine: the sign-in password and
// the list request's token cross a network in the clear.
bool IsUnencryptedRemote(const QUrl& serviceBase);

// The bar that says so, shown from the start.
QLabel* MakeUnencryptedBar(const QUrl& serviceBase, QWidget* parent);

}  // namespace vorn
