#pragma once

#include <QDoubleSpinBox>

// A number field with range, step and a fixed number of decimals. Its value is what its text
// shows: a value set by the program is rounded to the decimals shown, and valueChanged fires
// only when that shown value changes, for the program's changes as for the user's. Text that
// is empty or no number when editing ends becomes the minimum. Numbers use "." as the decimal
// separator whatever the locale, and no group separators.
class TSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    TSpinEdit(QWidget* parent, double minimum, double maximum, double step, int decimals);

protected:
    void fixup(QString& input) const override;
};
