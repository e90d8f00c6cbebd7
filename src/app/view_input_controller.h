#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "session/session.h"
#include "session/undo_history.h"

class QKeyEvent;
class QSplitter;
class QWheelEvent;
class QWidget;
class TPreviewWidget;
class TViewPanel;

// The main window's mouse, keys and wheel: the drags over the texture view (moving and sizing
// the current source's placement, Shift keeping a corner drag's proportions; panning with the
// hand), the space bar's hand mode, the arrow keys' nudges (a run of one key is one undo step), Ctrl with plus or minus for the zoom, and the wheel's zoom of the view or of the
// preview, and Esc for cancelling a running load or bake. It changes the session and asks the
// window to draw and to keep undo steps through the hooks; the window keeps the menus, the
// commands and the drawing.
//
// Keys and wheel turns are seen for every widget of the window, before the control under the
// focus or the pointer: the controller watches the whole application once Attach has run.
class TViewInputController final : public QObject {
    Q_OBJECT
public:
    struct THooks {
        std::function<bool()> Busy;           // a load or a bake runs
        std::function<void()> RedrawView;     // draws the view, shows the placement
        std::function<void()> SyncScrollBars; // the scroll bars follow the pan
        std::function<void()> PreviewChanged; // the preview's camera moved
        // A drag or a nudge is done; steps of one non-empty merge key in a row are one step.
        std::function<void(const char*, TUndoSnapshot, std::string)> PushStep;
        std::function<void()> Cancel; // Esc while a load or a bake runs
    };

    // window is the main window whose widgets' events count; the others are its parts. All of
    // them must outlive the controller, or Detach must have run.
    TViewInputController(QWidget& window, TSession& session, TViewPanel& viewPanel, QSplitter& splitter,
                         TPreviewWidget& preview, THooks hooks);

    // Starts and stops watching the application's events; Detach is safe to call more than once.
    void Attach();
    void Detach();

    // The view's drag under way (kDragNone when none), the space bar's hand, and whether a press
    // or a move is still pumping messages.
    TDragMode DragMode() const { return dragMode_; }
    bool HandMode() const { return handMode_; }
    bool MouseBusy() const { return mouseBusy_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ViewPressed(Qt::MouseButton button, QPoint pos);
    void ViewMoved(QPoint pos, Qt::KeyboardModifiers modifiers);
    void ViewReleased(Qt::MouseButton button, QPoint pos);
    void FinishViewRelease(QPoint pos);
    bool KeyPressed(QKeyEvent* event);
    bool KeyReleased(QKeyEvent* event);
    bool WheelTurned(QWheelEvent* event);
    // True for the first delivery of an input event to a widget of the window; false for its
    // propagation to the parents and for other windows.
    bool FirstDelivery(QObject* watched, QEvent* event);

    QWidget& window_;
    TSession& session_;
    TViewPanel& viewPanel_;
    QSplitter& splitter_;
    TPreviewWidget& preview_;
    THooks hooks_;
    bool attached_ = false;

    TDragMode dragMode_ = kDragNone;
    bool handMode_ = false;
    bool mouseBusy_ = false;
    // A release that arrived while the press was still pumping messages, and the newest position
    // of moves dropped meanwhile.
    bool inPress_ = false;
    std::optional<QPoint> pendingRelease_;
    std::optional<QPoint> newestMove_;
    Qt::KeyboardModifiers newestModifiers_;
    QPointer<QWidget> lastInputReceiver_;
    const QEvent* lastInputEvent_ = nullptr;
    // The placement as the drag found it, for its undo step.
    std::optional<TUndoSnapshot> dragBefore_;
    // The modifiers held when each arrow key went down: its step follows them, not those held at
    // its release.
    std::map<int, Qt::KeyboardModifiers> arrowModifiers_;
};
