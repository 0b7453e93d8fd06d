#include "workbench/batch_record.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstring>

#include "engine/chunk_writer.h"
#include "engine/partial_file.h"

namespace vorn {

namespace {

// The fields in the order of vorn-cli's lines, the template after the paths and the check last.
const char* const kFields[] = {"input",  "output",      "template_number", "template_name", "status",
                               "reason", "reason_text", "bytes",           "seconds",       "verification",
                               "started"};

// The batch's start in local time with its offset from UTC, as ISO 8601 has it.
QJsonValue StartedText(const QDateTime& started) {
    if (!started.isValid()) return QJsonValue();
    return started.toOffsetFromUtc(started.offsetFromUtc()).toString(Qt::ISODate);
}

// Milliseconds are all a job's time tells; never in exponent notation.
QByteArray SecondsText(double seconds) { return QByteArray::number(seconds, 'f', 3); }

QJsonObject ObjectOf(const RowRecord& record) {
    const auto orNull = [](const char* text) { return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(); };
    QJsonObject object;
    object.insert("input", record.source);
    object.insert("output", record.output);
    object.insert("template_number", record.templateNumber < 0 ? QJsonValue() : QJsonValue(record.templateNumber));
    object.insert("template_name", record.templateNumber < 0 ? QJsonValue() : QJsonValue(record.templateName));
    object.insert("status", QString::fromUtf8(record.status));
    object.insert("reason", orNull(record.reason));
    object.insert("reason_text", record.reason ? QJsonValue(record.reasonText) : QJsonValue());
    object.insert("bytes", record.bytes);
    object.insert("seconds", record.seconds);
    object.insert("verification", orNull(record.verification));
    object.insert("started", StartedText(record.started));
    return object;
}

QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A text a spreadsheet would take for a formula (a template name from the service, a file name)
// is kept as text: a leading apostrophe, as spreadsheet programs themselves mark text.
QString SpreadsheetText(const QString& text) {
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && kFormulaStarts.contains(text.front())) return QLatin1Char('\'') + text;
    return text;
}

QString CsvText(const QJsonValue& value, const char* field) {
    if (std::strcmp(field, "seconds") == 0) return QString::fromLatin1(SecondsText(value.toDouble()));
    if (value.isNull()) return QString();
    if (value.isString()) return SpreadsheetText(value.toString());
    if (value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger())) {
        return QString::number(value.toInteger());
    }
    return QString::number(value.toDouble(), 'f', 3);
}

}  // namespace

QByteArray RecordCsv(const std::vector<RowRecord>& records) {
    QStringList lines;
    QStringList header;
    for (const char* field : kFields) header << QString::fromLatin1(field);
    lines << header.join(QLatin1Char(','));
    for (const RowRecord& record : records) {
        const QJsonObject object = ObjectOf(record);
        QStringList cells;
        for (const char* field : kFields) cells << CsvField(CsvText(object.value(QLatin1String(field)), field));
        lines << cells.join(QLatin1Char(','));
    }
    // Lines end in CR LF, as RFC 4180 has them.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QByteArray RecordJsonLines(const std::vector<RowRecord>& records) {
    // Written field by field: a JSON object of Qt's would sort the keys, and the lines keep
    // vorn-cli's order.
    QByteArray text;
    for (const RowRecord& record : records) {
        const QJsonObject object = ObjectOf(record);
        QByteArrayList fields;
        for (const char* field : kFields) {
            QByteArray value = QJsonDocument(QJsonArray{object.value(QLatin1String(field))}).toJson(QJsonDocument::Compact);
            value = value.mid(1, value.size() - 2);
            if (std::strcmp(field, "seconds") == 0) value = SecondsText(record.seconds);
            fields << '"' + QByteArray(field) + "\":" + value;
        }
        text += '{' + fields.join(',') + "}\n";
    }
    return text;
}

QString WriteFileDurably(const QString& path, const QByteArray& bytes) {
    PartialFile file(path.toStdString());
    int error = file.Create();
    if (error == 0) error = file.Handle().Write(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (error == 0) error = file.FlushData();
    if (error == 0) error = file.Commit(true);
    if (error == 0) error = SyncFolder(PartialFolderOf(path.toStdString()));
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace vorn
