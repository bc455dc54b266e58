#pragma once
// The user's steps on the program's own loop, for a road run as a whole program (a death
// test): each step waits for what it acts on to be on the screen, then acts, queued, so that
// a dialog it opens runs its own loop while the next step waits. A step that waits past 60 s
// ends the process with 100 plus its number, naming itself and what is up: nothing of the
// road hangs the test.

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testenv {

class RoadSteps : public QObject {
public:
    struct Step {
        const char *what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit RoadSteps(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        // After the loop the program takes itself down; nothing is waited for then.
        connect(qApp, &QCoreApplication::aboutToQuit, &m_timer, &QTimer::stop);
        m_timer.start(10);
        m_waiting.start();
    }

private:
    void tick()
    {
        if (m_next >= m_steps.size())
            return;
        const Step &step = m_steps.at(m_next);
        if (!step.ready()) {
            if (m_waiting.elapsed() > 60000) {
                QWidget *up = QApplication::activeModalWidget();
                auto *box = qobject_cast<QMessageBox *>(up);
                std::fprintf(stderr, "the road stopped at step %d: %s; up: %s %s\n", int(m_next), step.what,
                             up ? qPrintable(up->windowTitle()) : "nothing", box ? qPrintable(box->text()) : "");
                std::_Exit(100 + int(m_next));
            }
            return;
        }
        ++m_next;
        m_waiting.restart();
        if (step.act)
            QTimer::singleShot(0, this, step.act);
    }

    QList<Step> m_steps;
    qsizetype m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_waiting;
};

} // namespace testenv
