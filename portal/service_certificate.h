// The service's certificate judged by the client: what was wrong with one the browser refused,
// whether the pin of vorn.ini lets it in, and a TLS handshake of the client's own that checks
// the pin before the browser is sent to the service.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

class QSslSocket;
class QTimer;

namespace vorn {

enum class CertificateFault {
    None,
    Untrusted,    // no trusted authority issued it
    Expired,      // outside its validity period
    WrongHost,    // does not name the service's host
    PinMismatch,  // not the certificate vorn.ini pins
    Invalid,      // anything else the browser refused
};

// What a refused certificate was, and the browser's own words for it (may be empty).
struct CertificateProblem {
    QString host;
    CertificateFault fault = CertificateFault::None;
    QString browserReason;
};

// The SHA-256 of `certificate` in DER form.
QByteArray CertificateSha256(const QSslCertificate& certificate);

// With a pin, the only certificate the client accepts is the pinned leaf, in its validity
// period and naming `host`; then an authority the system does not know is the one fault
// forgiven. `chain` starts with the leaf; `pin` is 32 bytes.
CertificateFault PinnedCertificateFault(const QList<QSslCertificate>& chain, const QString& host,
                                        const QByteArray& pin);

// A TLS handshake with the service's host and port, before the browser goes there: the browser
// does not show the certificate of a load that it trusted, so a certificate that the system
// trusts but that is not the pinned one is caught here. One check per object.
class PinnedServiceProbe : public QObject {
    Q_OBJECT
public:
    PinnedServiceProbe(const QUrl& service, const QByteArray& pin, QObject* parent);

    // Emits `finished` once, from the event loop.
    void Start();

signals:
    // `problem.fault` is None when the pinned certificate answered, or when no handshake came
    // about at all (the service is down: the browser then shows that as usual).
    void finished(const vorn::CertificateProblem& problem);

private:
    void Finish(CertificateFault fault);

    QUrl m_service;
    QByteArray m_pin;
    QSslSocket* m_socket;
    QTimer* m_timeout;
    bool m_finished = false;
};

}  // namespace vorn
