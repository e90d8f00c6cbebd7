// texora: the desktop program. Start-up: the splash, the main window (which loads the settings
// and the object named by the first argument, or builds the default sphere), then the texture
// dialog and the About box; the event loop runs until the window closes, and the window's
// destruction saves the settings.

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "app/button_pictures.h"
#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/splash_window.h"
#include "app/user_prompts.h"
#include "app/window_style.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QtSettingsStore::kOrganization);
    QCoreApplication::setApplicationName(QStringLiteral("TEXORA"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEXORA_VERSION));
    QGuiApplication::setWindowIcon(ProgramIcon());
    QApplication::setFont(DesignFont());

    QPointer<TSplashWindow> splash = ShowSplash();

    QtUserPrompts prompts;
    QtSettingsStore store;
    TMainWindow window(prompts, store, QApplication::arguments().mid(1));
    prompts.CreateDialogs(&window);
    window.show();
    // Without a window manager no window is ever activated, so the splash would stay.
    QTimer::singleShot(3000, [splash] {
        if (splash)
            splash->deleteLater();
    });
    return app.exec();
}
