// For start-up measurements: once the first paint of any widget is over,
// writes "shown" on the standard output and ends the event loop. Install it
// on the application before the window is shown.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cstdio>

class ShownReporter : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!done_ && e->type() == QEvent::Paint && o->isWidgetType()) {
            done_ = true;
            // Queued: runs when the whole window's paint is over.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool done_ = false;
};
