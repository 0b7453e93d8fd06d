// The workbench's controls and where they lie, apart from what they do: the window's own
// controls at their places in dialog units, the texts a screen reader hears, the tab order, and
// how the controls follow a window made larger than its layout (the file table takes the room).
// CvstableDlg wires them to its handlers.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace vorn {

class BatchProgressPanel;

struct WorkbenchForm {
    QPushButton* start;
    QPushButton* cancel;
    QPushButton* remove;
    QTableView* fileTable;
    QComboBox* templateCombo;
    QLineEdit* outputFolderEdit;
    QLineEdit* inputFileEdit;
    QPushButton* addFiles;
    QPushButton* outputFolder;
    QPushButton* retry;
    QPushButton* check;
    QPushButton* exportRecord;
    QLabel* noTemplate;   // why Start cannot begin, in the line above the table
    QLabel* rowReason;    // the selected row's reason, in the same line
    QLabel* status;
    QLabel* notice;       // what the window has to say about the last action, above everything
    QPushButton* noticeAction;  // the one thing the notice offers to do, hidden when none
    BatchProgressPanel* progress;

    // Makes every control as a child of `dialog`, at the layout's size, which is its minimum.
    void Setup(QDialog& dialog);
    // Places the controls for a client area of `size`: what grows with the window grows, the
    // buttons along the bottom stay at the bottom.
    void Fit(QSize size);

private:
    enum Anchor { Fixed, Wide, WideAndTall, Bottom, Right };
    struct Placed {
        QWidget* widget;
        QRect rect;  // at the layout's size
        Anchor anchor;
    };
    void Place(QWidget* widget, Anchor anchor);

    QSize m_layoutSize;
    std::vector<Placed> m_placed;
};

}  // namespace vorn
