// For the portal's tests: waits for what happened in the window (documents that completed, the
// sign-in page after start, the workbench's exit question), never for a requested address or a
// fixed sleep; and the process-wide state put back between test functions.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest>

#include <functional>
#include <memory>

#include "engine/template_keys.h"
#include "portal/tessel_dlg.h"
#include "templates/authority_plate.h"

namespace vorn::testing {

// The first browser start on a new machine builds its font and browser caches and is slow,
// the more so on a busy one; later loads of the local pages take well under a second.
inline constexpr int kFirstStartMs = 120000;
inline constexpr int kLoadMs = 30000;

// The process-wide slots as at process start; the installed built-in keys stay.
inline void ResetProcessState() {
    g_returnUrl.clear();
    g_plateList.reset();
    ContentKey = {};
    SelectedPlateId = -1;
    SelectedPlateValue = -1;
    SelectedPlateCode = {};
    InstallBuiltinKeys(InstalledBuiltinKeys());  // the standard key active again
}

// Returns once the browser has run every script the portal asked for in its own world so far
// (a list read among them) and the events they queued have been handled.
inline bool SettlePortal(CTesselDlg& portal) {
    auto done = std::make_shared<bool>(false);
    portal.View()->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                         [done](const QVariant&) { *done = true; });
    const bool ran = QTest::qWaitFor([done] { return *done; }, kLoadMs);
    QCoreApplication::processEvents();
    return ran;
}

// Every document the portal reported completed, in order; waits consume them front to back.
class CompletedDocuments {
public:
    explicit CompletedDocuments(CTesselDlg& portal) : m_spy(&portal, &CTesselDlg::documentCompleted) {}

    // Waits until a document matching `match` completes after the ones already waited for;
    // its address, or an empty one on timeout.
    QUrl WaitFor(const std::function<bool(const QUrl&)>& match, int timeoutMs = kLoadMs) {
        QUrl found;
        (void)QTest::qWaitFor([&] {
            for (; m_next < m_spy.size(); ++m_next) {
                const QUrl address = m_spy.at(m_next).at(0).toUrl();
                if (match(address)) {
                    found = address;
                    ++m_next;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }

    bool WaitFor(const QUrl& address, int timeoutMs = kLoadMs) {
        return !WaitFor([&](const QUrl& completed) { return completed == address; }, timeoutMs).isEmpty();
    }

    // Everything reported so far, waited for or not.
    QList<QUrl> All() const {
        QList<QUrl> all;
        for (const auto& arguments : m_spy) all << arguments.at(0).toUrl();
        return all;
    }

private:
    QSignalSpy m_spy;
    qsizetype m_next = 0;
};

// A portal window with its own off-the-record profile, watched from its construction.
struct PortalUnderTest {
    PortalUnderTest(const QString& serviceBaseAddress, const QString& listCommandToken,
                    const QByteArray& serviceCertificatePin = {})
        : portal(serviceBaseAddress, listCommandToken, serviceCertificatePin, &profile),
          documents(portal) {}

    // Shows the window and waits until the sign-in page has loaded (or failed to).
    bool OpenAtSignIn() {
        portal.show();
        return documents.WaitFor(portal.SignInAddress(), kFirstStartMs);
    }

    QWebEngineProfile profile;
    CTesselDlg portal;
    CompletedDocuments documents;
};

// Answers the workbench's exit question with Yes once it is shown. Arm it before closing the
// workbench (the question runs its own loop inside close()), then check Answered(): a question
// that never came fails the test instead of leaving the run waiting.
class ExitQuestionAnswerer : public QObject {
public:
    explicit ExitQuestionAnswerer(int timeoutMs = kLoadMs) {
        m_clock.start();
        connect(&m_poll, &QTimer::timeout, this, [this, timeoutMs] {
            if (QMessageBox* box = ShownQuestion()) {
                m_answered = true;
                m_poll.stop();
                box->button(QMessageBox::Yes)->click();
            } else if (m_clock.elapsed() > timeoutMs) {
                m_poll.stop();
            }
        });
        m_poll.start(20);
    }

    // Waits for the answer; false when the question was never shown in time.
    bool Answered() {
        (void)QTest::qWaitFor([this] { return m_answered || !m_poll.isActive(); }, kLoadMs * 2);
        return m_answered;
    }

private:
    static QMessageBox* ShownQuestion() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->button(QMessageBox::Yes)) return box;
        }
        return nullptr;
    }

    QTimer m_poll;
    QElapsedTimer m_clock;
    bool m_answered = false;
};

}  // namespace vorn::testing
