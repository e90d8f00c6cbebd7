/*
 * Keeps the recent paths as encoded file-name bytes and builds menu actions from them each time
 * the menu is about to show. Remember and Forget edit only that list and mark it changed, which is
 * what lets SaveIfChanged write.
 */
#include "app/recent_menu.h"

#include <QFile>
#include <QFileInfo>

#include "session/recent_files.h"

TRecentMenu::TRecentMenu(QWidget* parent) : QMenu(tr("Open Recent"), parent)
{
    setObjectName("MenuOpenRecent");
    connect(this, &QMenu::aboutToShow, this, &TRecentMenu::Fill);
}

void TRecentMenu::Load(SettingsStore& store, std::ostream& report)
{
    try {
        // When the load throws, the assignment never happens, so the list stays as it was.
        recent_ = LoadRecentObjects(store);
    } catch (const std::exception& error) {
        report << error.what() << "\n";
    }
}

void TRecentMenu::SaveIfChanged(SettingsStore& store)
{
    if (changed_)
        SaveRecentObjects(store, recent_);
}

void TRecentMenu::Remember(const QString& path)
{
    AddRecentObject(recent_, QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    changed_ = true;
}

void TRecentMenu::Forget(const QString& path)
{
    // The path is used as given, whereas Remember makes it absolute first.
    RemoveRecentObject(recent_, QFile::encodeName(path).toStdString());
    changed_ = true;
}

void TRecentMenu::Fill()
{
    clear();
    for (const std::string& recent : recent_) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(recent));
        QAction* action = addAction(QFileInfo(path).fileName());
        action->setToolTip(path);
        action->setStatusTip(path);
        // The path is captured by value because the local ends with each pass of the loop.
        connect(action, &QAction::triggered, this, [this, path] { emit Chosen(path); });
    }
    if (recent_.empty())
        addAction(tr("(none)"))->setEnabled(false);
}
