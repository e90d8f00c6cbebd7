/*
 * Turns mouse, key and wheel input into changes of the session's view, edit state and placements,
 * and reports the results through the hooks. Drags arrive as signals from the view's image and run
 * from press through moves to release, with dragMode_ as their shared state. Keys and wheel turns
 * arrive through an event filter on the application, so they are seen only between Attach and
 * Detach, while the mouse signals are connected from construction. The press and move handlers
 * pump the event loop and can be re-entered, which is why flags and parked positions decide what a
 * nested call may do.
 */
#include "app/view_input_controller.h"

#include <utility>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QSplitter>
#include <QWheelEvent>

#include "app/preview_widget.h"
#include "app/texture_view_widget.h"
#include "view/view_aids.h"

namespace {

// A key that edits the text of a field: a character, or Backspace, Delete, Home and End.
bool IsTypingKey(const QKeyEvent* event)
{
    // Shift is left out of this test on purpose of typing capitals: Shift+A still counts as text,
    // while Ctrl+A does not.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    // A space is printable and would pass the test below. Excluding it lets KeyReleased go on to
    // end the hand mode.
    case Qt::Key_Space:
        return false;
    default:
        // Enter and Tab carry control characters, which isPrint rejects, and the arrows carry no
        // text at all.
        return !event->text().isEmpty() && event->text().at(0).isPrint();
    }
}

// KeyReleased ignores these keys, so letting go of Shift after a capital does not take the focus
// from a field.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// Cut, copy, paste and select all, which act on a field's text.
bool IsClipboardKey(const QKeyEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    switch (event->key()) {
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_A:
        return true;
    default:
        return false;
    }
}

bool IsArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// The widget is a spin edit or its line edit, which holds the focus for it.
bool IsInNumberField(QWidget* widget)
{
    // Climbs from the widget through its parents. Null, as when nothing has the focus, skips the
    // loop and gives false.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(w))
            return true;
    return false;
}

} // namespace

TViewInputController::TViewInputController(QWidget& window, TSession& session, TViewPanel& viewPanel,
                                           QSplitter& splitter, TPreviewWidget& preview, THooks hooks)
    : QObject(&window), window_(window), session_(session), viewPanel_(viewPanel), splitter_(splitter),
      preview_(preview), hooks_(std::move(hooks))
{
    TTextureViewImage* image = viewPanel_.Image();
    connect(image, &TTextureViewImage::Pressed, this, &TViewInputController::ViewPressed);
    connect(image, &TTextureViewImage::Moved, this, &TViewInputController::ViewMoved);
    connect(image, &TTextureViewImage::Released, this, &TViewInputController::ViewReleased);
    connect(&preview_, &TPreviewWidget::Pressed, this, [this](QPoint) { preview_.setFocus(); });
}

void TViewInputController::Attach()
{
    if (attached_)
        return;
    qApp->installEventFilter(this);
    attached_ = true;
}

void TViewInputController::Detach()
{
    if (!attached_)
        return;
    qApp->removeEventFilter(this);
    attached_ = false;
}

// --- Mouse ---------------------------------------------------------------------------------

void TViewInputController::ViewPressed(Qt::MouseButton button, QPoint pos)
{
    // Only the mode is recorded: moves then do nothing, and the space bar cannot start the hand
    // until a release resets the mode.
    if (button == Qt::RightButton) {
        dragMode_ = kDragRightButton;
        return;
    }
    if (button != Qt::LeftButton)
        return;
    mouseBusy_ = true;
    inPress_ = true;
    // This can run other handlers, including the release of this very press, so inPress_ is raised
    // first, and handMode_ and Busy are read only afterwards.
    QCoreApplication::processEvents();
    TTextureViewImage* image = viewPanel_.Image();
    if (handMode_) {
        image->ShowCursor(BeginPan(session_.Edit, pos.x(), pos.y()));
        hooks_.RedrawView();
        dragMode_ = kDragPan;
    } else if (!hooks_.Busy()) {
        // No placement edit starts while a bake reads the placement.
        dragBefore_ = CapturePlacement(session_, session_.Settings.SoDir);
        image->ShowCursor(BeginEdit(session_.Edit, session_.View, CurrentPlacement(session_), pos.x(), pos.y()));
        dragMode_ = kDragEditSource;
    }
    inPress_ = false;
    mouseBusy_ = false;
    // The button came up while the press was still pumping messages: end the drag now.
    if (pendingRelease_) {
        // The exchange empties the parked release as it reads it, so it cannot end a later drag as
        // well.
        const QPoint releasePos = *std::exchange(pendingRelease_, std::nullopt);
        FinishViewRelease(releasePos);
    }
}

void TViewInputController::ViewMoved(QPoint pos, Qt::KeyboardModifiers modifiers)
{
    TTextureViewImage* image = viewPanel_.Image();
    if (dragMode_ == kDragEditSource || dragMode_ == kDragPan) {
        // This call came from inside the pump of an earlier move, which will draw the position
        // stored here. If (12, 10) and (15, 11) arrive during the pump for (10, 10), only (15, 11)
        // is drawn.
        if (mouseBusy_) {
            newestMove_ = pos;
            newestModifiers_ = modifiers;
            return;
        }
        mouseBusy_ = true;
        // Cleared before the pump, so that a value found after it means a newer move came in.
        newestMove_.reset();
        QCoreApplication::processEvents();
        // Moves dropped during the pump were newer than this one: draw the newest.
        const QPoint at = newestMove_.value_or(pos);
        const Qt::KeyboardModifiers held = newestMove_ ? newestModifiers_ : modifiers;
        newestMove_.reset();
        // The mode is tested again because a release during the pump finishes the drag at once.
        // Without this test the placement would change after its undo step was pushed.
        if (dragMode_ == kDragPan) {
            ContinuePan(session_.Edit, session_.View, at.x(), at.y());
            hooks_.RedrawView();
        } else if (dragMode_ == kDragEditSource && !hooks_.Busy()) {
            TSourcePlacement& placement = session_.Sources.SourcePlacements.at(std::size_t(session_.Settings.SoDir));
            if (held.testFlag(Qt::ShiftModifier))
                ContinueEditKeepingAspect(session_.Edit, session_.View, placement, at.x(), at.y());
            else
                ContinueEdit(session_.Edit, session_.View, placement, at.x(), at.y());
            FollowPhotoDistance(session_.Sources, session_.Settings.SoDir);
            hooks_.RedrawView();
        }
        mouseBusy_ = false;
    } else if (dragMode_ == kDragNone && !handMode_) {
        image->ShowCursor(HoverCursor(session_.View, CurrentPlacement(session_), pos.x(), pos.y()));
    }
}

// The button is not looked at: releasing any of them ends the drag under way.
void TViewInputController::ViewReleased(Qt::MouseButton, QPoint pos)
{
    if (inPress_) {
        pendingRelease_ = pos;
        return;
    }
    FinishViewRelease(pos);
}

// Ends whichever drag is under way. A pan still takes in pos, but an edit does not: the placement
// stays where the last handled move put it.
void TViewInputController::FinishViewRelease(QPoint pos)
{
    TTextureViewImage* image = viewPanel_.Image();
    if (dragMode_ == kDragPan) {
        ContinuePan(session_.Edit, session_.View, pos.x(), pos.y());
        hooks_.RedrawView();
        image->ShowCursor(handMode_ ? TViewCursor::OpenHand : TViewCursor::Arrow);
    } else if (dragMode_ == kDragEditSource) {
        // Read before EndEdit, which is handed the same edit state and may change it.
        const bool moved = session_.Edit.DragHandle == kInsideHandle;
        image->ShowCursor(EndEdit(session_.Edit));
        // The whole drag is one step, kept only when it changed the placement.
        if (dragBefore_ && !dragBefore_->Placements.empty() &&
            !(dragBefore_->Placements.front().Value == CurrentPlacement(session_)))
            hooks_.PushStep(moved ? "Move Source" : "Size Source", std::move(*dragBefore_), std::string());
    }
    // Dropped even when no step was pushed, as after a click without a move, so that no later
    // release compares against an old drag.
    dragBefore_.reset();
    dragMode_ = kDragNone;
    viewPanel_.setFocus();
}

// --- Keys and wheel ------------------------------------------------------------------------

bool TViewInputController::FirstDelivery(QObject* watched, QEvent* event)
{
    // Qt also delivers keys to a native window object that is not a widget, and dialogs are
    // windows of their own; neither counts here.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != &window_)
        return false;
    QWidget* widget = static_cast<QWidget*>(watched);
    // An event a child did not take goes on to its parents, through this filter again.
    const bool propagated = event == lastInputEvent_ && lastInputReceiver_ && widget != lastInputReceiver_ &&
                            widget->isAncestorOf(static_cast<QWidget*>(lastInputReceiver_.data()));
    // Updated on propagated deliveries too, so each parent is compared with the widget just before
    // it. The event's address is only compared, never followed, and as a later event may reuse it,
    // the ancestor test is needed as well.
    lastInputEvent_ = event;
    lastInputReceiver_ = widget;
    return !propagated;
}

bool TViewInputController::KeyPressed(QKeyEvent* event)
{
    // Repeats are skipped so that the entry keeps the modifiers of the real press.
    if (IsArrowKey(event->key()) && !event->isAutoRepeat())
        arrowModifiers_[event->key()] = event->modifiers();
    if (event->key() == Qt::Key_Escape && hooks_.Busy()) {
        hooks_.Cancel();
        return true;
    }
    if (event->key() != Qt::Key_Space)
        return false;
    if (event->isAutoRepeat())
        return handMode_;
    if (dragMode_ != kDragNone)
        return false;
    // Taken here, so that a focused check box or button does not also see the space bar.
    viewPanel_.Image()->ShowCursor(TViewCursor::OpenHand);
    handMode_ = true;
    return true;
}

// Zoom and nudges act here, on release. Only the space bar's release is swallowed, by returning
// true; other keys still reach their widget.
bool TViewInputController::KeyReleased(QKeyEvent* event)
{
    const int key = event->key();
    // A held key repeats press and release; it acts once, on the real release.
    if (event->isAutoRepeat())
        return key == Qt::Key_Space && handMode_;
    // Typing into a number field keeps its focus: taking it away after every key would let only
    // one character be typed. Any other key (Enter, Tab, the arrows) leaves it as usual.
    if (IsModifierKey(key))
        return false;
    if ((IsTypingKey(event) || IsClipboardKey(event)) && IsInNumberField(window_.focusWidget()))
        return false;
    viewPanel_.setFocus();
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // If Ctrl+Left is pressed and Ctrl let go first, the release of Left reports no Ctrl, but the
    // stored entry still makes it a size nudge. Keys without an entry use the modifiers of their
    // release.
    if (const auto pressed = arrowModifiers_.find(key); pressed != arrowModifiers_.end()) {
        modifiers = pressed->second;
        arrowModifiers_.erase(pressed);
    }
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
        ZoomStep(session_.View, ZoomLimits(session_.Settings), +1, 0, 0);
        hooks_.RedrawView();
    } else if (ctrl && (key == Qt::Key_Minus || key == Qt::Key_Underscore)) {
        ZoomStep(session_.View, ZoomLimits(session_.Settings), -1, 0, 0);
        hooks_.RedrawView();
    }
    // A pan already begun goes on after this, because dragMode_ and not handMode_ carries it until
    // the button is released.
    if (handMode_ && key == Qt::Key_Space) {
        viewPanel_.Image()->ShowCursor(TViewCursor::Arrow);
        handMode_ = false;
        return true;
    }
    TArrowKey arrow;
    switch (key) {
    case Qt::Key_Left:
        arrow = TArrowKey::Left;
        break;
    case Qt::Key_Right:
        arrow = TArrowKey::Right;
        break;
    case Qt::Key_Up:
        arrow = TArrowKey::Up;
        break;
    case Qt::Key_Down:
        arrow = TArrowKey::Down;
        break;
    default:
        return false;
    }
    // Checked only here, so zooming and the hand keep working during a bake, while the placement
    // stays untouched.
    if (hooks_.Busy())
        return false;
    const TDbl2D step = ArrowKeyStep(arrow, shift);
    TUndoSnapshot before = CapturePlacement(session_, session_.Settings.SoDir);
    NudgePlacement(session_.Sources, session_.Settings.SoDir, ctrl, step[0], step[1]);
    // A nudge that leaves the placement equal adds no step. The merge key is made from the
    // direction, Ctrl and the arrow, so that pressing Left twice gives one step to undo.
    if (!(before.Placements.front().Value == CurrentPlacement(session_)))
        hooks_.PushStep(ctrl ? "Nudge Size" : "Nudge", std::move(before),
                        NudgeMergeKey(session_.Settings.SoDir, ctrl, arrow));
    hooks_.RedrawView();
    return false;
}

bool TViewInputController::WheelTurned(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A sideways scroll carries no vertical turn; it is not a wheel notch either way.
    if (delta == 0)
        return false;
    const QPoint global = event->globalPosition().toPoint();
    // In a QSplitter, handle 1 lies between the first and second widgets. Its position is mapped
    // to window coordinates to compare with the pointer: with the handle at 400, a pointer at 399
    // zooms the preview and one at 400 the view.
    const int splitterLeft = splitter_.handle(1)->mapTo(&window_, QPoint(0, 0)).x();
    if (window_.mapFromGlobal(global).x() < splitterLeft) {
        WheelZoomPreview(session_.Camera, delta, session_.Settings.PreViewZoom);
        hooks_.PreviewChanged();
        return true;
    }
    TTextureViewImage* image = viewPanel_.Image();
    // The pointer may be over another widget right of the splitter, so this point can lie outside
    // the image or be negative.
    const QPoint at = image->mapFromGlobal(global);
    const TViewPoint anchor = WheelAnchor(image->width(), image->height(), at.x(), at.y());
    WheelZoom(session_.View, ZoomLimits(session_.Settings), delta, anchor.X, anchor.Y);
    hooks_.RedrawView();
    hooks_.SyncScrollBars();
    return true;
}

bool TViewInputController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (FirstDelivery(watched, event))
            return KeyPressed(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::KeyRelease:
        if (FirstDelivery(watched, event))
            return KeyReleased(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::ShortcutOverride: {
        // Cut, copy, paste and select all belong to the number field being typed into, not to
        // the window's shortcuts (Ctrl+X is Exit).
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &window_ && IsClipboardKey(key) &&
            IsInNumberField(window_.focusWidget())) {
            // Accepting a ShortcutOverride makes Qt send the key on as an ordinary press instead
            // of matching shortcuts. Doing so twice is harmless, so FirstDelivery is not asked.
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Wheel:
        if (FirstDelivery(watched, event))
            return WheelTurned(static_cast<QWheelEvent*>(event));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
