// The standard-output window: the program's diagnostics, also copied to
// stderr so that they survive a headless run.
#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

QPointer<QPlainTextEdit> window;
std::mutex text_lock;
std::string text;

// Widgets belong to the user-interface thread: other threads (a stream's
// receiver) have their window updates carried out there.
bool on_ui_thread() {
    return QCoreApplication::instance() == nullptr ||
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

template <typename F> void on_ui(F f) {
    if (on_ui_thread()) {
        f();
    } else {
        QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::QueuedConnection);
    }
}
int width = 600, height = 300, top = 100, left = 100;

QPlainTextEdit* stdio_window() {
    if (window.isNull() && IsInitialised()) {
        window = new QPlainTextEdit;
        window->setWindowTitle("Standard Input/Output");
        window->setReadOnly(true);
        window->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        window->setGeometry(left, top, width, height);
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return window;
}

} // namespace

int Printf(const char* format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    {
        std::lock_guard guard(text_lock);
        text += buf;
    }
    std::fputs(buf, stderr);
    const QString line = QString::fromUtf8(buf);
    on_ui([line] {
        if (auto* w = stdio_window()) {
            w->moveCursor(QTextCursor::End);
            w->insertPlainText(line);
            w->show();
        }
    });
    return n;
}

void SetStdioWindowSize(int h, int w) {
    height = h;
    width = w;
    if (auto* win = stdio_window()) {
        win->resize(width, height);
    }
}

void SetStdioWindowPosition(int t, int l) {
    top = t;
    left = l;
    if (auto* win = stdio_window()) {
        win->move(left, top);
    }
}

void SetStdioWindowVisibility(bool visible) {
    on_ui([visible] {
        if (auto* win = stdio_window()) {
            win->setVisible(visible);
        }
    });
}

bool StdioWindowVisible() {
    return !window.isNull() && window->isVisible();
}

std::string StdioWindowText() {
    return text;
}

void ClearStdioWindow() {
    text.clear();
    if (auto* win = stdio_window()) {
        win->clear();
    }
}

void WaitForEnter() {
    if (detail::popups_scripted()) {
        return;
    }
    detail::wait_for_enter_key();
}

namespace detail {

namespace {

QEventLoop* enter_wait = nullptr;

// The window is read-only: Enter in it ends the wait, and so does closing
// it, since nobody can press Enter in a window that is gone.
struct EnterFilter : QObject {
    QEventLoop* loop = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                loop->quit();
            }
        } else if (e->type() == QEvent::Close || e->type() == QEvent::Hide) {
            loop->quit();
        }
        return false;
    }
};

} // namespace

void wait_for_enter_key() {
    if (QuitRequested()) {
        return; // someone who is leaving has nobody to press Enter for
    }
    Printf("Press Enter to continue.\n");
    QPlainTextEdit* w = stdio_window();
    w->show();
    QEventLoop loop;
    EnterFilter filter;
    filter.loop = &loop;
    w->installEventFilter(&filter);
    enter_wait = &loop;
    loop.exec();
    enter_wait = nullptr;
    if (!window.isNull()) {
        window->removeEventFilter(&filter);
    }
}

void end_enter_wait() {
    if (enter_wait != nullptr) {
        enter_wait->quit();
    }
}

} // namespace detail

} // namespace ui
