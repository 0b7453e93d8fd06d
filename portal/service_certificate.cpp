/*
 * Judges a service certificate against a pinned SHA-256 and makes a TLS handshake of its own to
 * get a chain to judge. A probe serves once: Start arms a timer and connects, and the first of
 * handshake, socket error or timeout to reach Finish settles the result. Only a completed
 * handshake leads to a judgement, so a result of None does not prove that the pin matched.
 */
#include "portal/service_certificate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSslSocket>
#include <QTimer>

namespace vorn {

namespace {

constexpr int kProbeTimeoutMs = 15000;

// Faults that only say no known authority stands behind the certificate.
bool OnlyUntrusted(QSslError::SslError error) {
    switch (error) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            return true;
        default:
            return false;
    }
}

}  // namespace

QByteArray CertificateSha256(const QSslCertificate& certificate) {
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
}

CertificateFault PinnedCertificateFault(const QList<QSslCertificate>& chain, const QString& host,
                                        const QByteArray& pin) {
    // The emptiness test comes first because first() needs an element. An empty pin also ends
    // here, as a SHA-256 digest has 32 bytes.
    if (chain.isEmpty() || CertificateSha256(chain.first()) != pin) return CertificateFault::PinMismatch;
    const QSslCertificate& leaf = chain.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (leaf.isBlacklisted()) return CertificateFault::Invalid;
    if (now < leaf.effectiveDate() || now > leaf.expiryDate()) return CertificateFault::Expired;
    // Authority faults are skipped and the first other one decides: SelfSignedCertificate followed
    // by HostNameMismatch gives WrongHost.
    for (const QSslError& error : QSslCertificate::verify(chain, host)) {
        if (error.error() == QSslError::HostNameMismatch) return CertificateFault::WrongHost;
        if (error.error() == QSslError::CertificateExpired ||
            error.error() == QSslError::CertificateNotYetValid) {
            return CertificateFault::Expired;
        }
        if (!OnlyUntrusted(error.error())) return CertificateFault::Invalid;
    }
    return CertificateFault::None;
}

PinnedServiceProbe::PinnedServiceProbe(const QUrl& service, const QByteArray& pin, QObject* parent)
    : QObject(parent), m_service(service), m_pin(pin), m_socket(new QSslSocket(this)),
      m_timeout(new QTimer(this)) {
    // The pin decides, not the system's authorities: the handshake completes whatever the
    // certificate, and the chain is judged once it has.
    m_socket->setPeerVerifyMode(QSslSocket::QueryPeer);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        Finish(PinnedCertificateFault(m_socket->peerCertificateChain(), m_service.host(), m_pin));
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] { Finish(CertificateFault::None); });
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { Finish(CertificateFault::None); });
}

void PinnedServiceProbe::Start() {
    m_timeout->start(kProbeTimeoutMs);
    m_socket->connectToHostEncrypted(m_service.host(), quint16(m_service.port(443)));
}

void PinnedServiceProbe::Finish(CertificateFault fault) {
    // The first outcome wins. The flag is set before abort(), so a signal raised by closing the
    // socket cannot report a second one.
    if (m_finished) return;
    m_finished = true;
    m_timeout->stop();
    m_socket->abort();
    CertificateProblem problem{m_service.host(), fault, {}};
    // Finish can run inside a signal of the socket, so the report waits for the event loop, where
    // the receiver may dispose of the probe.
    QTimer::singleShot(0, this, [this, problem] { emit finished(problem); });
}

}  // namespace vorn
