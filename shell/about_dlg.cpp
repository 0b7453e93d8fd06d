#include "about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app_icon.h"
#include "dialog_units.h"

namespace {

// Attribution lines: maker, web address, year.
constexpr const char* kMakerLine = "Vorn 开发组";
constexpr const char* kAddressLine = "https://vorn.example";
constexpr const char* kYearLine = "2022";

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 Vorn"));
    setWindowIcon(vorn::AppIcon());
    const vorn::DialogUnits du(*this);

    auto* icon = new QLabel(this);
    icon->setGeometry(du.Rect(14, 14, 20, 20));
    icon->setPixmap(vorn::AppIcon().pixmap(icon->size()));

    struct Line { const char* text; int y; };
    const Line lines[] = {{"青禾音视频加密客户端", 14}, {"版本号:2022.04.18", 27},
                          {kMakerLine, 40}, {kAddressLine, 53}, {kYearLine, 66}};
    for (const Line& line : lines) {
        auto* label = new QLabel(QString::fromUtf8(line.text), this);
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(du.Rect(42, line.y, 114, 8));
    }

    m_okButton = new QPushButton(QStringLiteral("确定"), this);
    m_okButton->setGeometry(du.Rect(114, 87, 50, 14));
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(du.X(171), du.Y(108));
}
