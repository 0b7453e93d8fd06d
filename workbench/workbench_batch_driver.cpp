// Runs one batch through the real workbench window, as a user would with the mouse: the files
// added, the output folder set, the default template kept, Start pressed. Prints each row's
// status and output path; exit 0 when every row is done. The Windows build's end-to-end test
// runs it under wine beside the Linux build and vorn-cli and compares the outputs byte for byte.
//   vorn-workbench-batch PROVISIONING TABLE OUT_FOLDER FILE...
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cstdio>

#include "engine/batch_worker.h"
#include "engine/template_keys.h"
#include "settings/provisioning.h"
#include "templates/authority_plate.h"
#include "testing/development_setup.h"
#include "testing/table_cells.h"
#include "workbench/vstable_dlg.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: vorn-workbench-batch PROVISIONING TABLE OUT_FOLDER FILE...\n");
        return 2;
    }
    vorn::testing::UseTemporarySettings();
    const auto load = vorn::LoadProvisioning(arguments.at(1).toStdString());
    if (!load.provisioning) {
        std::fprintf(stderr, "vorn-workbench-batch: %s\n", load.error.c_str());
        return 2;
    }
    vorn::InstallBuiltinKeys(load.provisioning->keys);
    QFile table(arguments.at(2));
    if (!table.open(QIODevice::ReadOnly)) return 2;
    vorn::g_plateList = vorn::ParsePlateTable(table.readAll().toStdString());

    CvstableDlg workbench;
    workbench.SetOutputFolder(arguments.at(3));
    workbench.AddFiles(arguments.mid(4));
    workbench.show();
    if (!QTest::qWaitForWindowExposed(&workbench)) return 3;
    // UTF-8 whatever the console's code page: the caller reads it as bytes.
    std::printf("template: %s\n", workbench.TemplateCombo()->currentText().toUtf8().constData());
    QTest::mouseClick(workbench.StartButton(), Qt::LeftButton);
    // The batch is over once the worker has ended; a batch never started fails below.
    if (!QTest::qWaitFor([&] { return !workbench.IsWorkerRunning(); }, 600000)) return 3;
    QTableView* view = workbench.FileTable();
    bool allDone = vorn::RowCount(view) == arguments.size() - 4;
    for (int row = 0; row < vorn::RowCount(view); ++row) {
        const QString status = vorn::CellText(view, row, 4);
        std::printf("%s\t%s\n", status.toUtf8().constData(), vorn::ShownCellText(view, row, 3).toUtf8().constData());
        allDone = allDone && status == QString::fromStdString(vorn::kStatusDone);
    }
    std::fflush(stdout);
    return allDone ? 0 : 1;
}
