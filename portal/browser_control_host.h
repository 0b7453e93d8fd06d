// The page host of the MinGW build: the system's browser control in a native child window.
#pragma once

#include <QWidget>

#include <memory>

#include "platform/browser_control.h"
#include "portal/page_host.h"

namespace vorn {

class BrowserControlHost final : public PageHost {
    Q_OBJECT
public:
    explicit BrowserControlHost(QWidget* parent);
    ~BrowserControlHost() override;

    // False when the system has no browser control (the widget then stays empty).
    bool HasControl() const { return m_control != nullptr; }
    platform::BrowserControl* Control() const { return m_control.get(); }

    QWidget* Widget() override { return m_widget; }
    void Navigate(const QUrl& address) override;
    void Stop() override;
    QUrl Address() const override;
    void ReadElement(const QString& element, ElementRead done) override;
    void AllowScrolling() override;
    QMenu* ContextMenu(const QPoint& position) override;

private:
    void OnEvent(const platform::BrowserEvent& event);

    QWidget* m_widget;
    std::unique_ptr<platform::BrowserControl> m_control;
    QUrl m_requested;
};

}  // namespace vorn
