/*
 * Lets an unfinished or out-of-range number stand while it is typed and settles it when editing
 * ends. TypedNumber is the shared test: validate uses it to tolerate text, fixup to clamp it, and
 * ShowValue to see whether the field already shows a value.
 */
#include "app/spin_edit.h"

#include <algorithm>
#include <optional>

#include <QLocale>
#include <QRegularExpression>

TSpinEdit::TSpinEdit(QWidget* parent, double minimum, double maximum, double step, int decimals)
    : QDoubleSpinBox(parent)
{
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(numbers);
    // Decimals come before the range, since setRange rounds its bounds to them: at the default of
    // two, 0.001 would become 0.
    setDecimals(decimals);
    setRange(minimum, maximum);
    setSingleStep(step);
    setAccelerated(true);
}

namespace {

// A number of at most decimals decimals, in range or not; nullopt for anything else.
std::optional<double> TypedNumber(const QString& text, int decimals)
{
    // Accepts "3.", ".5" and "-2", but not "1e5", a lone "." or empty text.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    const qsizetype point = trimmed.indexOf('.');
    if (point >= 0 && trimmed.size() - point - 1 > decimals)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

void TSpinEdit::ShowValue(double value)
{
    // Going through text gives the same double as parsing the field, so the exact comparison below
    // works: 3.14159 at two decimals becomes 3.14.
    const double shown = QString::number(std::clamp(value, minimum(), maximum()), 'f', decimals()).toDouble();
    if (const std::optional<double> typed = TypedNumber(text(), decimals());
        typed && *typed == shown && value == this->value())
        return;
    setValue(value);
}

QValidator::State TSpinEdit::validate(QString& input, int& pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // Beyond the range: fixup clamps it once editing ends.
    return TypedNumber(input, decimals()) ? QValidator::Intermediate : QValidator::Invalid;
}

void TSpinEdit::fixup(QString& input) const
{
    const std::optional<double> typed = TypedNumber(input, decimals());
    input = textFromValue(typed ? std::clamp(*typed, minimum(), maximum()) : minimum());
}
