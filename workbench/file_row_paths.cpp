/*
 * Keeps two hash tables in step with the rows: a count per source path, and output paths paired
 * with row identities, so callers must pass back the very strings they added.
 */
#include "workbench/file_row_paths.h"

namespace vorn {

void FileRowPaths::Add(quint64 row, const QString& source, const QString& output) {
    ++m_sources[source];
    m_outputs.insert(output, row);
}

void FileRowPaths::Remove(quint64 row, const QString& source, const QString& output) {
    if (const auto it = m_sources.find(source); it != m_sources.end() && --*it == 0) {
        m_sources.erase(it);
    }
    m_outputs.remove(output, row);
}

void FileRowPaths::ChangeOutput(quint64 row, const QString& from, const QString& to) {
    m_outputs.remove(from, row);
    m_outputs.insert(to, row);
}

void FileRowPaths::Reserve(qsizetype rows) {
    m_sources.reserve(rows);
    m_outputs.reserve(rows);
}

}  // namespace vorn
