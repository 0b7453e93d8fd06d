// Texts the workbench shows: the status words as the user reads them, why a row failed, a row
// deleted during a batch, and the notice at the end of a batch. All in the interface language.
#pragma once

#include <QString>

#include <string>

#include "engine/protected_file.h"

namespace vorn {

// The worker's status word ("等待开始", "正在加密", "完成", "失败") in the interface language.
QString StatusText(const std::string& status);

// The words of the states the worker has no word for: the file in hand being flushed to disk
// ("正在写入磁盘"), a done row's output being checked ("正在校验"), checked and good ("已校验"),
// checked and not good ("校验失败").
QString FlushingText();
QString CheckingText();
QString VerifiedText();
QString CheckFailedText();

// The status label while a check runs: "校验 42%".
QString CheckingPercentText(int percent);

// A "失败" row as a screen reader says it: "失败（已停止）" or "失败（出错）".
QString FailedStatusSpoken(const QString& word, bool stopped);

// Cancel pressed while the file in hand is being flushed: what becomes of it and when.
QString StopAfterFlushText();

// Why Start cannot begin: no template to mark the files with.
QString NoTemplateText();

// What a check of a done row's output found wrong, and what to do: `status` an
// OutputCheck::Status, `offset` its first differing byte (or the content's length when the
// lengths differ, against `sourceLength`).
QString CheckFailureText(int status, qint64 offset, qint64 sourceLength);

// What went wrong and what to do, for the tooltip of a "失败" row.
QString FailReasonText(FailReason reason);

// Tooltip of a row whose job was not run because its output path had become a listed source.
QString OutputIsListedSourceText();

// Tooltip of a row deleted while the running batch still holds it.
QString SetAsideText();

// The finished-batch notice, e.g. "3 个文件已加密完成，1 个失败。".
QString BatchNoticeText(int done, int failed);

}  // namespace vorn
