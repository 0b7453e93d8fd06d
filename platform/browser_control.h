// The system's browser control (Windows only): created inside a window of the caller's, steered
// by address, and reporting what its top-level document did. Nothing of COM shows here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorn::platform {

struct BrowserEvent {
    enum class Kind {
        NavigationStarted,   // a top-level navigation began (address: where to)
        DocumentCompleted,   // the top-level document completed (address: its own)
        NavigationFailed,    // the top-level navigation failed (address: the one that failed)
        ElementClicked,      // "ButtonOK" or "ButtonCancel" clicked (element; address: the document's)
    };
    Kind kind;
    std::wstring address;
    std::wstring element;
};

class BrowserControl {
public:
    using Listener = std::function<void(const BrowserEvent&)>;

    // In the window `parent` (an HWND), filling it; null when the control cannot be created.
    static std::unique_ptr<BrowserControl> Create(std::uintptr_t parent, Listener listener);
    virtual ~BrowserControl() = default;

    virtual bool Navigate(const std::wstring& address) = 0;
    virtual void Stop() = 0;
    virtual void Resize(int width, int height) = 0;
    // The address of the document shown or being loaded.
    virtual std::wstring Address() const = 0;
    // The inner HTML of the element with id (or else name) `element` of the top-level document,
    // with that document's address; false when no document can be read (`html` then unset).
    virtual bool ReadElement(const std::wstring& element, std::wstring& documentAddress,
                             std::optional<std::wstring>& html) = 0;
    // Lets a page that hides its scroll bars scroll.
    virtual void AllowScrolling() = 0;

    // What the control's event interface delivers, as it arrives there (a DISPID of
    // DWebBrowserEvents2 and its arguments, opaque here): the tests hand in events of stub
    // documents through it.
    virtual void Deliver(long dispatchId, void* arguments) = 0;
    // The control's IWebBrowser2 (top-level events carry it), for the same tests.
    virtual void* Browser() const = 0;
};

}  // namespace vorn::platform
