// Entry point of the Qt-based test suites: the application runs on the
// offscreen platform and the default error handler records its messages in
// TestMessages() instead of showing boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "Application.h"
#include "testing/TestSupport.h"

QStringList& TestMessages() {
    static QStringList messages;
    return messages;
}

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        QString dir = QDir::tempPath() + "/runtime-plotek-tests";
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir.toLocal8Bit().constData(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    app.SetMessageSink([](const QString& m) { TestMessages().append(m); });
    return RUN_ALL_TESTS();
}
