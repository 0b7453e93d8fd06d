// The template box as a screen reader should meet it: named by its label, its choice as its
// value. Qt's own interface for a combo box names it by its current text on Linux, where the
// label is only a relation; this box brings an interface of its own.
#pragma once

#include <QComboBox>

namespace vorn {

class LabelledComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit LabelledComboBox(QWidget* parent = nullptr);
};

}  // namespace vorn
