#pragma once

#include <QDoubleSpinBox>

// A number field with range, step and a fixed number of decimals. Its value is what its text
// shows: a value set by the program is rounded to the decimals shown, and valueChanged fires
// only when that shown value changes, for the program's changes as for the user's. A number
// typed beyond the range is taken as it is typed and clamped when editing ends; text that is
// empty or no number then becomes the minimum. Numbers use "." as the decimal separator
// whatever the locale, and no group separators.
class TSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    TSpinEdit(QWidget* parent, double minimum, double maximum, double step, int decimals);

    // setValue, except that text showing that value already (as typed so far: "3.", "3.1") is
    // left as it is, so a write-back of what the user is typing does not retype the field.
    void ShowValue(double value);

    QValidator::State validate(QString& input, int& pos) const override;

protected:
    void fixup(QString& input) const override;
};
