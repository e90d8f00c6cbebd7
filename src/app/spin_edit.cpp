#include "app/spin_edit.h"

#include <QLocale>

TSpinEdit::TSpinEdit(QWidget* parent, double minimum, double maximum, double step, int decimals)
    : QDoubleSpinBox(parent)
{
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(numbers);
    setDecimals(decimals);
    setRange(minimum, maximum);
    setSingleStep(step);
    setAccelerated(true);
}

void TSpinEdit::fixup(QString& input) const { input = textFromValue(minimum()); }
