// Where the system swaps two names in one step (renameat2 RENAME_EXCHANGE on Linux's local file
// systems), the output path never holds nothing while the file found is checked. Elsewhere (NFS,
// Windows) the file found is moved to a fresh name beside it and the new file goes in only by a
// rename that replaces nothing: for a moment the path holds nothing, but no file is ever lost.
#include "engine/checked_replace.h"

#include <cerrno>

#include "platform/folder.h"

namespace vorn {

namespace {

// A file that comes back each time it was taken away is someone's writing in a loop: given up.
constexpr int kAttempts = 8;
constexpr int kAsideAttempts = 32;

}  // namespace

int PutCheckedInPlace(const std::string& from, const std::string& to, const ReplaceCheck& mayReplace,
                      const std::function<std::string()>& asidePath) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int renamed = platform::RenameWithoutReplacing(from, to);
        if (renamed != EEXIST) return renamed;
        const int exchanged = platform::ExchangeNames(from, to);
        if (exchanged == ENOENT) continue;  // the file there went meanwhile
        if (exchanged == 0) {
            // The new file is in place; `from` names the file found.
            if (mayReplace(from)) {
                platform::RemoveFile(from);
                return 0;
            }
            const int back = platform::ExchangeNames(from, to);
            return back == 0 ? EEXIST : back;
        }
        if (exchanged != ENOTSUP) return exchanged;
        std::string aside;
        int moved = EEXIST;
        for (int tries = 0; tries < kAsideAttempts && moved == EEXIST; ++tries) {
            aside = asidePath();
            moved = platform::RenameWithoutReplacing(to, aside);
        }
        if (moved == ENOENT) continue;
        if (moved != 0) return moved;
        if (!mayReplace(aside)) {
            // Back under its name; should a file have come there meanwhile, the one found stays
            // beside it under the aside name rather than go.
            const int back = platform::RenameWithoutReplacing(aside, to);
            return back == 0 ? EEXIST : back;
        }
        platform::RemoveFile(aside);
    }
    return EEXIST;
}

}  // namespace vorn
