/*
 * Turns engine status strings, failure reasons, output check results and batch counts into
 * sentences for the user. The Chinese literals are both the fallback text and the lookup keys, so
 * rewording one detaches it from its existing translations. Lookup happens on each call, under the
 * one context "WorkbenchTexts", so a newly installed translator affects later calls but not
 * strings already returned. Failure reasons go through a compile-time checked table, while check
 * results go through a switch. The functions keep no mutable state and can be called in any order.
 */
#include "workbench/workbench_texts.h"

#include <QCoreApplication>

#include "engine/batch_worker.h"
#include "engine/fail_reasons.h"
#include "engine/protected_check.h"

namespace vorn {

// A status that matches none of the four constants comes back as its own text, untranslated,
// rather than as an empty string.
QString StatusText(const std::string& status) {
    if (status == kStatusWaiting) return QCoreApplication::translate("WorkbenchTexts", "等待开始");
    if (status == kStatusRunning) return QCoreApplication::translate("WorkbenchTexts", "正在加密");
    if (status == kStatusDone) return QCoreApplication::translate("WorkbenchTexts", "完成");
    if (status == kStatusFailed) return QCoreApplication::translate("WorkbenchTexts", "失败");
    return QString::fromStdString(status);
}

namespace {

// What went wrong and what to do: a row per row of kFailReasons.
struct ReasonRow {
    FailReason reason;
    const char* text;
};

// QT_TRANSLATE_NOOP only marks the literal for extraction and leaves it a plain const char*, which
// lets the table be constexpr. The translation itself happens in FailReasonText.
constexpr const char* kFailed = QT_TRANSLATE_NOOP("WorkbenchTexts", "加密失败。");

// Rows are found by position, so their order matters: a new reason needs its row at the matching
// place here.
constexpr ReasonRow kReasonTexts[] = {
    {FailReason::InputUnreadable, QT_TRANSLATE_NOOP("WorkbenchTexts", "源文件无法读取：文件不存在、不是普通文件，或没有读取权限。")},
    {FailReason::InputIsOutput, QT_TRANSLATE_NOOP("WorkbenchTexts", "加密后的文件会覆盖源文件：请选择其他输出文件夹后重新添加文件。")},
    {FailReason::ReadError, QT_TRANSLATE_NOOP("WorkbenchTexts", "读取源文件时出错：磁盘或网络报告了读取错误，或文件在读到它的大小之前就结束了。请检查源文件所在的磁盘或网络连接后重新开始。")},
    {FailReason::InputChanged, QT_TRANSLATE_NOOP("WorkbenchTexts", "源文件在读取时被改动：加密后的文件未保存。请等文件写完后再次点击“开始”。")},
    {FailReason::OutputFolderMissing, QT_TRANSLATE_NOOP("WorkbenchTexts", "输出文件夹不存在：请创建该文件夹，或选择其他输出文件夹后重新添加文件。")},
    {FailReason::OutputNotWritable, QT_TRANSLATE_NOOP("WorkbenchTexts", "无法写入输出文件夹：没有写入权限，或已有同名的文件夹。请选择其他输出文件夹后重新添加文件。")},
    {FailReason::DiskFull, QT_TRANSLATE_NOOP("WorkbenchTexts", "磁盘空间不足：请清理输出文件夹所在的磁盘后重新开始。")},
    {FailReason::WriteError, QT_TRANSLATE_NOOP("WorkbenchTexts", "写入加密后的文件时出错：请检查输出文件夹所在的磁盘后重新开始。")},
    {FailReason::NameTooLong, QT_TRANSLATE_NOOP("WorkbenchTexts", "输出文件名过长：请将源文件改为较短的名称后重新添加。")},
    {FailReason::NameNotAllowed, QT_TRANSLATE_NOOP("WorkbenchTexts", "Windows 不允许此输出文件名：CON、NUL 等保留名，结尾为点或空格的名称，以及含有 <>:\"|?* 等字符的名称都不能使用。请将源文件改名后重新添加。")},
    {FailReason::OutputExists, kFailed},  // the workbench replaces earlier outputs
    {FailReason::TooManyOpenFiles, QT_TRANSLATE_NOOP("WorkbenchTexts", "同时打开的文件过多，无法再打开文件：请关闭一些其他程序后重新开始。")},
    {FailReason::Stopped, QT_TRANSLATE_NOOP("WorkbenchTexts", "已按要求停止：未写完的文件已删除，再次点击“开始”可重新加密。")},
    {FailReason::None, kFailed},
};
// Stops the build when the table and the reason list drift apart, since a shifted row would show
// the wrong advice.
static_assert(FollowsFailReasons(kReasonTexts));

}  // namespace

QString FailReasonText(FailReason reason) {
    // The context must equal the one in the table's QT_TRANSLATE_NOOP marks, or the lookup falls
    // back to the Chinese.
    return QCoreApplication::translate("WorkbenchTexts", kReasonTexts[FailReasonRowOf(reason)].text);
}

QString FlushingText() { return QCoreApplication::translate("WorkbenchTexts", "正在写入磁盘"); }
QString CheckingText() { return QCoreApplication::translate("WorkbenchTexts", "正在校验"); }
QString VerifiedText() { return QCoreApplication::translate("WorkbenchTexts", "已校验"); }
QString CheckFailedText() { return QCoreApplication::translate("WorkbenchTexts", "校验失败"); }

QString CheckingPercentText(int percent) {
    // arg() replaces only %1 and the last percent sign stays: 42 gives "校验 42%".
    return QCoreApplication::translate("WorkbenchTexts", "校验 %1%").arg(percent);
}

QString FailedStatusSpoken(const QString& word, bool stopped) {
    return stopped ? QCoreApplication::translate("WorkbenchTexts", "%1（已停止）").arg(word)
                   : QCoreApplication::translate("WorkbenchTexts", "%1（出错）").arg(word);
}

QString StopAfterFlushText() {
    return QCoreApplication::translate("WorkbenchTexts", "正在停止：文件写入磁盘结束后才能停止，届时该文件将被删除。");
}

QString NoTemplateText() {
    return QCoreApplication::translate("WorkbenchTexts", "没有可用的权限模版：此账号没有模版，或模版列表无法读取。请重新登录后再试，或联系管理员。");
}

// The meaning of offset depends on status: the position of the first differing byte for
// ContentDiffers, but the decrypted length for LengthDiffers. sourceLength is used only for the
// latter.
QString CheckFailureText(int status, qint64 offset, qint64 sourceLength) {
    using Status = OutputCheck::Status;
    switch (static_cast<Status>(status)) {
        case Status::Matches:
        // Neither result is a failure, so there is no text to show.
        case Status::Stopped: return QString();
        case Status::Missing:
            return QCoreApplication::translate("WorkbenchTexts", "校验失败：加密后的文件已不存在。再次点击“开始”或“重试”可重新加密。");
        case Status::ContentDiffers:
            return QCoreApplication::translate("WorkbenchTexts", "校验失败：解密后的内容与源文件不同，第一个不同的字节位于偏移 %1。再次点击“开始”或“重试”可重新加密。")
                .arg(offset);
        case Status::LengthDiffers:
            // Each arg() fills the lowest-numbered marker left, so the order counts: offset 100
            // and sourceLength 120 report 100 decrypted bytes against 120 in the source.
            return QCoreApplication::translate("WorkbenchTexts", "校验失败：解密后的内容为 %1 字节，源文件为 %2 字节。再次点击“开始”或“重试”可重新加密。")
                .arg(offset)
                .arg(sourceLength);
        case Status::SourceUnreadable:
        case Status::SourceReadError:
            return QCoreApplication::translate("WorkbenchTexts", "校验失败：源文件无法读取，无法与之比较。");
        case Status::TooShort:
        case Status::ForeignTrailer:
        case Status::UnknownTemplate:
            return QCoreApplication::translate("WorkbenchTexts", "校验失败：加密后的文件末尾没有列表中权限模版的记录，文件可能被截断或替换。再次点击“开始”或“重试”可重新加密。");
        // These leave the switch for the general read error below, as does an integer that matches
        // no enumerator.
        case Status::NotAFile:
        case Status::CannotOpen:
        case Status::TrailerUnreadable:
        case Status::ReadError: break;
    }
    return QCoreApplication::translate("WorkbenchTexts", "校验失败：读取加密后的文件时出错。请检查输出文件夹所在的磁盘。");
}

QString OutputIsListedSourceText() {
    return QCoreApplication::translate("WorkbenchTexts", "未加密：加密后的文件名与列表中的一个源文件相同，写入会覆盖它。已改用新的文件名，再次点击“开始”即可加密。");
}

QString SetAsideText() {
    return QCoreApplication::translate("WorkbenchTexts", "此行已删除：正在进行的加密仍会处理它，本批结束后移出列表。");
}

QString BatchNoticeText(int done, int failed) {
    // %n picks the English singular or plural; the Chinese reads the same for any count.
    if (failed == 0) return QCoreApplication::translate("WorkbenchTexts", "%n 个文件已加密完成。", nullptr, done);
    // Tested after failed == 0, so a batch with both counts at zero reports 0 files done.
    if (done == 0) return QCoreApplication::translate("WorkbenchTexts", "%n 个文件加密失败。", nullptr, failed);
    // translate() fills %n with done and leaves %1 for arg(): 5 done and 2 failed gives "5
    // 个文件已加密完成，2 个失败。"
    return QCoreApplication::translate("WorkbenchTexts", "%n 个文件已加密完成，%1 个失败。", nullptr, done)
        .arg(failed);
}

}  // namespace vorn
