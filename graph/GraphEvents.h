// Helpers of the graph's Qt event handlers (internal to the graph library):
// the toolkit's shift state of an input event, and the delivery of one
// event's handling to the application's default error handler.
#pragma once

#include <QEvent>
#include <QString>
#include <exception>

#include "Application.h"
#include "Plotek.h"

namespace graph_events {

// The smallest span a zoom leaves on an axis, as a part of the axis's span
// before the first zoom.
inline constexpr double kMinSpanPart = 0.001;

// Shift, Alt, Ctrl and the mouse buttons held during a pointer event
// (mouse or wheel).
inline TShiftState ShiftOf(const QSinglePointEvent& e) {
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e.modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    const Qt::MouseButtons b = e.buttons();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Runs the handling of one Qt event. An error it raises goes to the
// application's default error handler here, as the interrupted handling's
// message, and does not unwind through Qt's event delivery (which is not
// written for exceptions and would leak the event's internals).
template <class Handling>
void Deliver(Handling&& handling) {
    try {
        handling();
    } catch (const std::exception& error) {
        TApplication* app = Application();
        if (app == nullptr) throw;
        app->HandleException(error);
    } catch (...) {
        TApplication* app = Application();
        if (app == nullptr) throw;
        app->ShowMessage(QStringLiteral("Unknown exception"));
    }
}

}  // namespace graph_events
