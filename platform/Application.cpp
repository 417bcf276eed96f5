/*
 * Turns exceptions that escape Qt event delivery into queued error boxes. ShowMessage() queues the
 * text and starts a zero timer; ShowNext() takes one message per shot and restarts the timer while
 * others wait.
 */
#include "Application.h"

#include <QFont>
#include <QMessageBox>
#include <QTimer>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // "MS Sans Serif", the classic dialog font, would otherwise resolve to the
    // much wider DejaVu Sans and overflow captions laid out for it.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}

TApplication::~TApplication() = default;

// Also null when the application object is of another class, since the cast then fails.
TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown exception"));
    }
    // The event was handled, by the error handler.
    return true;
}

void TApplication::HandleException(const std::exception& error) { ShowMessage(QString::fromUtf8(error.what())); }

void TApplication::ShowMessage(const QString& message) {
    if (sink_) {
        sink_(message);
        return;
    }
    // With A on screen and B waiting, another A or B is dropped, while C is queued.
    if ((boxOpen_ && message == showing_) || pending_.contains(message)) return;
    pending_.append(message);
    if (!boxOpen_ && pending_.size() == 1) QTimer::singleShot(0, this, &TApplication::ShowNext);
}

void TApplication::ShowNext() {
    if (boxOpen_ || pending_.isEmpty()) return;
    // Set before exec(), whose nested event loop can deliver events that call ShowMessage() again;
    // those messages wait until this box closes.
    boxOpen_ = true;
    showing_ = pending_.takeFirst();
    QMessageBox box(QMessageBox::Critical, applicationName(), showing_, QMessageBox::Ok, activeWindow());
    box.exec();
    boxOpen_ = false;
    showing_.clear();
    if (!pending_.isEmpty()) QTimer::singleShot(0, this, &TApplication::ShowNext);
}
