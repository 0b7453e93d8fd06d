// What the batch worker and the file encryptor share with the window that runs a batch:
// the notification message with its codes, the receiver of notifications, and the stop flag.
#pragma once

#include <atomic>

namespace vorn {

constexpr int WM_USER = 0x0400;
constexpr int WM_JOB_NOTIFY = WM_USER + 1001;  // 2025

enum JobNotifyCode : int {
    JN_ENABLE_START = 1,   // the batch is over; always followed by JN_ENABLE_CANCEL
    JN_ENABLE_CANCEL = 2,
    JN_JOB_DONE = 3,       // value: job index
    JN_JOB_FAILED = 4,     // value: job index
    JN_JOB_STARTED = 5,    // value: job index
    JN_PROGRESS = 6,       // value: whole percentage of the file in hand, 0 to 100
    // value: job index. The job's file is complete and is now being flushed to stable storage,
    // which on a slow or network disk may take long; sent when each job is committed alone, and
    // for the larger files of a group where BatchOptions::announceGroupFlushes asks for it.
    JN_JOB_FLUSHING = 7,
};

// The answer to JN_JOB_STARTED by which the receiver withdraws that job: the worker opens
// nothing for it, reports it with JN_JOB_FAILED (reason None: the receiver knows why) and goes on
// with the next job. Any other answer lets the job run.
constexpr long JN_WITHDRAW_JOB = -1;

// The receiver of WM_JOB_NOTIFY. SendJobNotify is synchronous: it returns only once the
// receiver has handled the notification, so `value` may point into the sender's frame and
// is valid only during the call. The receiver must never wait for the sender while handling.
class JobNotifyTarget {
public:
    virtual ~JobNotifyTarget() = default;
    virtual long SendJobNotify(int code, const int* value) = 0;
};

// Set by the window (Cancel, confirmed close) or a signal handler; read before every job and
// every block. Lock-free, so a signal handler may store to it.
extern std::atomic<bool> g_stopRequested;
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace vorn
