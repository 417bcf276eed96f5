// The application object with the default error handler: an exception that
// leaves an event handler or a paint is caught in notify() and its message is
// shown in a message box after the event returns. Boxes are shown one at a
// time and a message already waiting or on screen is not queued again, so an
// error raised on every paint cannot stack up boxes.
#pragma once

#include <QApplication>
#include <QStringList>
#include <exception>
#include <functional>
#include <string>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Reports an exception the way the default handler does; for callers that
    // catch an error themselves and must still show it (a window's creation).
    void HandleException(const std::exception& error);
    void ShowMessage(const QString& message);

    // Tests: when a sink is set, messages go to it synchronously instead of
    // message boxes.
    using MessageSink = std::function<void(const QString&)>;
    void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

    // Messages waiting to be shown (not counting the one on screen).
    const QStringList& PendingMessages() const { return pending_; }

private:
    void ShowNext();

    MessageSink sink_;
    QStringList pending_;
    QString showing_;
    bool boxOpen_ = false;
};

// The process-wide application; null before it is created.
TApplication* Application();

PLOTEK_PUBLIC_END
