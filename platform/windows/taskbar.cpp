/*
 * Shows or clears progress on a window's taskbar button through a shell object created and
 * released within the call; failures are silent.
 */
#include "platform/taskbar.h"

#include "platform/windows/system.h"

#include <objbase.h>
#include <shobjidl.h>

namespace vorn::platform {

void ShowTaskbarProgress(std::uintptr_t window, bool visible, double share) {
    if (window == 0) return;
    // The GUI thread's apartment is Qt's (OLE, single-threaded); this only joins it.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskbarList3* taskbar = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                     reinterpret_cast<void**>(&taskbar))) &&
        SUCCEEDED(taskbar->HrInit())) {
        const HWND handle = reinterpret_cast<HWND>(window);
        if (visible) {
            const double clamped = share < 0 ? 0 : share > 1 ? 1 : share;
            taskbar->SetProgressState(handle, TBPF_NORMAL);
            // Rounds to the nearest thousandth: a share of 0.2567 gives 257 of 1000.
            taskbar->SetProgressValue(handle, static_cast<ULONGLONG>(clamped * 1000 + 0.5), 1000);
        } else {
            taskbar->SetProgressState(handle, TBPF_NOPROGRESS);
        }
    }
    if (taskbar) taskbar->Release();
    // An apartment already joined yields S_FALSE, which also succeeds and needs its own
    // CoUninitialize; a failed join must not be balanced.
    if (SUCCEEDED(apartment)) ::CoUninitialize();
}

}  // namespace vorn::platform
