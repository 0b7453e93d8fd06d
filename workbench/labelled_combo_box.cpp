/*
 * Gives the combo box an accessibility interface that reports its current text as the value. The
 * first box constructed installs a factory, which Qt then asks for interfaces by class name.
 */
#include "workbench/labelled_combo_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace vorn {

namespace {

class LabelledComboAccessible : public QAccessibleWidget {
public:
    explicit LabelledComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const auto* box = static_cast<const QComboBox*>(widget());
        // lineEdit() is null unless the box is editable, so that test must come first.
        if (t == QAccessible::Value) return box->isEditable() ? box->lineEdit()->text() : box->currentText();
        return QAccessibleWidget::text(t);  // the name is the box's accessible name
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        auto* box = static_cast<QComboBox*>(widget());
        if (action == showMenuAction() || action == pressAction()) box->showPopup();
    }
};

QAccessibleInterface* LabelledComboFactory(const QString& className, QObject* object) {
    // Q_OBJECT records the class name with its namespace, so the literal must carry it.
    if (className == QLatin1String("vorn::LabelledComboBox") && object && object->isWidgetType()) {
        return new LabelledComboAccessible(static_cast<QComboBox*>(object));
    }
    return nullptr;
}

}  // namespace

LabelledComboBox::LabelledComboBox(QWidget* parent) : QComboBox(parent) {
    // The static initialiser runs once, so later boxes do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(LabelledComboFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace vorn
