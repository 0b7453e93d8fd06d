#include "workbench/batch_runner.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace vorn {

// Carries the worker's notifications into the window's thread and waits there until each one
// has been answered, so the worker's `value` pointer stays valid for the handler.
//
// Everything that crosses threads goes through this bridge's own mutex; the queued call carries
// no data. Qt's blocking queued call would do the same, but its hand-over synchronises inside Qt
// (futexes a thread checker cannot see), which hid real races among false ones.
class BatchRunner::NotifyBridge : public JobNotifyTarget {
public:
    explicit NotifyBridge(BatchRunner* runner) : m_runner(runner) {}

    long SendJobNotify(int code, const int* value) override {
        std::unique_lock lock(m_mutex);
        // One notification at a time: an ending worker and the next batch's may overlap.
        m_free.wait(lock, [&] { return !m_pending; });
        m_pending = true;
        m_handled = false;
        m_code = code;
        m_value = value;
        lock.unlock();
        QMetaObject::invokeMethod(m_runner, "HandleNotify", Qt::QueuedConnection);
        lock.lock();
        m_done.wait(lock, [&] { return m_handled; });
        const long result = m_result;
        m_pending = false;
        lock.unlock();
        m_free.notify_one();
        return result;
    }

    // On the window's thread.
    void HandlePending(const Handler& handler) {
        std::unique_lock lock(m_mutex);
        if (!m_pending || m_handled) return;
        const int code = m_code;
        const int* value = m_value;
        lock.unlock();
        // The worker waits until m_handled is set, so `value` stays valid meanwhile.
        const long result = handler(code, value);
        lock.lock();
        m_result = result;
        m_handled = true;
        lock.unlock();
        m_done.notify_all();
    }

    // The worker's last act: report that its thread body has returned.
    void ThreadEnding(std::thread::id id) {
        {
            const std::lock_guard lock(m_mutex);
            m_ended.push_back(id);
        }
        QMetaObject::invokeMethod(m_runner, "ReapEnded", Qt::QueuedConnection);
    }

    std::vector<std::thread::id> TakeEnded() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_ended, {});
    }

private:
    BatchRunner* m_runner;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::condition_variable m_free;
    bool m_pending = false;
    bool m_handled = false;
    int m_code = 0;
    const int* m_value = nullptr;
    long m_result = 0;
    std::vector<std::thread::id> m_ended;
};

BatchRunner::BatchRunner(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_bridge(std::make_unique<NotifyBridge>(this)) {}

BatchRunner::~BatchRunner() { Shutdown(); }

bool BatchRunner::Start(const BatchKeys& keys) {
    BatchOptions options;
    // Cancel during the flush of the file in hand leaves nothing of it once the flush ends.
    options.write.stopBeforeRename = true;
    return Launch([keys, options](JobNotifyTarget* target) { EncryptThreadProc(target, keys, options); });
}

bool BatchRunner::StartCheck(std::vector<CheckJob> jobs, PlateList plates) {
    // A fresh vector: a worker still ending keeps its own.
    m_checkResults = std::make_shared<std::vector<OutputCheck>>(jobs.size());
    return Launch([jobs = std::move(jobs), plates = std::move(plates), results = m_checkResults](JobNotifyTarget* target) {
        CheckThreadProc(target, jobs, plates, *results);
    });
}

bool BatchRunner::Launch(std::function<void(JobNotifyTarget*)> work) {
    g_stopRequested.store(false);
    try {
        std::function<void()> body = [this, work = std::move(work)] {
            work(m_bridge.get());
            m_bridge->ThreadEnding(std::this_thread::get_id());
        };
        m_threads.push_back(m_workerStarter ? m_workerStarter(std::move(body)) : std::thread(std::move(body)));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void BatchRunner::Stop() { g_stopRequested.store(true); }

void BatchRunner::DeleteWhenEnded(QObject* owner) {
    if (IsRunning()) connect(this, &BatchRunner::ended, owner, &QObject::deleteLater);
    else owner->deleteLater();
}

void BatchRunner::Shutdown() {
    if (IsRunning()) Stop();
    while (IsRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BatchRunner::HandleNotify() { m_bridge->HandlePending(m_handler); }

void BatchRunner::ReapEnded() {
    for (const std::thread::id id : m_bridge->TakeEnded()) {
        const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                     [&](const std::thread& t) { return t.get_id() == id; });
        if (it == m_threads.end()) continue;
        it->join();  // the thread has returned from its body: this does not wait on it
        m_threads.erase(it);
        if (m_threads.empty()) emit ended();
    }
}

}  // namespace vorn
