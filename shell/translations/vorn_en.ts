<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>关于 Vorn</source>
        <translation>About Vorn</translation>
    </message>
    <message>
        <source>Vorn 图标</source>
        <translation>Vorn icon</translation>
    </message>
    <message>
        <source>青禾音视频加密客户端</source>
        <translation>Qinghe Media Encryption Client</translation>
    </message>
    <message>
        <source>版本号:2022.04.18</source>
        <translation>Version: 2022.04.18</translation>
    </message>
    <message>
        <source>Vorn 开发组</source>
        <translation>The Vorn developers</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CTesselApp</name>
    <message>
        <source>青禾音视频加密客户端</source>
        <translation>Qinghe Media Encryption Client</translation>
    </message>
    <message>
        <source>无法读取配置文件,程序将退出。
%1</source>
        <translation>Cannot read the settings file; the program will exit.
%1</translation>
    </message>
</context>
<context>
    <name>CTesselDlg</name>
    <message>
        <source>青禾音视频加密客户端</source>
        <translation>Qinghe Media Encryption Client</translation>
    </message>
    <message>
        <source>服务页面</source>
        <translation>Service pages</translation>
    </message>
    <message>
        <source>登录并选择权限模版的网页</source>
        <translation>The web pages where you sign in and choose a permission template</translation>
    </message>
    <message>
        <source>关于Vorn(&amp;A)...</source>
        <translation>&amp;About Vorn...</translation>
    </message>
</context>
<context>
    <name>CliTexts</name>
    <message>
        <source>跳过</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>输出文件已完整</source>
        <translation>output already complete</translation>
    </message>
    <message>
        <source>源文件本身已是加密后的文件</source>
        <translation>input is a protected file already</translation>
    </message>
    <message>
        <source>源文件是文件夹，不是文件：请给出其中的文件，或用 --inputs-from 给出它们的列表</source>
        <translation>input is a folder, not a file: give its files, or a list of them with --inputs-from</translation>
    </message>
    <message>
        <source>源文件无法读取</source>
        <translation>input cannot be read</translation>
    </message>
    <message>
        <source>输出会覆盖源文件</source>
        <translation>output would overwrite the input</translation>
    </message>
    <message>
        <source>读取源文件时出错</source>
        <translation>input failed while reading</translation>
    </message>
    <message>
        <source>读取期间源文件被改动</source>
        <translation>input changed while it was read</translation>
    </message>
    <message>
        <source>输出文件夹不存在</source>
        <translation>output folder missing</translation>
    </message>
    <message>
        <source>无法写入输出文件</source>
        <translation>output cannot be written</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>写入出错</source>
        <translation>write error</translation>
    </message>
    <message>
        <source>输出文件名对其文件夹过长：请缩短源文件的名称</source>
        <translation>output name too long for its folder: shorten the input&apos;s name</translation>
    </message>
    <message>
        <source>Windows 不允许此输出文件名（CON、NUL 等保留名，结尾的点或空格，或 &lt;&gt;:&quot;|?* 等字符）：请将源文件改名</source>
        <translation>output name not allowed on Windows (a reserved name such as CON or NUL, a dot or space at the end, or a character such as &lt;&gt;:&quot;|?*): rename the input</translation>
    </message>
    <message>
        <source>输出文件已存在，保留不动（--no-clobber）</source>
        <translation>output exists already, kept (--no-clobber)</translation>
    </message>
    <message>
        <source>已按要求停止</source>
        <translation>stopped on request</translation>
    </message>
    <message>
        <source>加密失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>完成 %1，失败 %2，跳过 %3，未开始 %4；%5，用时 %6</source>
        <translation>%1 done, %2 failed, %3 skipped, %4 not started; %5 in %6</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分钟 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 小时 %2 分钟</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>同时打开的文件过多（ulimit -n）</source>
        <translation>too many open files (ulimit -n)</translation>
    </message>
</context>
<context>
    <name>CvstableDlg</name>
    <message>
        <source>青禾音视频加密客户端</source>
        <translation>Qinghe Media Encryption Client</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>浏览...</source>
        <comment>output folder</comment>
        <translation>Br&amp;owse...</translation>
    </message>
    <message>
        <source>输出文件夹:</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>输入文件:</source>
        <translation>Input file:</translation>
    </message>
    <message>
        <source>权限模版:</source>
        <translation>Template:</translation>
    </message>
    <message>
        <source>状态:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>加密列表中尚未完成的文件</source>
        <translation>Encrypts the listed files that are not done yet</translation>
    </message>
    <message>
        <source>停止正在进行的加密</source>
        <translation>Stops the encryption in progress</translation>
    </message>
    <message>
        <source>从列表中删除选中的文件</source>
        <translation>Removes the selected files from the list</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>File list</translation>
    </message>
    <message>
        <source>要加密的文件，每行一个：名称、大小、源文件、加密后文件名和状态</source>
        <translation>The files to encrypt, one per row: name, size, source file, encrypted file name and status</translation>
    </message>
    <message>
        <source>权限模版</source>
        <translation>Template</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>输入文件</source>
        <translation>Input file</translation>
    </message>
    <message>
        <source>当前文件的加密进度</source>
        <translation>Encryption progress of the current file</translation>
    </message>
    <message>
        <source>文件名称</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>源文件</source>
        <translation>Source file</translation>
    </message>
    <message>
        <source>加密后文件名</source>
        <translation>Encrypted file name</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>你真是要退出吗?</source>
        <translation>Do you really want to quit?</translation>
    </message>
    <message>
        <source>请选择目录</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>文件操作</source>
        <translation>File actions</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>删除</source>
        <comment>row menu</comment>
        <translation>Delete</translation>
    </message>
    <message>
        <source>无法打开文件夹：%1</source>
        <translation>Cannot open the folder: %1</translation>
    </message>
    <message>
        <source>%1，选择要加密的文件</source>
        <translation>%1 for files to encrypt</translation>
    </message>
    <message>
        <source>%1，选择输出文件夹</source>
        <translation>%1 for the output folder</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>导出记录...</source>
        <translation>Export record...</translation>
    </message>
    <message>
        <source>重新加密失败或已停止的文件：选中的，未选中时全部</source>
        <translation>Encrypts failed or stopped files again: the selected ones, or all when none is selected</translation>
    </message>
    <message>
        <source>解密已完成的文件并与源文件比较：选中的，未选中时全部</source>
        <translation>Decrypts done files and compares them with their sources: the selected ones, or all when none is selected</translation>
    </message>
    <message>
        <source>将每个文件的加密和校验结果保存为 CSV 或 JSON Lines 文件</source>
        <translation>Saves what became of each file, encryption and verification, as a CSV or JSON Lines file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>JSON Lines 文件 (*.jsonl)</source>
        <translation>JSON Lines files (*.jsonl)</translation>
    </message>
    <message>
        <source>导出记录</source>
        <translation>Export record</translation>
    </message>
    <message>
        <source>无法保存记录 %1：%2</source>
        <translation>Cannot save the record %1: %2</translation>
    </message>
    <message>
        <source>选中的文件为何失败</source>
        <translation>Why the selected file failed</translation>
    </message>
    <message>
        <source>上次使用的输出文件夹已不存在：%1。请重新选择输出文件夹，否则文件将保存在源文件旁边。</source>
        <translation>The output folder used last time no longer exists: %1. Choose an output folder again, or the files are saved beside their sources.</translation>
    </message>
    <message>
        <source>所有文件(*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>AVI文件(*.AVI)</source>
        <translation>AVI files (*.AVI)</translation>
    </message>
    <message>
        <source>WMV文件(*.WMV)</source>
        <translation>WMV files (*.WMV)</translation>
    </message>
    <message>
        <source>MP4文件(*.MP4)</source>
        <translation>MP4 files (*.MP4)</translation>
    </message>
    <message>
        <source>RMVB文件(*.RMVB)</source>
        <translation>RMVB files (*.RMVB)</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件已是加密后的文件（例如 %1），未添加。</source>
        <translation>
            <numerusform>%n file is a protected file already (%1) and was not added.</numerusform>
            <numerusform>%n files are protected files already (for example %1) and were not added.</numerusform>
        </translation>
    </message>
    <message>
        <source>仍然添加</source>
        <translation>Add them anyway</translation>
    </message>
    <message numerus="yes">
        <source>%n 个未完成的文件仍将写到原来的位置（例如 %1），而不是新的输出文件夹。</source>
        <translation>
            <numerusform>%n file not done still goes where it went before (%1), not into the new output folder.</numerusform>
            <numerusform>%n files not done still go where they went before (for example %1), not into the new output folder.</numerusform>
        </translation>
    </message>
    <message>
        <source>改为写到新文件夹</source>
        <translation>Write them to the new folder</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件将写到 %1。</source>
        <translation>
            <numerusform>%n file now goes to %1.</numerusform>
            <numerusform>%n files now go to %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>正在校验：结束或取消后才能使用。</source>
        <translation>Verifying: available once it ends or is cancelled.</translation>
    </message>
    <message>
        <source>正在加密：本批结束或取消后才能使用。</source>
        <translation>Encrypting: available once the batch ends or is cancelled.</translation>
    </message>
    <message>
        <source>列表中没有文件：请先用“浏览...”添加文件，或把文件拖到列表中。</source>
        <translation>The list has no files: add some with &quot;Browse...&quot;, or drag files onto the list.</translation>
    </message>
    <message>
        <source>加密记录-%1.csv</source>
        <translation>encryption-record-%1.csv</translation>
    </message>
    <message numerus="yes">
        <source>已保存 %n 个文件的记录：%1</source>
        <translation>
            <numerusform>Saved the record of %n file: %1</numerusform>
            <numerusform>Saved the record of %n files: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>正在停止：当前文件停止后按钮恢复。</source>
        <translation>Stopping: available again once the file in hand has stopped.</translation>
    </message>
</context>
<context>
    <name>SettingsProblem</name>
    <message>
        <source>它是文件夹，不是文件</source>
        <translation>it is a folder, not a file</translation>
    </message>
    <message>
        <source>它不是普通文件</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>you do not have permission to read it</translation>
    </message>
    <message>
        <source>系统错误 %1</source>
        <translation>system error %1</translation>
    </message>
    <message>
        <source>找不到配置文件：已查找 %1 和 %2。vorn.ini 由服务运营方提供。</source>
        <translation>No settings file: looked for %1 and %2. The service operator provides vorn.ini.</translation>
    </message>
    <message>
        <source>无法读取 %1：%2。</source>
        <translation>Cannot read %1: %2.</translation>
    </message>
    <message>
        <source>%1 第 %2 行含有空字符。</source>
        <translation>Line %2 of %1 holds a NUL character.</translation>
    </message>
    <message>
        <source>%1 第 %2 行过长，不是有效的设置。</source>
        <translation>Line %2 of %1 is too long to be a setting.</translation>
    </message>
    <message>
        <source>%1 第 %2 行有缩进，被当作 %3 的续行；设置不能缩进。</source>
        <translation>Line %2 of %1 is indented, so it continues %3; settings must not be indented.</translation>
    </message>
    <message>
        <source>%1 第 %2 行再次给出了 %3。</source>
        <translation>Line %2 of %1 gives %3 a second time.</translation>
    </message>
    <message>
        <source>%1 第 %2 行格式有误。</source>
        <translation>Line %2 of %1 is not a setting, a section or a comment.</translation>
    </message>
    <message>
        <source>%1 缺少 %2。</source>
        <translation>%1 lacks %2.</translation>
    </message>
    <message>
        <source>%1 中 %2 必须是 64 位十六进制数字。</source>
        <translation>In %1, %2 must be 64 hexadecimal digits.</translation>
    </message>
    <message>
        <source>%1 中 %2 必须是以 http:// 或 https:// 开头、末尾没有斜杠的地址。</source>
        <translation>In %1, %2 must be an address starting with http:// or https://, without a slash at the end.</translation>
    </message>
    <message>
        <source>%1 无法使用。</source>
        <translation>%1 cannot be used.</translation>
    </message>
    <message>
        <source>%1 中 %2 必须是 yes 或 no。</source>
        <translation>In %1, %2 must be yes or no.</translation>
    </message>
</context>
<context>
    <name>WorkbenchTexts</name>
    <message>
        <source>等待开始</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>正在加密</source>
        <translation>Encrypting</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>源文件无法读取：文件不存在、不是普通文件，或没有读取权限。</source>
        <translation>The source file cannot be read: it does not exist, is not a regular file, or you do not have permission to read it.</translation>
    </message>
    <message>
        <source>加密后的文件会覆盖源文件：请选择其他输出文件夹后重新添加文件。</source>
        <translation>The encrypted file would overwrite its source: choose another output folder, then add the file again.</translation>
    </message>
    <message>
        <source>读取源文件时出错：磁盘或网络报告了读取错误，或文件在读到它的大小之前就结束了。请检查源文件所在的磁盘或网络连接后重新开始。</source>
        <translation>The source file could not be read: the disk or network reported a read error, or the file ended before its size. Check the disk or network connection of the source file, then start again.</translation>
    </message>
    <message>
        <source>源文件在读取时被改动：加密后的文件未保存。请等文件写完后再次点击“开始”。</source>
        <translation>The source file changed while it was being read, so no protected file was saved. Wait until the file is complete, then click Start again.</translation>
    </message>
    <message>
        <source>输出文件夹不存在：请创建该文件夹，或选择其他输出文件夹后重新添加文件。</source>
        <translation>The output folder does not exist: create it, or choose another output folder and add the file again.</translation>
    </message>
    <message>
        <source>无法写入输出文件夹：没有写入权限，或已有同名的文件夹。请选择其他输出文件夹后重新添加文件。</source>
        <translation>Cannot write to the output folder: you do not have permission, or a folder with the encrypted file&apos;s name is already there. Choose another output folder, then add the file again.</translation>
    </message>
    <message>
        <source>输出文件名过长：请将源文件改为较短的名称后重新添加。</source>
        <translation>The output file name is too long: give the source file a shorter name, then add it again.</translation>
    </message>
    <message>
        <source>Windows 不允许此输出文件名：CON、NUL 等保留名，结尾为点或空格的名称，以及含有 &lt;&gt;:&quot;|?* 等字符的名称都不能使用。请将源文件改名后重新添加。</source>
        <translation>Windows does not allow this output file name: reserved names such as CON or NUL, names ending in a dot or a space, and names with a character such as &lt;&gt;:&quot;|?* cannot be used. Rename the source file, then add it again.</translation>
    </message>
    <message>
        <source>磁盘空间不足：请清理输出文件夹所在的磁盘后重新开始。</source>
        <translation>The disk is full: free up space on the output folder&apos;s disk, then start again.</translation>
    </message>
    <message>
        <source>写入加密后的文件时出错：请检查输出文件夹所在的磁盘后重新开始。</source>
        <translation>Writing the encrypted file failed: check the output folder&apos;s disk, then start again.</translation>
    </message>
    <message>
        <source>已按要求停止：未写完的文件已删除，再次点击“开始”可重新加密。</source>
        <translation>Stopped on request: the unfinished file was deleted. Click &quot;Start&quot; again to encrypt it.</translation>
    </message>
    <message>
        <source>加密失败。</source>
        <translation>Encryption failed.</translation>
    </message>
    <message>
        <source>未加密：加密后的文件名与列表中的一个源文件相同，写入会覆盖它。已改用新的文件名，再次点击“开始”即可加密。</source>
        <translation>Not encrypted: the encrypted file&apos;s name is that of a source file in the list, which writing would overwrite. A new name was chosen; click &quot;Start&quot; again to encrypt it.</translation>
    </message>
    <message>
        <source>此行已删除：正在进行的加密仍会处理它，本批结束后移出列表。</source>
        <translation>This row was deleted: the running batch still processes it, and it leaves the list when the batch ends.</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件已加密完成。</source>
        <translation>
            <numerusform>%n file encrypted.</numerusform>
            <numerusform>%n files encrypted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件加密失败。</source>
        <translation>
            <numerusform>%n file failed to encrypt.</numerusform>
            <numerusform>%n files failed to encrypt.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件已加密完成，%1 个失败。</source>
        <translation>
            <numerusform>%n file encrypted, %1 failed.</numerusform>
            <numerusform>%n files encrypted, %1 failed.</numerusform>
        </translation>
    </message>
    <message>
        <source>同时打开的文件过多，无法再打开文件：请关闭一些其他程序后重新开始。</source>
        <translation>Too many files are open, so no more can be opened: close some other programs, then start again.</translation>
    </message>
    <message>
        <source>正在写入磁盘</source>
        <translation>Writing to disk</translation>
    </message>
    <message>
        <source>正在校验</source>
        <translation>Verifying</translation>
    </message>
    <message>
        <source>已校验</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>校验失败</source>
        <translation>Verification failed</translation>
    </message>
    <message>
        <source>正在停止：文件写入磁盘结束后才能停止，届时该文件将被删除。</source>
        <translation>Stopping: this takes effect when the file has been written to disk; the file is then deleted.</translation>
    </message>
    <message>
        <source>没有可用的权限模版：此账号没有模版，或模版列表无法读取。请重新登录后再试，或联系管理员。</source>
        <translation>No permission template to use: this account has none, or the template list could not be read. Sign in again, or ask your administrator.</translation>
    </message>
    <message>
        <source>校验失败：加密后的文件已不存在。再次点击“开始”或“重试”可重新加密。</source>
        <translation>Verification failed: the encrypted file no longer exists. Click &quot;Start&quot; or &quot;Retry&quot; to encrypt it again.</translation>
    </message>
    <message>
        <source>校验失败：解密后的内容与源文件不同，第一个不同的字节位于偏移 %1。再次点击“开始”或“重试”可重新加密。</source>
        <translation>Verification failed: the decrypted content differs from the source, first at offset %1. Click &quot;Start&quot; or &quot;Retry&quot; to encrypt it again.</translation>
    </message>
    <message>
        <source>校验失败：解密后的内容为 %1 字节，源文件为 %2 字节。再次点击“开始”或“重试”可重新加密。</source>
        <translation>Verification failed: the decrypted content is %1 bytes, the source %2 bytes. Click &quot;Start&quot; or &quot;Retry&quot; to encrypt it again.</translation>
    </message>
    <message>
        <source>校验失败：源文件无法读取，无法与之比较。</source>
        <translation>Verification failed: the source cannot be read to compare with.</translation>
    </message>
    <message>
        <source>校验失败：加密后的文件末尾没有列表中权限模版的记录，文件可能被截断或替换。再次点击“开始”或“重试”可重新加密。</source>
        <translation>Verification failed: the encrypted file does not end with the record of a template of the list; it may have been cut short or replaced. Click &quot;Start&quot; or &quot;Retry&quot; to encrypt it again.</translation>
    </message>
    <message>
        <source>校验失败：读取加密后的文件时出错。请检查输出文件夹所在的磁盘。</source>
        <translation>Verification failed: the encrypted file could not be read. Check the disk of the output folder.</translation>
    </message>
    <message>
        <source>校验 %1%</source>
        <translation>Verifying %1%</translation>
    </message>
    <message>
        <source>%1（已停止）</source>
        <translation>%1 (stopped)</translation>
    </message>
    <message>
        <source>%1（出错）</source>
        <translation>%1 (error)</translation>
    </message>
</context>
<context>
    <name>vorn::BatchProgressPanel</name>
    <message>
        <source>本批已完成</source>
        <translation>Completed in this batch</translation>
    </message>
    <message>
        <source>速度和剩余时间</source>
        <translation>Speed and time left</translation>
    </message>
    <message>
        <source>本批进度</source>
        <translation>Batch progress</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>正在估算剩余时间</source>
        <translation>Estimating time left</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>本批结果：%1</source>
        <translation>Batch result: %1</translation>
    </message>
    <message>
        <source>完成 %1</source>
        <translation>%1 done</translation>
    </message>
    <message>
        <source>失败 %1</source>
        <translation>%1 failed</translation>
    </message>
    <message>
        <source>停止 %1</source>
        <translation>%1 stopped</translation>
    </message>
    <message>
        <source>未开始 %1</source>
        <translation>%1 not started</translation>
    </message>
    <message>
        <source>其中 %1 个已从列表删除</source>
        <translation>%1 of them removed from the list</translation>
    </message>
</context>
<context>
    <name>vorn::ConnectionStoppedPanel</name>
    <message>
        <source>证书不是由受信任的机构签发的</source>
        <translation>the certificate was not issued by a trusted authority</translation>
    </message>
    <message>
        <source>证书已过期或尚未生效</source>
        <translation>the certificate has expired or is not yet valid</translation>
    </message>
    <message>
        <source>证书不属于这个主机</source>
        <translation>the certificate does not belong to this host</translation>
    </message>
    <message>
        <source>证书不是 vorn.ini 中 ServiceCertificateSha256 指定的证书</source>
        <translation>the certificate is not the one ServiceCertificateSha256 in vorn.ini names</translation>
    </message>
    <message>
        <source>证书无效</source>
        <translation>the certificate is not valid</translation>
    </message>
    <message>
        <source>已停止连接服务</source>
        <translation>Connection to the service stopped</translation>
    </message>
    <message>
        <source>无法安全连接 %1：%2。</source>
        <translation>Cannot connect securely to %1: %2.</translation>
    </message>
    <message>
        <source>浏览器给出的原因：%1</source>
        <translation>The browser&apos;s reason: %1</translation>
    </message>
    <message>
        <source>请联系服务运营方：他们可以检查服务的证书，或提供新的 vorn.ini。</source>
        <translation>Please contact the service operator: they can check the service&apos;s certificate or provide a new vorn.ini.</translation>
    </message>
    <message>
        <source>与 %1 的连接未加密：登录密码和模板列表会以明文经过网络。</source>
        <translation>The connection to %1 is not encrypted: the sign-in password and the template list cross the network in the clear.</translation>
    </message>
    <message>
        <source>客户端已停止这个连接：不会打开服务的网页，也不会再向服务发送任何内容（登录信息、模板列表请求）。</source>
        <translation>The client stopped this connection: it opens none of the service&apos;s pages and sends nothing more to the service (no sign-in details, no template list request).</translation>
    </message>
    <message>
        <source>证书的公钥不是预期的公钥</source>
        <translation>the certificate's public key is not the expected one</translation>
    </message>
    <message>
        <source>证书上的名称与服务器地址不符</source>
        <translation>the name on the certificate does not match the server's address</translation>
    </message>
    <message>
        <source>证书不是由受信任的证书颁发机构签发的</source>
        <translation>the certificate was not issued by a trusted certificate authority</translation>
    </message>
    <message>
        <source>证书含有错误</source>
        <translation>the certificate contains errors</translation>
    </message>
    <message>
        <source>证书已被吊销</source>
        <translation>the certificate has been revoked</translation>
    </message>
    <message>
        <source>证书使用了不安全的签名算法</source>
        <translation>the certificate uses an insecure signature algorithm</translation>
    </message>
    <message>
        <source>证书的密钥太弱</source>
        <translation>the certificate's key is too weak</translation>
    </message>
    <message>
        <source>证书的名称超出了颁发机构允许的范围</source>
        <translation>the certificate's name lies outside what its authority may certify</translation>
    </message>
    <message>
        <source>证书的有效期过长</source>
        <translation>the certificate's validity period is too long</translation>
    </message>
    <message>
        <source>浏览器拒绝了证书（错误代码 %1）</source>
        <translation>the browser refused the certificate (error code %1)</translation>
    </message>
</context>
</TS>
