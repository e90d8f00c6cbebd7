#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <QMenu>

class SettingsStore;

// File > Open Recent ("MenuOpenRecent"): the objects and projects opened last, newest first, filled anew
// each time the menu opens; "(none)", disabled, when there are none. Choosing one offers its
// path as Chosen.
class TRecentMenu final : public QMenu {
    Q_OBJECT
public:
    explicit TRecentMenu(QWidget* parent);

    // Reads the list from store; an error of the store leaves it empty and goes to report as a
    // line.
    void Load(SettingsStore& store, std::ostream& report);
    // Writes the list to store when it changed since Load; throws as SaveRecentObjects does.
    void SaveIfChanged(SettingsStore& store);
    // Puts the file (made absolute) first.
    void Remember(const QString& path);
    void Forget(const QString& path);

signals:
    void Chosen(const QString& path);

private:
    void Fill();

    std::vector<std::string> recent_;
    bool changed_ = false;
};
