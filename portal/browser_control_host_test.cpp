// The system's browser control as the portal hosts it, as far as wine can show it: created in
// the portal's window, asked to navigate, and its events (those of stub frames and documents
// among them) turned into the host's signals. Wine's control renders nothing; docs/windows.md
// lists what a real Windows must show beyond this.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <vector>

#include "portal/browser_control_host.h"

using namespace vorn;

namespace {

// An object that is not the control: what a frame's events carry.
class StubFrame final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Hands an event in as the control delivers it: (object, URL, ...) with the URL by reference
// in a VARIANT, the arguments last first.
void Deliver(BrowserControlHost& host, DISPID id, IDispatch* object, const wchar_t* url) {
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    VariantInit(&arguments[1]);
    arguments[0].vt = VT_VARIANT | VT_BYREF;
    arguments[0].pvarVal = &address;
    arguments[1].vt = VT_DISPATCH;
    arguments[1].pdispVal = object;
    DISPPARAMS parameters{arguments, nullptr, 2, 0};
    host.Control()->Deliver(id, &parameters);
    VariantClear(&address);
}

IDispatch* TopLevel(BrowserControlHost& host) {
    return static_cast<IWebBrowser2*>(host.Control()->Browser());
}

QStringList Addresses(const QSignalSpy& spy) {
    QStringList addresses;
    for (const auto& arguments : spy) addresses << arguments.at(0).toUrl().toString();
    return addresses;
}

}  // namespace

class BrowserControlHostTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_host = std::make_unique<BrowserControlHost>(m_window.get());
        m_window->show();
    }
    void cleanup() {
        m_host.reset();
        m_window.reset();
    }

    void createdInTheWindow() {
        QVERIFY2(m_host->HasControl(), "the system's browser control could not be created");
        QCOMPARE(m_host->Widget()->parentWidget(), m_window.get());
        QVERIFY(m_host->Widget()->testAttribute(Qt::WA_NativeWindow));
    }

    // A navigation asked for reaches the control: it reports the top-level navigation started.
    void navigationRequestReachesTheControl() {
        QVERIFY(m_host->HasControl());
        QSignalSpy started(m_host.get(), &PageHost::loadStarted);
        const QUrl address(QStringLiteral("http://127.0.0.1:9/EntryManagerAccount/LogOn?version=20220418"));
        m_host->Navigate(address);
        QVERIFY(started.wait(10000));
        QCOMPARE(started.at(0).at(0).toUrl(), address);
    }

    // Only the top-level document counts; a failed navigation completes once, at the address
    // that failed, and not again with the browser's error page.
    void eventsOfStubDocuments() {
        QVERIFY(m_host->HasControl());
        // Whatever the control does on its own is over before the staged events.
        QTest::qWait(0);
        QSignalSpy started(m_host.get(), &PageHost::loadStarted);
        QSignalSpy completed(m_host.get(), &PageHost::documentCompleted);
        StubFrame frame;
        IDispatch* top = TopLevel(*m_host);
        Deliver(*m_host, DISPID_BEFORENAVIGATE2, top, L"http://127.0.0.1:3740/Home/Index");
        Deliver(*m_host, DISPID_BEFORENAVIGATE2, &frame, L"http://ads.test/frame");
        Deliver(*m_host, DISPID_DOCUMENTCOMPLETE, &frame, L"http://ads.test/frame");
        Deliver(*m_host, DISPID_DOCUMENTCOMPLETE, top, L"http://127.0.0.1:3740/Home/Index");
        Deliver(*m_host, DISPID_BEFORENAVIGATE2, top, L"http://127.0.0.1:9/gone");
        Deliver(*m_host, DISPID_NAVIGATEERROR, top, L"http://127.0.0.1:9/gone");
        Deliver(*m_host, DISPID_DOCUMENTCOMPLETE, top, L"res://ieframe.dll/dnserror.htm");
        Deliver(*m_host, DISPID_BEFORENAVIGATE2, top, L"http://127.0.0.1:3740/Home/Index#top");
        Deliver(*m_host, DISPID_DOCUMENTCOMPLETE, top, L"http://127.0.0.1:3740/Home/Index#top");
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 3, 5000);
        QCOMPARE(Addresses(started), (QStringList{"http://127.0.0.1:3740/Home/Index", "http://127.0.0.1:9/gone",
                                                   "http://127.0.0.1:3740/Home/Index#top"}));
        QCOMPARE(Addresses(completed), (QStringList{"http://127.0.0.1:3740/Home/Index", "http://127.0.0.1:9/gone",
                                                     "http://127.0.0.1:3740/Home/Index#top"}));
    }

private:
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<BrowserControlHost> m_host;
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BrowserControlHostTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_control_host_test.moc"
