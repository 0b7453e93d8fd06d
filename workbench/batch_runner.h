// Runs the workbench's batches: the worker thread, the bridge that carries its notifications to
// the window's thread, and the joining of threads that have ended.
//
// Shutdown order (the one place it is decided and carried out):
//  1. A confirmed close raises the stop flag (Stop) and ends the owner's dialog at once; the
//     window is hidden but the owner lives on, and the worker's notifications still reach its
//     handler and are answered.
//  2. The worker notices the flag before its next block, deletes the partial output, sends
//     JN_JOB_FAILED, JN_ENABLE_START, JN_ENABLE_CANCEL and returns.
//  3. The worker's last act posts ReapEnded to this object; the window thread joins the (already
//     finished) thread there and emits ended() once none is left.
//  4. Only then is the owner destroyed: DeleteWhenEnded deletes it on ended() (or at once when no
//     worker runs). The owner's destructor calls Shutdown as a last resort, which raises the stop
//     flag and keeps handling events until step 3 has happened; it never blocks in a bare join,
//     because the worker may be waiting for this thread to answer a notification.
#pragma once

#include <QObject>

#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "engine/batch_worker.h"
#include "engine/protected_check.h"

namespace vorn {

class BatchRunner : public QObject {
    Q_OBJECT
public:
    // Answers a notification on the window's thread: 1, or JN_WITHDRAW_JOB for JN_JOB_STARTED.
    using Handler = std::function<long(int code, const int* value)>;
    // Starts the worker thread with `body`; a plain std::thread unless replaced. May throw
    // std::system_error, as std::thread does when no thread can be made.
    using WorkerStarter = std::function<std::thread(std::function<void()> body)>;

    explicit BatchRunner(Handler handler, QObject* parent = nullptr);
    ~BatchRunner() override;

    void SetWorkerStarter(WorkerStarter starter) { m_workerStarter = std::move(starter); }

    // Clears the stop flag and starts a worker on g_jobList with `keys`; false when no thread
    // could be made. An ending worker may still be between its last two notifications when the
    // next batch starts, so threads are kept until each reports its own end.
    bool Start(const BatchKeys& keys);
    // Starts a worker that checks `jobs` against their sources with the templates of `plates`
    // (CheckThreadProc); its results are read with CheckResult while a job's end is handled.
    bool StartCheck(std::vector<CheckJob> jobs, PlateList plates);
    // The result of check job `job`, valid while its JN_JOB_DONE or JN_JOB_FAILED is handled.
    const OutputCheck& CheckResult(int job) const { return (*m_checkResults)[static_cast<size_t>(job)]; }
    // Asks the running batch to stop: the file in hand ends and its partial output goes.
    static void Stop();
    bool IsRunning() const { return !m_threads.empty(); }

    // Step 4: deletes `owner` once every worker has ended, at once (later) when none runs.
    void DeleteWhenEnded(QObject* owner);
    // The owner's last resort, before its handler's data goes: stops the batch and handles
    // events until every worker has been joined.
    void Shutdown();

signals:
    // Every worker thread has ended and been joined.
    void ended();

private:
    class NotifyBridge;

    // Queued calls by name from the worker's thread, so they carry no data of their own.
    Q_INVOKABLE void HandleNotify();
    Q_INVOKABLE void ReapEnded();
    bool Launch(std::function<void(JobNotifyTarget*)> work);

    Handler m_handler;
    std::unique_ptr<NotifyBridge> m_bridge;
    std::list<std::thread> m_threads;  // the running worker, and any still ending
    WorkerStarter m_workerStarter;
    // Written by the check's worker, read by the handler while the worker waits for its answer.
    std::shared_ptr<std::vector<OutputCheck>> m_checkResults = std::make_shared<std::vector<OutputCheck>>();
};

}  // namespace vorn
