#include "workbench_texts.h"

namespace vorn {

QString FailReasonText(FailReason reason) {
    switch (reason) {
        case FailReason::InputUnreadable:
            return QStringLiteral("源文件无法读取：文件不存在、不是普通文件，或没有读取权限。");
        case FailReason::InputIsOutput:
            return QStringLiteral("加密后的文件会覆盖源文件：请选择其他输出文件夹后重新添加文件。");
        case FailReason::ReadError:
            return QStringLiteral("读取源文件时出错：文件可能在加密过程中被改动，请检查后重新开始。");
        case FailReason::OutputFolderMissing:
            return QStringLiteral("输出文件夹不存在：请创建该文件夹，或选择其他输出文件夹后重新添加文件。");
        case FailReason::OutputNotWritable:
            return QStringLiteral("无法写入输出文件夹：没有写入权限，或已有同名的文件夹。请选择其他输出文件夹后重新添加文件。");
        case FailReason::NameTooLong:
            return QStringLiteral("输出文件名过长：请将源文件改为较短的名称后重新添加。");
        case FailReason::DiskFull:
            return QStringLiteral("磁盘空间不足：请清理输出文件夹所在的磁盘后重新开始。");
        case FailReason::WriteError:
            return QStringLiteral("写入加密后的文件时出错：请检查输出文件夹所在的磁盘后重新开始。");
        case FailReason::Stopped:
            return QStringLiteral("已按要求停止：未写完的文件已删除，再次点击“开始”可重新加密。");
        case FailReason::None:
            break;
    }
    return QStringLiteral("加密失败。");
}

QString OutputIsListedSourceText() {
    return QStringLiteral("未加密：加密后的文件名与列表中的一个源文件相同，写入会覆盖它。已改用新的文件名，再次点击“开始”即可加密。");
}

QString SetAsideText() {
    return QStringLiteral("此行已删除：正在进行的加密仍会处理它，本批结束后移出列表。");
}

QString BatchNoticeText(int done, int failed) {
    if (failed == 0) return QStringLiteral("%1 个文件已加密完成。").arg(done);
    if (done == 0) return QStringLiteral("%1 个文件加密失败。").arg(failed);
    return QStringLiteral("%1 个文件已加密完成，%2 个失败。").arg(done).arg(failed);
}

}  // namespace vorn
