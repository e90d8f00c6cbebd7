/*
 * Lets the user pick an object part and a layer in one modal dialog that is built once and filled
 * again for each question. The constructor makes the widgets, Choose loads the caller's values
 * into them and copies the answer back on OK, and chosenLayer_ holds the layer in between.
 * Whatever changes the text or the font ends in FitContent, the one place that works out the final
 * geometry.
 */
#include "app/texture_dialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// Leaves one average character's width on each side: a text 60 pixels wide at an average of 7
// gives 74, which still fits the design's 75.
int ButtonTextRoom(const QPushButton& button)
{
    return button.fontMetrics().horizontalAdvance(button.text()) + 2 * button.fontMetrics().averageCharWidth();
}

TTextureDialog::TTextureDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("TextureDlg");
    setWindowTitle(tr("Texture Dialog"));
    setFixedSize(kDesignSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* objectLabel = new QLabel(tr("Object:"), this);
    objectLabel->move(8, 8);
    auto* layerLabel = new QLabel(tr("Layer:"), this);
    layerLabel->move(135, 8);

    partList_ = new QListWidget(this);
    partList_->setObjectName("ListBox1");
    partList_->setToolTip(tr("The object part whose texture takes the image"));
    partList_->setGeometry(4, 27, 121, 291);

    // The main window's cross, moved to the dialog's right half.
    layerButtons_ = CreateDirectionCross(this, QPoint(132, 23), 61);
    connect(layerButtons_.Group, &QButtonGroup::idClicked, this, [this](int tag) { chosenLayer_ = tag; });

    note_ = new QLabel(this);
    note_->setObjectName("UndoMemoryLabel");
    note_->setGeometry(135, 210, 134, 46);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->hide();

    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName("BitBtn2");
    cancelButton_->setToolTip(tr("Load nothing"));
    cancelButton_->setGeometry(190, 262, 75, 25);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    okButton_ = new QPushButton(tr("OK"), this);
    okButton_->setObjectName("BitBtn1");
    okButton_->setToolTip(tr("Load the image into the chosen part and layer"));
    okButton_->setGeometry(190, 293, 75, 25);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    // Measures the note and both buttons, so it has to follow their creation.
    FitContent();
}

bool TTextureDialog::Choose(const TOBJStates& object, int& part, int& layer)
{
    partList_->clear();
    for (const TOBJState& objectPart : object.Parts)
        partList_->addItem(QString::fromStdString(objectPart.Name));
    partList_->setCurrentRow(part >= 0 && part < partList_->count() ? part : -1);
    // Stored before the button is pressed, so a layer without a matching button still comes back
    // unchanged on OK.
    chosenLayer_ = layer;
    PressDirectionButton(layerButtons_, layer);
    if (exec() != QDialog::Accepted)
        return false;
    // The selection is read, not the current row, because a row can be current in Qt without being
    // selected.
    const QList<QListWidgetItem*> selected = partList_->selectedItems();
    part = selected.isEmpty() ? -1 : partList_->row(selected.constFirst());
    layer = chosenLayer_;
    return true;
}

void TTextureDialog::SetNote(const QString& text)
{
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
    // The note's height decides where the buttons go, so a new text means a new layout.
    FitContent();
}

// At the design's font each formula gives the design's own number: the note ends at 256, Cancel
// starts at 262, OK at 293, and the height is 322. A note 80 pixels high moves Cancel to 296 and
// OK to 327, and the dialog grows to 356.
void TTextureDialog::FitContent()
{
    // The design's places, moved down and out as far as a larger font needs.
    int buttonWidth = 75;
    for (const QPushButton* button : {okButton_, cancelButton_})
        buttonWidth = std::max(buttonWidth, ButtonTextRoom(*button));
    const int buttonHeight = std::max(25, okButton_->fontMetrics().height() + 10);
    const int noteHeight = note_->text().isEmpty() ? 46 : std::max(46, note_->heightForWidth(134));
    note_->setGeometry(135, 210, 134, noteHeight);
    const int cancelTop = std::max(262, 210 + noteHeight + 6);
    cancelButton_->setGeometry(190, cancelTop, buttonWidth, buttonHeight);
    okButton_->setGeometry(190, cancelTop + buttonHeight + 6, buttonWidth, buttonHeight);
    // QRect's bottom() is the last row inside, top + height - 1: 293 + 25 - 1 = 317, and 5 more
    // make 322.
    const QSize size(std::max(kDesignSize.width(), 190 + buttonWidth + 8),
                     std::max(kDesignSize.height(), okButton_->geometry().bottom() + 5));
    partList_->setGeometry(4, 27, 121, size.height() - 31);
    setFixedSize(size);
}

void TTextureDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitContent();
}
