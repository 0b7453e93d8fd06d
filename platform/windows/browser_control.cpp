// The system's browser control hosted as an OLE object: an in-place site of the caller's window,
// DWebBrowserEvents2 for the top-level document's navigations, HTMLDocumentEvents2 for clicks.
#include "platform/browser_control.h"

#include "platform/windows/system.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <mshtmdid.h>
#include <ole2.h>
#include <oleauto.h>

namespace vorn::platform {
namespace {

// HTMLDocumentEvents2: declared by mshtml.h but in none of MinGW's import libraries.
const IID kHtmlDocumentEvents2 = {0x3050f613, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

// Releases a COM pointer at scope end.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { if (p) p->Release(); }
    // Hands out the raw slot for an out parameter without releasing what it holds, so use it only
    // while the pointer is still null.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Copies by the stored length, so embedded zeros survive, and leaves the BSTR to its owner. A null
// BSTR is COM's ordinary empty string.
std::wstring FromBstr(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// For strings received through out parameters, which the caller must free. Strings inside an
// event's arguments belong to the sender and go through FromBstr instead.
std::wstring TakeBstr(BSTR text) {
    std::wstring result = FromBstr(text);
    SysFreeString(text);
    return result;
}

// A VARIANT argument that may come by reference.
const VARIANT* Value(const VARIANT& argument) {
    // Only VT_BYREF | VT_VARIANT leads one step on to an inner VARIANT; a string by reference,
    // VT_BYREF | VT_BSTR, comes back unchanged and is resolved in TextArgument.
    return (argument.vt & VT_BYREF) && (argument.vt & ~VT_BYREF) == VT_VARIANT ? argument.pvarVal : &argument;
}

std::wstring TextArgument(const VARIANT& argument) {
    const VARIANT* value = Value(argument);
    if (value->vt == VT_BSTR) return FromBstr(value->bstrVal);
    if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal) return FromBstr(*value->pbstrVal);
    return {};
}

class Control;

// DWebBrowserEvents2 and HTMLDocumentEvents2 reach the control through dispatch sinks.
class EventSink final : public IDispatch {
public:
    EventSink(Control* control, bool documentEvents) : m_control(control), m_documentEvents(documentEvents) {}
    // The sink is reference-counted, and the browser may still hold it when the control is gone.
    // From here on Invoke does nothing and answers S_OK.
    void Detach() { m_control = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The event interfaces are dispinterfaces, whose calls all arrive through
        // IDispatch::Invoke, so the IDispatch pointer serves for them too. Each sink admits only
        // the one it was made for.
        if (iid == IID_IUnknown || iid == IID_IDispatch ||
            (!m_documentEvents && iid == DIID_DWebBrowserEvents2) ||
            (m_documentEvents && iid == kHtmlDocumentEvents2)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local, because the member is gone after the delete.
        const ULONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* arguments, VARIANT* result,
                                     EXCEPINFO*, UINT*) override;

private:
    // Starts at 1 for the Control that creates the sink; a successful Advise adds the browser's
    // own reference.
    LONG m_references = 1;
    Control* m_control;
    bool m_documentEvents;
};

// Hosts the browser and turns its events into BrowserEvents for the listener. Open creates the
// object and connects the browser sink; each completed top-level document then gets a new document
// sink, because clicks are events of a document and not of the browser. Both sinks call back into
// this object, and the raw COM pointers it keeps are owned and released by hand.
class Control final : public BrowserControl,
                      public IOleClientSite,
                      public IOleInPlaceSite,
                      public IOleInPlaceFrame {
public:
    Control(HWND parent, Listener listener) : m_parent(parent), m_listener(std::move(listener)) {}

    // A false return can leave some members set; the destructor copes, since it tests each
    // pointer. A missing event connection does not count as failure: the browser then shows pages
    // without reporting navigations.
    bool Open() {
        if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(&m_object)))) {
            return false;
        }
        // The site comes before the activation, during which the object asks it for the parent
        // window and the frame.
        m_object->SetClientSite(this);
        RECT area;
        GetClientRect(m_parent, &area);
        if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_parent, &area)) ||
            FAILED(m_object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_browser)))) {
            return false;
        }
        m_browser->put_Silent(VARIANT_TRUE);  // no script error boxes over the portal
        Com<IConnectionPointContainer> points;
        if (SUCCEEDED(m_browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))) &&
            SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_browserEvents))) {
            m_browserSink = new EventSink(this, false);
            m_browserEvents->Advise(m_browserSink, &m_browserCookie);
        }
        return true;
    }

    // Events are cut off first, so that nothing calls into a half-destroyed control while the
    // browser is being released and closed.
    ~Control() override {
        DetachDocument();
        if (m_browserEvents) {
            m_browserEvents->Unadvise(m_browserCookie);
            m_browserEvents->Release();
        }
        if (m_browserSink) {
            // Detached before the release: if someone else still holds the sink, it must not keep
            // a pointer to a dead control.
            m_browserSink->Detach();
            m_browserSink->Release();
        }
        if (m_browser) m_browser->Release();
        if (m_object) {
            // The object may still call its site while it closes, so the site is withdrawn only
            // afterwards.
            m_object->Close(OLECLOSE_NOSAVE);
            m_object->SetClientSite(nullptr);
            m_object->Release();
        }
    }

    // BrowserControl
    bool Navigate(const std::wstring& address) override {
        if (!m_browser) return false;
        BSTR url = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
        // One empty VARIANT stands for all four optional arguments: flags, target frame, post data
        // and headers.
        VARIANT empty;
        VariantInit(&empty);
        // Success means only that the navigation was accepted; how it ends is told later by
        // events.
        const HRESULT result = m_browser->Navigate(url, &empty, &empty, &empty, &empty);
        SysFreeString(url);
        return SUCCEEDED(result);
    }
    void Stop() override { if (m_browser) m_browser->Stop(); }
    void Resize(int width, int height) override {
        Com<IOleInPlaceObject> inPlace;
        if (m_object && SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            // Position and clip are the same rectangle, so the browser fills the area from the
            // parent's top left corner.
            RECT area{0, 0, width, height};
            inPlace->SetObjectRects(&area, &area);
        }
    }
    // Falls back to the last navigation started while the browser has no address to show, so the
    // result can name a page that has not loaded yet.
    std::wstring Address() const override {
        BSTR url = nullptr;
        if (!m_browser || FAILED(m_browser->get_LocationURL(&url))) return m_requested;
        std::wstring shown = TakeBstr(url);
        return shown.empty() ? m_requested : shown;
    }
    bool ReadElement(const std::wstring& element, std::wstring& documentAddress,
                     std::optional<std::wstring>& html) override {
        // Cleared at once, so that old content never survives a failure. The caller can tell three
        // outcomes apart: false when the document could not be read, true without a value when no
        // element was found, and true with an empty string when the element has no content.
        html.reset();
        Com<IHTMLDocument2> document;
        if (!Document(document)) return false;
        BSTR url = nullptr;
        if (FAILED(document->get_URL(&url))) return false;
        documentAddress = TakeBstr(url);
        Com<IHTMLElement> found;
        Com<IHTMLDocument3> byId;
        BSTR name = SysAllocStringLen(element.data(), static_cast<UINT>(element.size()));
        if (SUCCEEDED(document->QueryInterface(IID_IHTMLDocument3, reinterpret_cast<void**>(&byId)))) {
            // The id is tried first and the name second. A search without a match can succeed and
            // still give a null element, so both are tested.
            if (FAILED(byId->getElementById(name, &found)) || !found) {
                Com<IHTMLElementCollection> named;
                if (SUCCEEDED(byId->getElementsByName(name, &named)) && named) {
                    VARIANT first, none;
                    VariantInit(&first);
                    VariantInit(&none);
                    // The first argument of item takes a name or a number; as the integer 0 it
                    // picks the first match, and the second argument stays empty.
                    first.vt = VT_I4;
                    first.lVal = 0;
                    Com<IDispatch> item;
                    if (SUCCEEDED(named->item(first, none, &item)) && item) {
                        item->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&found));
                    }
                }
            }
        }
        SysFreeString(name);
        if (!found) return true;
        BSTR inner = nullptr;
        if (FAILED(found->get_innerHTML(&inner))) return false;
        html = TakeBstr(inner);
        return true;
    }
    // The style belongs to the body of the current document, so the next page needs another call.
    // Without an HTML document or a body nothing happens.
    void AllowScrolling() override {
        Com<IHTMLDocument2> document;
        Com<IHTMLElement> body;
        if (!Document(document) || FAILED(document->get_body(&body)) || !body) return;
        Com<IHTMLStyle> style;
        if (SUCCEEDED(body->get_style(&style)) && style) {
            BSTR overflow = SysAllocString(L"auto");
            style->put_overflow(overflow);
            SysFreeString(overflow);
        }
    }

    void Deliver(long id, void* raw) override {
        DISPPARAMS* arguments = static_cast<DISPPARAMS*>(raw);
        // Arguments come last first. Events of frames carry the frame's own browser object.
        const auto argument = [arguments](UINT index) -> const VARIANT& {
            // With seven arguments, as in BeforeNavigate2, argument(0) is rgvarg[6] and
            // argument(1) is rgvarg[5]. The index must be below cArgs, which is why each case
            // tests the count first.
            return arguments->rgvarg[arguments->cArgs - 1 - index];
        };
        const auto topLevel = [&](UINT index) {
            const VARIANT* value = Value(argument(index));
            if (value->vt != VT_DISPATCH || !value->pdispVal || !m_browser) return false;
            // COM promises one constant pointer per object only for IUnknown, so identity is
            // compared on that interface; other interface pointers of the same object may differ.
            Com<IUnknown> a, b;
            value->pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
            m_browser->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
            return a.p == b.p;
        };
        switch (id) {
            case DISPID_BEFORENAVIGATE2:
                if (arguments->cArgs >= 2 && topLevel(0)) {
                    // Forgets an earlier failure whose error page never completed; otherwise this
                    // navigation's completion would be swallowed.
                    m_failed = false;
                    Emit({BrowserEvent::Kind::NavigationStarted, TextArgument(argument(1)), {}});
                }
                break;
            case DISPID_NAVIGATEERROR:
                if (arguments->cArgs >= 2 && topLevel(0)) {
                    // The error page that follows is the browser's own: the failure is the news.
                    m_failed = true;
                    Emit({BrowserEvent::Kind::NavigationFailed, TextArgument(argument(1)), {}});
                }
                break;
            case DISPID_DOCUMENTCOMPLETE:
                if (arguments->cArgs >= 2 && topLevel(0)) {
                    // A navigation brings a new document, and a sink on the old one hears nothing
                    // of its clicks.
                    AttachDocument();
                    // An address that cannot be reached gives NavigationStarted, then
                    // NavigationFailed; the completion of the error page is dropped here and
                    // clears the flag.
                    if (m_failed) m_failed = false;
                    else Emit({BrowserEvent::Kind::DocumentCompleted, TextArgument(argument(1)), {}});
                }
                break;
            default:
                break;
        }
    }

    // Borrowed: no reference is added, so the pointer must not be used after the control is gone.
    // It is an IWebBrowser2 and must be cast back to exactly that.
    void* Browser() const override { return m_browser; }

    // Climbs from the clicked node towards the root until an id or name matches one of the two
    // buttons, so that a click on an image inside a button still counts as the button's. Clicks
    // without such an ancestor are not reported.
    void OnDocumentClick(DISPPARAMS* arguments) {
        if (!arguments || arguments->cArgs < 1) return;
        const VARIANT* value = Value(arguments->rgvarg[0]);
        if (value->vt != VT_DISPATCH || !value->pdispVal) return;
        Com<IHTMLEventObj> event;
        Com<IHTMLElement> node;
        if (FAILED(value->pdispVal->QueryInterface(IID_IHTMLEventObj, reinterpret_cast<void**>(&event))) ||
            FAILED(event->get_srcElement(&node.p)) || !node) {
            return;
        }
        IHTMLElement* current = node.p;
        // The loop owns a reference of its own to `current`, apart from the one `node` releases,
        // so each step can release its element in the same way.
        current->AddRef();
        while (current) {
            std::wstring names[2];
            BSTR id = nullptr;
            if (SUCCEEDED(current->get_id(&id))) names[0] = TakeBstr(id);
            VARIANT name;
            VariantInit(&name);
            BSTR attribute = SysAllocString(L"name");
            // FromBstr, not TakeBstr: the string belongs to the VARIANT, and VariantClear frees it
            // below.
            if (SUCCEEDED(current->getAttribute(attribute, 0, &name)) && name.vt == VT_BSTR) names[1] = FromBstr(name.bstrVal);
            SysFreeString(attribute);
            VariantClear(&name);
            for (const std::wstring& candidate : names) {
                if (candidate == L"ButtonOK" || candidate == L"ButtonCancel") {
                    current->Release();
                    Com<IHTMLDocument2> document;
                    std::wstring address;
                    BSTR url = nullptr;
                    // The address comes from the document whose clicks are heard, not from the
                    // browser's current location.
                    if (m_document && SUCCEEDED(m_document->get_URL(&url))) address = TakeBstr(url);
                    Emit({BrowserEvent::Kind::ElementClicked, address, candidate});
                    return;
                }
            }
            IHTMLElement* parent = nullptr;
            // Above the root there is no parent, and null ends the loop.
            if (FAILED(current->get_parentElement(&parent))) parent = nullptr;
            current->Release();
            current = parent;
        }
    }

    // IUnknown: one object is the site, the in-place site and the frame; its life is the
    // BrowserControl's, so references are not counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Each interface needs its own cast, because the bases have separate vtables and the
        // pointers differ. IUnknown is answered through the same base each time, which keeps the
        // object's COM identity constant.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceFrame || iid == IID_IOleInPlaceUIWindow) *out = static_cast<IOleInPlaceFrame*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        *window = m_parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // A null `document` tells the browser that the frame window is also the document window. The
    // frame goes out without AddRef, as this object does not count references. Position and clip
    // both cover the parent's whole client area.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        *frame = this;
        *document = nullptr;
        GetClientRect(m_parent, position);
        GetClientRect(m_parent, clip);
        info->fMDIApp = FALSE;
        info->hwndFrame = m_parent;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, tool bars or accelerators of its own.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE says that the key was not translated here.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    void Emit(const BrowserEvent& event) {
        // Recorded before the listener runs, so that a listener calling Address during
        // NavigationStarted already has the new address as the fallback.
        if (event.kind == BrowserEvent::Kind::NavigationStarted) m_requested = event.address;
        if (m_listener) m_listener(event);
    }

    // Fails while the browser has no document yet, and also when what it shows is not HTML.
    bool Document(Com<IHTMLDocument2>& document) const {
        Com<IDispatch> dispatch;
        return m_browser && SUCCEEDED(m_browser->get_Document(&dispatch)) && dispatch &&
               SUCCEEDED(dispatch->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&document)));
    }

    // Clicks are heard on the document as a whole, as on Linux, so that a page cannot hide a
    // button from the portal by handling its click first.
    void AttachDocument() {
        // Connecting over an existing sink would overwrite its pointers and lose their references,
        // so the old document is let go first.
        DetachDocument();
        Com<IHTMLDocument2> document;
        if (!Document(document)) return;
        Com<IConnectionPointContainer> points;
        if (FAILED(document->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))) ||
            FAILED(points->FindConnectionPoint(kHtmlDocumentEvents2, &m_documentEvents))) {
            return;
        }
        m_documentSink = new EventSink(this, true);
        if (FAILED(m_documentEvents->Advise(m_documentSink, &m_documentCookie))) {
            DetachDocument();
            return;
        }
        // The reference moves to the member; clearing `document.p` keeps the scope's end from
        // releasing it.
        m_document = document.p;
        document.p = nullptr;
    }
    // Works from a partly attached state and leaves all three pointers null, so a repeated call
    // does nothing.
    void DetachDocument() {
        if (m_documentEvents) {
            m_documentEvents->Unadvise(m_documentCookie);
            m_documentEvents->Release();
            m_documentEvents = nullptr;
        }
        if (m_documentSink) {
            m_documentSink->Detach();
            m_documentSink->Release();
            m_documentSink = nullptr;
        }
        if (m_document) {
            m_document->Release();
            m_document = nullptr;
        }
    }

    HWND m_parent;
    Listener m_listener;
    IOleObject* m_object = nullptr;
    IWebBrowser2* m_browser = nullptr;
    IConnectionPoint* m_browserEvents = nullptr;
    EventSink* m_browserSink = nullptr;
    // Issued by Advise; Unadvise needs it to name the connection to end.
    DWORD m_browserCookie = 0;
    IConnectionPoint* m_documentEvents = nullptr;
    EventSink* m_documentSink = nullptr;
    DWORD m_documentCookie = 0;
    // The document whose clicks are heard; null while none is connected.
    IHTMLDocument2* m_document = nullptr;
    std::wstring m_requested;
    // True from a failed top-level navigation until its error page completes or another navigation
    // starts.
    bool m_failed = false;
};

// Defined after Control because it calls into it. The browser's sink passes on every event, the
// document's only clicks; the rest are acknowledged and ignored.
HRESULT STDMETHODCALLTYPE EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* arguments, VARIANT*,
                                            EXCEPINFO*, UINT*) {
    if (!m_control) return S_OK;
    if (!m_documentEvents) m_control->Deliver(id, arguments);
    else if (id == DISPID_HTMLDOCUMENTEVENTS2_ONCLICK) m_control->OnDocumentClick(arguments);
    return S_OK;
}

}  // namespace

std::unique_ptr<BrowserControl> BrowserControl::Create(std::uintptr_t parent, Listener listener) {
    // The control is apartment-threaded: the GUI thread's apartment (Qt's own on Windows).
    const HRESULT apartment = OleInitialize(nullptr);
    // An apartment already set up on this thread returns S_FALSE, which is a success. A thread in
    // the other threading model is let through as well, and Open then decides.
    if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) return nullptr;
    auto control = std::make_unique<Control>(reinterpret_cast<HWND>(parent), std::move(listener));
    // Dropping the unique_ptr here cleans up whatever Open had already created.
    if (!control->Open()) return nullptr;
    return control;
}

}  // namespace vorn::platform
