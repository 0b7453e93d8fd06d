// The About box: product name, version and the maker's attribution lines.
#pragma once

#include <QDialog>

class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QPushButton* OkButton() const { return m_okButton; }

private:
    QPushButton* m_okButton;
};
