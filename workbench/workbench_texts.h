// Texts the workbench shows: the status words as the user reads them, why a row failed, a row
// deleted during a batch, and the notice at the end of a batch. All in the interface language.
#pragma once

#include <QString>

#include <string>

#include "engine/protected_file.h"

namespace vorn {

// The worker's status word ("等待开始", "正在加密", "完成", "失败") in the interface language.
QString StatusText(const std::string& status);

// What went wrong and what to do, for the tooltip of a "失败" row.
QString FailReasonText(FailReason reason);

// Tooltip of a row whose job was not run because its output path had become a listed source.
QString OutputIsListedSourceText();

// Tooltip of a row deleted while the running batch still holds it.
QString SetAsideText();

// The finished-batch notice, e.g. "3 个文件已加密完成，1 个失败。".
QString BatchNoticeText(int done, int failed);

}  // namespace vorn
