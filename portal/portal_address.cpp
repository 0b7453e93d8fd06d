#include "portal/portal_address.h"

namespace vorn {

namespace {

int PortOf(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

bool IsServicePage(const QUrl& page, const QUrl& serviceBase) {
    if (!page.isValid() || !serviceBase.isValid()) return false;
    if (page.scheme() != serviceBase.scheme() || page.host() != serviceBase.host() ||
        PortOf(page) != PortOf(serviceBase) || !page.userInfo().isEmpty()) {
        return false;
    }
    QString basePath = serviceBase.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    const QString path = page.path();
    return basePath.isEmpty() || path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

PageKind ClassifyAddress(const QUrl& page, const QUrl& serviceBase) {
    if (!IsServicePage(page, serviceBase)) return PageKind::Foreign;
    const QString address = page.toString(QUrl::FullyEncoded);
    if (address.contains(QLatin1String(kListStepMarker))) return PageKind::ListStep;
    if (!address.contains(QLatin1String(kListPageMarker))) return PageKind::Ordinary;
    return PageKind::ListPage;
}

}  // namespace vorn
