/*
 * Picks the way to notify anew on each Show, by asking whether a tray exists at that moment. The
 * tray icon and its hide timer are made on first need and reused afterwards; without a tray
 * neither is created.
 */
#include "workbench/batch_notice.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace vorn {

namespace {

constexpr int kNoticeMs = 10000;  // how long the notice stays

}  // namespace

BatchNotice::BatchNotice(QWidget* window) : QObject(window), m_window(window) {}

void BatchNotice::Show(const QString& text, const QWidget* anchor) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_trayIcon) {
            m_trayIcon = new QSystemTrayIcon(m_window->windowIcon(), this);
            m_trayIcon->setToolTip(m_window->windowTitle());
            // The window is also the connection's context object, so the captured pointer is not
            // used once the window is gone.
            connect(m_trayIcon, &QSystemTrayIcon::messageClicked, m_window, [window = m_window] {
                window->raise();
                window->activateWindow();
            });
            // The icon is there only for the message: it goes again a little after it.
            m_trayHideTimer = new QTimer(m_trayIcon);
            m_trayHideTimer->setSingleShot(true);
            connect(m_trayHideTimer, &QTimer::timeout, m_trayIcon, &QSystemTrayIcon::hide);
        }
        m_trayIcon->show();
        m_trayIcon->showMessage(m_window->windowTitle(), text, QSystemTrayIcon::Information, kNoticeMs);
        // Starting a running timer restarts it, so a second notice gets its full 12000 ms before
        // the icon goes.
        m_trayHideTimer->start(kNoticeMs + 2000);
        return;
    }
    QApplication::alert(m_window);
    QToolTip::showText(m_window->mapToGlobal(anchor->geometry().center()), text, m_window, QRect(),
                       kNoticeMs);
}

}  // namespace vorn
