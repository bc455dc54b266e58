#pragma once
// One picture edited in Inkscape: the program is started on the panel's file, its window is
// found by its process id and title and embedded into the host window (X11), it is closed
// politely so that it still asks about unsaved work, and the panel reloads when it ends.
// Without X11 the same watch and reload work with Inkscape in its own window.
//
// It knows the editor only through InkscapeHost, so it can be driven apart from the whole
// editor.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QProcess;
class QTimer;
class QWidget;
class TzovSvgPanel;

class InkscapeHost {
public:
    virtual ~InkscapeHost() = default;
    // The window Inkscape's window is embedded in, and the area it takes there.
    virtual QWidget *inkscapeParent() = 0;
    virtual QRect inkscapeArea() const = 0;
    // Editing started or ended: the host shows only what may be used meanwhile.
    virtual void inkscapeEditing(bool editing) = 0;
    // The design pages wait while Inkscape's window is not there yet.
    virtual void inkscapePagesEnabled(bool enabled) = 0;
    // A picture made for a panel without one is the panel's once Inkscape shows it.
    virtual void inkscapeFileMade(TzovSvgPanel *panel, const QString &file) = 0;
    // The caption of the session's messages.
    virtual QString inkscapeCaption() const = 0;
};

class InkscapeSession : public QObject {
    Q_OBJECT
public:
    // How often the watch looks at the process and the window, and how long it waits for
    // the window.
    static constexpr int WatchIntervalMs = 100;
    static constexpr qint64 WindowWaitMs = 20000;

    InkscapeSession(InkscapeHost &host, QObject *parent = nullptr);
    ~InkscapeSession() override;

    // Inkscape's program: the per-user setting "InkscapePath" under
    // "Software\ZOV\Ulvenor\Editor", else "inkscape" on PATH; empty when neither runs.
    static QString findProgram();

    // Starts `program` on `file` for `panel`; `madeFile` is the file when it was made for a
    // panel without a picture. False (logged) when the process did not start.
    bool start(const QString &program, const QString &file, TzovSvgPanel *panel, const QString &madeFile = {});
    bool running() const;
    // The editor ends on a termination signal: Inkscape is sent SIGTERM (what it keeps of
    // its drawing is its own affair) and nothing is read back into the panel.
    void endWithEditor();
    // Asks Inkscape to close (it may still ask about unsaved work).
    void close();
    // One look of the watch; the timer calls it.
    void tick();
    bool watching() const;

    QProcess *process() const;
    // The container of the embedded window, nullptr while none.
    QWidget *container() const;
    quintptr window() const { return m_window; }
    // Follows the host's size.
    void fitContainer();

private:
    void embed(quintptr window);
    void finish(bool reload);

    InkscapeHost &m_host;
    QTimer *m_timer = nullptr;
    QPointer<QProcess> m_process;
    quintptr m_window = 0;
    QPointer<QWidget> m_container;
    // The panel whose picture is edited; it reloads when Inkscape ends.
    QPointer<TzovSvgPanel> m_panel;
    QString m_madeFile;
    qint64 m_waitStart = 0;
};
