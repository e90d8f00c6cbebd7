#pragma once

#include <QWidget>

// The start-up picture: a frameless 512 x 256 window centred on the screen. It deletes itself
// once it stops being the active window, or once another of the program's windows becomes
// active (without a window manager the splash itself may never be activated).
class TSplashWindow final : public QWidget {
    Q_OBJECT
public:
    TSplashWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Leave();

    bool leaving_ = false;
};

// ShowSplash: creates the splash without owner, shows it and paints it at once.
TSplashWindow* ShowSplash();
