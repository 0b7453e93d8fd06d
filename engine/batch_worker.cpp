#include "batch_worker.h"

#include <set>

#include "template_keys.h"

namespace vorn {

std::list<FileTableItem> g_jobList;
FailReason g_lastFailReason = FailReason::None;

BatchKeys::~BatchKeys() {
    SecureWipe(contentKey.data(), contentKey.size());
    SecureWipe(maskSource.data(), maskSource.size());
}

BatchKeys TakeBatchKeys() {
    BatchKeys keys;
    keys.contentKey = ContentKey;
    keys.maskSource = ActiveBuiltinKey;
    keys.trailer.templateValue = SelectedPlateValue;
    keys.trailer.templateNumber = SelectedPlateId;
    keys.trailer.templateCode = SelectedPlateCode;
    return keys;
}

namespace {

void EndBatch(JobNotifyTarget* window) {
    window->SendJobNotify(JN_ENABLE_START, nullptr);
    window->SendJobNotify(JN_ENABLE_CANCEL, nullptr);
}

}  // namespace

unsigned EncryptThreadProc(JobNotifyTarget* window, BatchKeys keys, ExistingOutput existing) {
    ContentCipher.SetKey(keys.contentKey, false);

    std::set<std::string> sweptFolders;
    int i = 0;
    for (auto job = g_jobList.begin(); job != g_jobList.end(); ++job, ++i) {
        if (g_stopRequested.load()) break;
        const FileTableItem item = *job;
        if (item.status == kStatusDone) continue;
        // Leftovers of a killed run go once per folder and batch, before this batch adds its own.
        if (const auto folder = PartialFolderOf(item.encryptedFile); sweptFolders.insert(folder).second) {
            RemoveStalePartials(folder);
        }

        if (window->SendJobNotify(JN_JOB_STARTED, &i) == JN_WITHDRAW_JOB) {
            g_lastFailReason = FailReason::None;
            window->SendJobNotify(JN_JOB_FAILED, &i);
            continue;
        }
        FailReason reason = FailReason::None;
        const int result = EncryptFile(item.sourceFile, item.encryptedFile, keys.trailer,
                                       keys.maskSource, window, &reason, existing);
        if (result < 0) {
            g_lastFailReason = reason;
            window->SendJobNotify(JN_JOB_FAILED, &i);
            if (result == ENCRYPT_STOPPED) {
                EndBatch(window);
                return 0;
            }
        } else {
            window->SendJobNotify(JN_JOB_DONE, &i);
        }
    }
    // Set before the end codes: once Start is usable again, a new batch's cleared flag must not
    // be overwritten by this ending worker.
    g_stopRequested.store(true);
    EndBatch(window);
    return 1;
}

}  // namespace vorn
