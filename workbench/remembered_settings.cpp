#include "workbench/remembered_settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace vorn {

namespace {

QSettings Store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vorn"), QStringLiteral("workbench"));
}

}  // namespace

QString RememberedOutputFolder() {
    const QString folder = Store().value(QStringLiteral("outputFolder")).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberOutputFolder(const QString& folder) { Store().setValue(QStringLiteral("outputFolder"), folder); }

QList<int> RememberedColumnWidths(int columns) {
    QList<int> widths;
    for (const QVariant& width : Store().value(QStringLiteral("columnWidths")).toList()) {
        if (width.toInt() <= 0) return {};
        widths << width.toInt();
    }
    return widths.size() == columns ? widths : QList<int>();
}

void RememberColumnWidths(const QList<int>& widths) {
    QVariantList list;
    for (const int width : widths) list << width;
    Store().setValue(QStringLiteral("columnWidths"), list);
}

}  // namespace vorn
