#pragma once

// Shared by the window tests: a stand-in for the user's answers, an event loop that really
// waits (so the window's idle hook runs), and a main that keeps QSettings off the real user's
// settings.

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include "app/user_prompts.h"
#include "image_fixtures.h"
#include "test_support.h"

inline void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A 64 x 64 opaque picture with a colour ramp, as a PNG file: the bake paints something
// different at every texel it reaches.
inline void WriteSourcePng(const QString& path)
{
    TPicture32 picture(64, 64, 0xFF000000);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.At(x, y) = 0xFF000000u | TPixel32(x * 4) << 16 | TPixel32(y * 4) << 8 | 0x40;
    SaveBytes(path.toStdString(), EncodePngFixture(picture, false));
}

// Answers in place of the user and records every question. An empty queue of answers cancels,
// except for the close question.
class TFakePrompts final : public UserPrompts {
public:
    struct TFileQuestion {
        QString Title;
        QString Filter;
        bool Save = false;
        bool ConfirmOverwrite = false;
        QString StartFolder; // where a save dialog was to open, and its filter entry
        int StartFilter = 0;
    };
    struct TTextureQuestion {
        int Part = 0;
        int Layer = 0;
        int PartCount = 0;
    };

    std::vector<TFileQuestion> FileQuestions;
    std::deque<QString> OpenAnswers;
    std::deque<TSaveAnswer> SaveAnswers;
    std::vector<TTextureQuestion> TextureQuestions;
    std::optional<std::pair<int, int>> TextureAnswer; // part and layer; nullopt cancels
    QStringList Warnings;
    QStringList Errors;
    QStringList AboutAddresses;
    QStringList WebPages;
    int CloseQuestions = 0;
    std::deque<TCloseAnswer> CloseAnswers;
    QString UndoMemoryText;
    QStringList BakeAllQuestions; // what each question named
    std::deque<bool> BakeAllAnswers;

    QString AskOpenFileName(QWidget*, const QString& title, const QString& filter) override
    {
        FileQuestions.push_back({title, filter, false, false, QString(), 0});
        if (OpenAnswers.empty())
            return {};
        QString answer = OpenAnswers.front();
        OpenAnswers.pop_front();
        return answer;
    }
    std::optional<TSaveAnswer> AskSaveFileName(QWidget*, const QString& title, const QString& filter,
                                               bool confirmOverwrite, const TSaveDialogStart& start) override
    {
        FileQuestions.push_back(
            {title, filter, true, confirmOverwrite, QString::fromStdString(start.Folder), start.FilterIndex});
        if (SaveAnswers.empty())
            return std::nullopt;
        TSaveAnswer answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
    void ShowWarning(QWidget*, const QString& text) override { Warnings << text; }
    void ShowError(QWidget*, const QString& text) override { Errors << text; }
    bool ChooseTextureTarget(QWidget*, const TOBJStates& object, int& part, int& layer) override
    {
        TextureQuestions.push_back({part, layer, int(object.Parts.size())});
        if (!TextureAnswer)
            return false;
        part = TextureAnswer->first;
        layer = TextureAnswer->second;
        return true;
    }
    void SetUndoMemoryText(const QString& text) override { UndoMemoryText = text; }
    // An empty queue discards, so that a window closed with work in it goes as before.
    TCloseAnswer AskSaveBeforeClose(QWidget*) override
    {
        ++CloseQuestions;
        if (CloseAnswers.empty())
            return TCloseAnswer::Discard;
        const TCloseAnswer answer = CloseAnswers.front();
        CloseAnswers.pop_front();
        return answer;
    }
    // What each project question named; an empty queue discards, as for the close question.
    QStringList ProjectQuestions;
    std::deque<TCloseAnswer> ProjectAnswers;
    TCloseAnswer AskSaveProject(QWidget*, const QString& before) override
    {
        ProjectQuestions << before;
        if (ProjectAnswers.empty())
            return TCloseAnswer::Discard;
        const TCloseAnswer answer = ProjectAnswers.front();
        ProjectAnswers.pop_front();
        return answer;
    }
    // An empty queue says No, so that a command that replaces the textures goes as before.
    bool AskBakeAllAgain(QWidget*, const QString& what) override
    {
        BakeAllQuestions << what;
        if (BakeAllAnswers.empty())
            return false;
        const bool answer = BakeAllAnswers.front();
        BakeAllAnswers.pop_front();
        return answer;
    }
    // What each refusal for want of texture coordinates said; an empty queue declines the layout.
    QStringList LayoutOffers;
    std::deque<bool> LayoutAnswers;
    bool AskMakeLayout(QWidget*, const QString& text) override
    {
        LayoutOffers << text;
        if (LayoutAnswers.empty())
            return false;
        const bool answer = LayoutAnswers.front();
        LayoutAnswers.pop_front();
        return answer;
    }
    void ShowAbout(QWidget*, const QString& webAddress) override { AboutAddresses << webAddress; }
    bool OpenWebPage(const QString& address) override
    {
        WebPages << address;
        return true;
    }
};

// Runs the event loop for about ms milliseconds. Unlike QTest::qWait it waits for events the
// way the program does, so QAbstractEventDispatcher::aboutToBlock and with it the window's idle
// processing run.
inline void SpinEventLoop(int ms = 30)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// XDG_CONFIG_HOME points at a fresh folder before Qt starts, so nothing a test does can reach
// the user's own settings.
#define TEXORA_WINDOW_TEST_MAIN(TestClass)                                                                             \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir configHome;                                                                                      \
        ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);                                   \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
