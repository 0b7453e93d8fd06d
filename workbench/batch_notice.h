// The notice at the end of a batch that ran while the workbench was not the active window: a tray
// message (a click on it brings the window back), or, where there is no tray, a taskbar alert and
// a tooltip over the window.
#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace vorn {

class BatchNotice : public QObject {
public:
    explicit BatchNotice(QWidget* window);

    // Shows `text`; the tooltip, when there is no tray, over the middle of `anchor`.
    void Show(const QString& text, const QWidget* anchor);

private:
    QWidget* m_window;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QTimer* m_trayHideTimer = nullptr;
};

}  // namespace vorn
