// The source and output paths of the file table's rows in hash tables, so that the duplicate
// test and the choice of a free output name cost the same for the 100,000th file as for the
// first. Rows are named by the identity the window gives each row when it is added.
#pragma once

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

namespace vorn {

class FileRowPaths {
public:
    void Add(quint64 row, const QString& source, const QString& output);
    void Remove(quint64 row, const QString& source, const QString& output);
    void ChangeOutput(quint64 row, const QString& from, const QString& to);

    bool HasSource(const QString& path) const { return m_sources.contains(path); }
    // Some row's source or output.
    bool IsTaken(const QString& path) const {
        return m_sources.contains(path) || m_outputs.contains(path);
    }
    // The rows whose output is `path`.
    QList<quint64> RowsWithOutput(const QString& path) const { return m_outputs.values(path); }

    void Reserve(qsizetype rows);

private:
    QHash<QString, int> m_sources;  // how many rows list each source (one, as additions go)
    QMultiHash<QString, quint64> m_outputs;
};

}  // namespace vorn
