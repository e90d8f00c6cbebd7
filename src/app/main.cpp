// texora: the desktop program. Start-up: the splash, the main window (which loads the settings
// and the object named by the first argument, or builds the default sphere), then the texture
// dialog and the About box; the event loop runs until the window closes, and the window's
// destruction saves the settings.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

constexpr const char* kUsage =
    "Usage: texora [OPTIONS] [OBJECT]\n"
    "\n"
    "Opens the window on OBJECT (a .tga, .png or .bmp sculpt map, or a mesh: Wavefront .obj,\n"
    "COLLADA .dae, glTF .gltf or .glb, .ply, .stl, .fbx, .3ds, .x3d or .3mf; a .texora project\n"
    "file opens as File > Open Project does) or, without one, on the default sphere.\n"
    "\n"
    "Options:\n"
    "  -h, --help                    show this help and exit\n"
    "  --version                     show the version and exit\n"
    "\n"
    "Qt's own options are accepted too, among them -platform NAME, -display DISPLAY and\n"
    "-style STYLE. The settings are kept in ~/.config/MIREL PROJECT/TEXORA3.conf.\n"
    "Exit status: 0 when the window was closed, 1 when there is no display to show it on,\n"
    "2 on bad usage.\n";

// True when Qt is told which platform to use; then a missing DISPLAY is no reason to stop.
bool PlatformChosen(int argc, char** argv)
{
    const char* env = std::getenv("QT_QPA_PLATFORM");
    if (env && *env)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

bool HasEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// While the application connects to the display Qt's messages are held back: on success they are
// printed as usual, and its fatal "no platform plugin" message (which suggests reinstalling)
// becomes one line naming the cause. A message handler has no context, hence the static list.
std::vector<std::string>& HeldStartMessages()
{
    static std::vector<std::string> held;
    return held;
}

void StartMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::vector<std::string>& held = HeldStartMessages();
    if (type != QtFatalMsg) {
        held.push_back(qFormatLogMessage(type, context, message).toStdString());
        return;
    }
    // The first warning says why (for X11 "could not connect to display :1").
    std::string line = "texora: cannot open the display";
    const char* display = std::getenv("DISPLAY");
    if (!held.empty())
        line += ": " + held.front();
    else if (display && *display)
        line += std::string(" ") + display;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before Qt looks for a display, so they work on a plain terminal.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("texora %s\n", TEXORA_VERSION);
            return 0;
        }
    }
    if (!PlatformChosen(argc, argv) && !HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) {
        std::fputs("texora: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 1;
    }

    QtMessageHandler previousHandler = qInstallMessageHandler(StartMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const std::string& message : HeldStartMessages())
        std::fprintf(stderr, "%s\n", message.c_str());

    // Qt has taken its own options out; anything else that looks like an option is a mistake.
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments)
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            std::fprintf(stderr, "texora: unknown option '%s'\nTry 'texora --help' for more information.\n",
                         qPrintable(argument));
            return 2;
        }
    if (arguments.size() > 1) {
        std::fputs("texora: only one object file can be opened\nTry 'texora --help' for more information.\n", stderr);
        return 2;
    }

    QCoreApplication::setOrganizationName(QtSettingsStore::kOrganization);
    QCoreApplication::setApplicationName(QStringLiteral("TEXORA"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEXORA_VERSION));
    // The desktop entry's name (Wayland) and the window class TEXORA (X11, the entry's
    // StartupWMClass): the shell groups the windows under the entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TEXORA_APP_ID));
    QGuiApplication::setWindowIcon(ProgramIcon());
    QApplication::setFont(DesignFont());

    QPointer<TSplashWindow> splash = ShowSplash();

    QtUserPrompts prompts;
    QtSettingsStore store;
    TMainWindow window(prompts, store, arguments);
    prompts.CreateDialogs(&window);
    window.show();
    // Without a window manager no window is ever activated, so the splash would stay.
    QTimer::singleShot(3000, [splash] {
        if (splash)
            splash->deleteLater();
    });
    return app.exec();
}
