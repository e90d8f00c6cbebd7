#pragma once

#include <QString>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;

// What a drop target takes from a drop: the path of the one file dropped, when exactly one
// local file was dropped and it exists (a folder is no file); empty otherwise.
QString SingleExistingFile(const QMimeData* data);

// The drag and drop handlers of a widget that takes one existing file: the drag is accepted
// when it carries one, and the drop gives its path (accepted) or an empty one (ignored).
void AcceptFileDrag(QDragEnterEvent* event);
QString TakeFileDrop(QDropEvent* event);
