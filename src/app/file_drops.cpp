/*
 * Both handlers put the event's data through the same check, so the drop is tested afresh and does
 * not rely on what the drag was told.
 */
#include "app/file_drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString SingleExistingFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return {};
    const QString path = urls.constFirst().toLocalFile();
    const QFileInfo info(path);
    // QFileInfo follows symbolic links: a link to a folder or to nothing gives an empty path.
    return info.exists() && !info.isDir() ? path : QString();
}

void AcceptFileDrag(QDragEnterEvent* event)
{
    if (!SingleExistingFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

QString TakeFileDrop(QDropEvent* event)
{
    const QString path = SingleExistingFile(event->mimeData());
    if (!path.isEmpty())
        event->acceptProposedAction();
    return path;
}
