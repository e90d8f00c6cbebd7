#pragma once

#include <QDialog>

#include "app/direction_buttons.h"
#include "object/object_model.h"

class QLabel;
class QListWidget;
class QPushButton;

// "Texture Dialog": which object part and which layer (0 to 5 a direction, 6 Shadow) an image
// file is loaded into. Created once and reused; Choose fills it again each time.
// It has the design's size and places, grown where a larger font (a scale factor, a desktop's
// font) needs the room: the note wraps to as many lines as its text takes, the buttons below it.
class TTextureDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{273, 322};

    explicit TTextureDialog(QWidget* parent = nullptr);

    // ChooseTextureTarget: lists the object's parts, selects part (none when it is out of range),
    // presses the layer button whose tag is layer (none when no tag matches) and shows the
    // dialog modally. On OK part becomes the selected line (-1 when none is selected) and layer
    // the layer chosen, and the result is true; on any other ending both stay as they were.
    bool Choose(const TOBJStates& object, int& part, int& layer);
    // A line under the layer buttons (the undo history's memory); empty hides it.
    void SetNote(const QString& text);

    QListWidget* PartList() const { return partList_; }
    const TDirectionCross& LayerButtons() const { return layerButtons_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Places the note and the buttons for their text and font, and sizes the dialog to them.
    void FitContent();

    QListWidget* partList_;
    TDirectionCross layerButtons_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QLabel* note_;
    int chosenLayer_ = 0;
};

// The width a push button needs for its text with a little room either side, at its font.
int ButtonTextRoom(const QPushButton& button);
