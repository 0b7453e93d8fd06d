/*
 * Words a ProvisioningProblem as one translated sentence: the kind picks the sentence, and path,
 * line and setting fill its numbered places. For an unreadable file the reason is worded first and
 * then set into the outer sentence. The Chinese literals are also the lookup keys in the
 * "SettingsProblem" context, so a changed literal loses its translation until the translation file
 * follows. The translator must be installed before the call, or the Chinese text comes back as it
 * is.
 */
#include "shell/settings_problem_text.h"

#include <QCoreApplication>

#include <cerrno>

namespace vorn {

namespace {

// SystemError alone leaves the first switch, so the errno is looked at only when no more exact
// reason is known.
QString UnreadableReason(const ProvisioningProblem& problem) {
    switch (problem.unreadable) {
        case ProvisioningProblem::Folder: return QCoreApplication::translate("SettingsProblem", "它是文件夹，不是文件");
        case ProvisioningProblem::NotRegular: return QCoreApplication::translate("SettingsProblem", "它不是普通文件");
        case ProvisioningProblem::TooLarge: return QCoreApplication::translate("SettingsProblem", "文件过大");
        case ProvisioningProblem::SystemError: break;
    }
    switch (problem.systemError) {
        case ENOENT: return QCoreApplication::translate("SettingsProblem", "文件不存在");
        case EACCES:
        case EPERM: return QCoreApplication::translate("SettingsProblem", "没有读取权限");
        // Other errno values appear as their number: 5 gives "系统错误 5".
        default: return QCoreApplication::translate("SettingsProblem", "系统错误 %1").arg(problem.systemError);
    }
}

}  // namespace

QString SettingsProblemText(const ProvisioningProblem& problem) {
    const QString path = QString::fromStdString(problem.path);
    const QString setting = QString::fromStdString(problem.setting);
    switch (problem.kind) {
        case ProvisioningProblem::NoFile:
            // One arg call with two strings fills both places in a single pass, so a "%2" inside
            // the first path stays as it is.
            return QCoreApplication::translate("SettingsProblem", "找不到配置文件：已查找 %1 和 %2。vorn.ini 由服务运营方提供。")
                .arg(path, QString::fromStdString(problem.otherPath));
        case ProvisioningProblem::Unreadable:
            return QCoreApplication::translate("SettingsProblem", "无法读取 %1：%2。").arg(path, UnreadableReason(problem));
        case ProvisioningProblem::NulByte:
            return QCoreApplication::translate("SettingsProblem", "%1 第 %2 行含有空字符。").arg(path).arg(problem.line);
        case ProvisioningProblem::LineTooLong:
            return QCoreApplication::translate("SettingsProblem", "%1 第 %2 行过长，不是有效的设置。").arg(path).arg(problem.line);
        case ProvisioningProblem::Indented:
            // Each arg call fills the lowest numbered place left, so the order of the calls must
            // be path, line, setting.
            return QCoreApplication::translate("SettingsProblem", "%1 第 %2 行有缩进，被当作 %3 的续行；设置不能缩进。").arg(path).arg(problem.line).arg(setting);
        case ProvisioningProblem::GivenTwice:
            return QCoreApplication::translate("SettingsProblem", "%1 第 %2 行再次给出了 %3。").arg(path).arg(problem.line).arg(setting);
        case ProvisioningProblem::Malformed:
            return QCoreApplication::translate("SettingsProblem", "%1 第 %2 行格式有误。").arg(path).arg(problem.line);
        case ProvisioningProblem::Missing:
            return QCoreApplication::translate("SettingsProblem", "%1 缺少 %2。").arg(path, setting);
        case ProvisioningProblem::NotHex64:
            return QCoreApplication::translate("SettingsProblem", "%1 中 %2 必须是 64 位十六进制数字。").arg(path, setting);
        case ProvisioningProblem::NotAddress:
            return QCoreApplication::translate("SettingsProblem", "%1 中 %2 必须是以 http:// 或 https:// 开头、末尾没有斜杠的地址。").arg(path, setting);
        case ProvisioningProblem::NotYesNo:
            return QCoreApplication::translate("SettingsProblem", "%1 中 %2 必须是 yes 或 no。").arg(path, setting);
        case ProvisioningProblem::None: break;
    }
    // Reached for None and for a value outside the enum. The switch has no default, so a compiler
    // can warn when a new kind has no sentence.
    return QCoreApplication::translate("SettingsProblem", "%1 无法使用。").arg(path);
}

}  // namespace vorn
