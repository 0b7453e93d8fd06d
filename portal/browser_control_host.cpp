#include "portal/browser_control_host.h"

#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace vorn {
namespace {

std::wstring Wide(const QUrl& address) {
    return address.toString(QUrl::FullyEncoded).toStdWString();
}

QUrl FromWide(const std::wstring& address) {
    return QUrl(QString::fromStdWString(address));
}

// A native child window the control fills, following its size.
class ControlWindow final : public QWidget {
public:
    explicit ControlWindow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setFocusPolicy(Qt::StrongFocus);
    }
    platform::BrowserControl* control = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!control) return;
        const qreal scale = devicePixelRatioF();
        control->Resize(static_cast<int>(event->size().width() * scale), static_cast<int>(event->size().height() * scale));
    }
    // The control paints itself; Qt must not paint over it.
    QPaintEngine* paintEngine() const override { return control ? nullptr : QWidget::paintEngine(); }
};

}  // namespace

BrowserControlHost::BrowserControlHost(QWidget* parent) : m_widget(new ControlWindow(parent)) {
    auto* window = static_cast<ControlWindow*>(m_widget);
    // The control's events come on the GUI thread, inside its calls at times (Navigate fires
    // BeforeNavigate2 before it returns): they reach the portal from the event loop, in order.
    const QPointer<BrowserControlHost> self(this);
    m_control = platform::BrowserControl::Create(static_cast<std::uintptr_t>(m_widget->winId()),
                                                 [self](const platform::BrowserEvent& event) {
        QTimer::singleShot(0, self, [self, event] {
            if (self) self->OnEvent(event);
        });
    });
    window->control = m_control.get();
}

BrowserControlHost::~BrowserControlHost() {
    static_cast<ControlWindow*>(m_widget)->control = nullptr;
    m_control.reset();
    delete m_widget;
}

void BrowserControlHost::OnEvent(const platform::BrowserEvent& event) {
    const QUrl address = FromWide(event.address);
    switch (event.kind) {
        case platform::BrowserEvent::Kind::NavigationStarted:
            m_requested = address;
            emit loadStarted(address);
            break;
        case platform::BrowserEvent::Kind::DocumentCompleted:
        case platform::BrowserEvent::Kind::NavigationFailed:
            emit documentCompleted(address);
            break;
        case platform::BrowserEvent::Kind::ElementClicked:
            emit elementClicked(QString::fromStdWString(event.element), address);
            break;
    }
}

void BrowserControlHost::Navigate(const QUrl& address) {
    m_requested = address;
    if (m_control) m_control->Navigate(Wide(address));
}

void BrowserControlHost::Stop() {
    if (m_control) m_control->Stop();
}

QUrl BrowserControlHost::Address() const {
    return m_control ? FromWide(m_control->Address()) : m_requested;
}

void BrowserControlHost::ReadElement(const QString& element, ElementRead done) {
    // As on Linux the answer comes later, from the event loop: the portal's checks of what
    // happened meanwhile then mean the same on both.
    const QPointer<BrowserControlHost> self(this);
    QTimer::singleShot(0, this, [self, element, done = std::move(done)] {
        if (!self || !self->m_control) return;
        std::wstring document;
        std::optional<std::wstring> html;
        if (!self->m_control->ReadElement(element.toStdWString(), document, html)) return;
        done(FromWide(document), html ? std::optional<QString>(QString::fromStdWString(*html)) : std::nullopt);
    });
}

void BrowserControlHost::AllowScrolling() {
    if (m_control) m_control->AllowScrolling();
}

QMenu* BrowserControlHost::ContextMenu(const QPoint&) {
    // The control shows its own menu for a click inside it; this one is for the window's edge.
    return new QMenu(m_widget);
}

std::unique_ptr<PageHost> MakePageHost(QWebEngineProfile*, QWidget* parent) {
    return std::make_unique<BrowserControlHost>(parent);
}

void PreparePageHostEnvironment() {}

}  // namespace vorn
