#pragma once
// The progress window of a Work-mode project load.

#include <QPointer>
#include <QWidget>
#include <QtGlobal>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TfrmLoading : public QWidget {
    Q_OBJECT
public:
    // Visible from creation: a tool window on top of the others, centred on the screen,
    // running a marquee until the load knows how many windows it has. While a modal window
    // of the load is open (the alias editor of "-opc_config"), it steps aside: hidden, and
    // shown again when that window closes.
    explicit TfrmLoading(QWidget *owner = nullptr);
    ~TfrmLoading() override;

    // The load of count windows begins.
    void SetCount(int count);
    // Window index (counted from 0) of the list is being read, or has been. Shown when
    // kRefreshMs have passed since the window was last drawn, and always for the last one.
    void Step(int index, const QString &windowName);

    // Another program (holder, or "другая программа" when empty) saves or recovers the project
    // folder: the window says the load waits for it and offers "Прервать запуск"
    // (leaveRequested()). Shown again with a new holder, the text follows. From then on the
    // window no longer stays on top, so that program's window the user turns to (an editor's
    // question) comes in front of it.
    void ShowWaitingFor(const QString &holder);
    // The wait is over: the texts of the load, the button gone.
    void EndWaiting();
    bool leaveRequested() const { return m_leave; }
    bool waiting() const { return m_waiting; }

    QProgressBar *ProgressBar1;
    QLabel *labLoading;
    QFrame *Panel1;
    QLabel *labForm;
    QPushButton *btnLeave;

    static constexpr qint64 kRefreshMs = 40;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The frame's close (which the window manager may draw whatever the flags ask) while the load
    // waits for the folder is the operator leaving the start, as "Прервать запуск": the window
    // stays, so that the start never goes on waiting with no window to leave it by.
    void closeEvent(QCloseEvent *event) override;

private:
    void leave();
    void refresh();
    void stepDownFromTop();
    QPointer<QWidget> m_steppedAsideFor;
    qint64 m_lastRefreshMs = -1;
    bool m_waiting = false;
    bool m_leave = false;
};
