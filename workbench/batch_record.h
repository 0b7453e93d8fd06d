// The record of a batch that "导出记录..." writes: a CSV file (UTF-8 with a byte order mark, so
// spreadsheet programs read the Chinese names right) or JSON lines with the fields of
// `vorn-cli --json`, plus the template and the check's result. Written as every output is: into a
// temporary file beside it, flushed, renamed over the name, the folder flushed.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "workbench/file_table_model.h"

namespace vorn {

// A text cell that a spreadsheet would run as a formula (starting with = + - @, a tab or a carriage
// return) is written with a leading apostrophe.
QByteArray RecordCsv(const std::vector<RowRecord>& records);
QByteArray RecordJsonLines(const std::vector<RowRecord>& records);

// Writes `bytes` to `path` durably; empty, or the system's reason.
QString WriteFileDurably(const QString& path, const QByteArray& bytes);

}  // namespace vorn
