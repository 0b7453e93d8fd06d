#include "portal/connection_notice.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QWebEngineCertificateError>
#include <QVBoxLayout>

namespace vorn {

namespace {

QString FaultText(CertificateFault fault) {
    switch (fault) {
        case CertificateFault::Untrusted:
            return ConnectionStoppedPanel::tr("证书不是由受信任的机构签发的");
        case CertificateFault::Expired:
            return ConnectionStoppedPanel::tr("证书已过期或尚未生效");
        case CertificateFault::WrongHost:
            return ConnectionStoppedPanel::tr("证书不属于这个主机");
        case CertificateFault::PinMismatch:
            return ConnectionStoppedPanel::tr("证书不是 vorn.ini 中 ServiceCertificateSha256 指定的证书");
        case CertificateFault::Invalid:
        case CertificateFault::None:
            break;
    }
    return ConnectionStoppedPanel::tr("证书无效");
}

}  // namespace

QString BrowserReasonText(int errorType) {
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
    return QCoreApplication::translate("vorn::ConnectionStoppedPanel", "浏览器拒绝了证书（错误代码 %1）").arg(errorType);
}

ConnectionStoppedPanel::ConnectionStoppedPanel(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_details(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(m_title);
    layout->addWidget(m_details);
    layout->addStretch();
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_details->setWordWrap(true);
    m_details->setTextFormat(Qt::PlainText);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_details->setFocusPolicy(Qt::StrongFocus);
    m_title->setText(tr("已停止连接服务"));
    setAccessibleName(m_title->text());
}

void ConnectionStoppedPanel::Show(const CertificateProblem& problem) {
    QString details = tr("无法安全连接 %1：%2。").arg(problem.host, FaultText(problem.fault));
    if (!problem.browserReason.isEmpty()) {
        details += QLatin1Char('\n') + tr("浏览器给出的原因：%1").arg(problem.browserReason);
    }
    details += QLatin1String("\n\n") +
               tr("客户端已停止这个连接：不会打开服务的网页，也不会再向服务发送任何内容（登录信息、模板列表请求）。") +
               QLatin1String("\n\n") +
               tr("请联系服务运营方：他们可以检查服务的证书，或提供新的 vorn.ini。");
    m_details->setText(details);
    setAccessibleDescription(details);
    m_details->setAccessibleName(details);
}

QString ConnectionStoppedPanel::Text() const {
    return m_title->text() + QLatin1Char('\n') + m_details->text();
}

bool IsUnencryptedRemote(const QUrl& serviceBase) {
    if (serviceBase.scheme() != QLatin1String("http")) return false;
    const QString host = serviceBase.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

QLabel* MakeUnencryptedBar(const QUrl& serviceBase, QWidget* parent) {
    auto* bar = new QLabel(
        ConnectionStoppedPanel::tr("与 %1 的连接未加密：登录密码和模板列表会以明文经过网络。")
            .arg(serviceBase.host()),
        parent);
    bar->setWordWrap(true);
    bar->setMargin(6);
    // A strip above the pages: the pages take the height.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0xfff3cd));
    palette.setColor(QPalette::WindowText, QColor(0x664d03));
    bar->setPalette(palette);
    bar->setAccessibleName(bar->text());
    return bar;
}

}  // namespace vorn
