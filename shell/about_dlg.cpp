/*
 * Lays out a fixed-size About box in dialog units, so that positions follow the dialog's font, and
 * closes it through the OK button.
 */
#include "shell/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "shell/app_icon.h"
#include "shell/dialog_units.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("关于 Vorn"));
    setWindowIcon(vorn::AppIcon());
    const vorn::DialogUnits du(*this);

    auto* icon = new QLabel(this);
    icon->setGeometry(du.Rect(14, 14, 20, 20));
    // The pixmap is asked for at the label's size, so the geometry must be set first.
    icon->setPixmap(vorn::AppIcon().pixmap(icon->size()));

    // A picture has no text for a screen reader to speak.
    icon->setAccessibleName(tr("Vorn 图标"));

    // Product, version, then the attribution lines: maker, web address, year.
    struct Line { QString text; int y; };
    const Line lines[] = {{tr("青禾音视频加密客户端"), 14}, {tr("版本号:2022.04.18"), 27},
                          {tr("Vorn 开发组"), 40}, {QStringLiteral("https://vorn.example"), 53},
                          {QStringLiteral("2022"), 66}};
    for (const Line& line : lines) {
        auto* label = new QLabel(line.text, this);
        // Keeps Qt from guessing that a line is rich text.
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(du.Rect(42, line.y, 114, 8));
    }

    m_okButton = new QPushButton(tr("确定"), this);
    m_okButton->setGeometry(du.Rect(114, 87, 50, 14));
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(du.X(171), du.Y(108));
}
