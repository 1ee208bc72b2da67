// A click that reaches the program as the window system hands it over:
// queued, and delivered the next time the program takes events.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/ui/ui_internal.h"

namespace simbench {

inline void queue_click(int panel, int control) {
    int error = 0;
    ui::detail::ControlState* c = ui::detail::find_control(panel, control, &error);
    if (c == nullptr || c->widget.isNull()) {
        return;
    }
    QWidget* w = c->widget;
    const QPointF at = QRectF(w->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(w, new QMouseEvent(type, at, w->mapToGlobal(at), Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
    }
}

} // namespace simbench
