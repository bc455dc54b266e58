#pragma once
// The posters the workstation knows, for every element some view shows: read from the
// elements' posters items on the OPC server (through the engine's host callbacks) for views
// with synchronisation on, else from the workstation's poster file. Places and removes
// posters, answers the interlock, and says when anything changed.

#include "platform/svgengine/Posters.h"
#include "svgengine_export.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <utility>

namespace svgengine {

class SVGENGINE_EXPORT PosterBook : public QObject {
    Q_OBJECT
public:
    // Server items are read again this often while some view synchronises.
    static constexpr int kPollMs = 500;
    // The name of an element's posters item beside its own item.
    static const QString &posterItemSuffix();

    explicit PosterBook(QObject *parent = nullptr);

    // What one view shows (its tag is any stable pointer) and where it keeps it. Named: those
    // of the items that were named as taking posters and that the view shows (not merely every
    // item of the view, nor a name no scheme has), so that one the server keeps no posters for
    // is a fault of the server worth a log line.
    void setWatched(const void *view, const QStringList &elementItems, bool sync, const QString &localFile,
                    const QStringList &named = {});
    void forget(const void *view);
    QStringList watched(const void *view) const { return m_views.value(view).keys; }
    // Those of the view's items that have something to draw: posters, or posters unknown.
    QStringList shown(const void *view) const;

    // Everything read again now: the server items and the poster file.
    void refresh();
    // The server items read again (the timer calls it): those the server keeps, not every
    // name of a long list that it does not.
    void poll();
    // Server items read so far (the tests count the work of a tick by them).
    int serverReads() const { return m_serverReads; }

    posters::ItemPosters state(const QString &elementItem) const;
    // False when the server has no posters item for the element: nothing can hang there.
    bool supported(const QString &elementItem) const;
    QString posterItemOf(const QString &elementItem) const;

    // Empty on success, else why nothing changed. With seen, only when the element's posters
    // read now are still those (the operator chose from them).
    QString place(const QString &elementItem, const posters::Poster &poster,
                  const QList<posters::Poster> *seen = nullptr);
    // Removes the poster equal to expected; with expected null, every poster (also unknown
    // ones), and with seenUnknown only while the posters still cannot be read or are none.
    QString remove(const QString &elementItem, const posters::Poster *expected, const QString &user,
                   const posters::ItemPosters *seenUnknown = nullptr);

    // A write of value to item, judged by what is known now. The posters items themselves
    // are never refused.
    posters::Refusal checkWrite(const QString &item, const QString &value) const;
    // The same judged on the posters items read from the server itself now, past the
    // subscribed copy that may be up to a poll old: a poster another workstation hung a moment
    // ago blocks. A read that fails makes the element's posters unknown, which refuses.
    posters::Refusal checkWriteOnDevice(const QString &item, const QString &value);
    // The element whose posters a write of item is judged on (the nearest one above it); empty
    // when no element the book knows covers it.
    QString elementCovering(const QString &item) const;

Q_SIGNALS:
    void changed();

private:
    // Every element the book knows of: watched by a view, in the poster file or read from the server.
    QSet<QString> knownKeys() const;
    struct Watch {
        QStringList keys;
        QSet<QString> keySet;
        bool sync = true;
        QString localFile;
        QStringList named;
    };
    // Logs, once, that the server keeps no posters for a listed element.
    void noteUnsupported(const QString &key);
    bool isSync(const QString &key) const;
    void readServer(const QString &key, bool &changedAny);
    void loadLocal();
    QString saveLocal(const posters::Book &book);
    // Writes the element's posters to the server's item through the host; empty, or why not
    // (refused names what was refused).
    QString writeServer(const QString &elementItem, const QList<posters::Poster> &list, const QString &refused);
    // The element's posters read from the server itself, past the subscribed copy that may
    // be up to a poll old: another workstation may have written since.
    posters::ItemPosters readDevice(const QString &elementItem, qint32 *status = nullptr);
    // Empty when the server holds the list; else why not, the book updated to what it holds.
    // After a write, `previous` (the list before it) and an unreadable item also pass: a write
    // through the bridge may land after the read-back, which is no overwrite by another station.
    QString confirmOnDevice(const QString &elementItem, const QList<posters::Poster> &expected, const QString &mismatch,
                            const QList<posters::Poster> *previous = nullptr);
    void note(const QString &key, const posters::ItemPosters &s);
    // Logs what a poll gathered: one line for each reason, however many elements it touches.
    void tellGathered();
    void journal(posters::PosterEvent event);
    void updateTimer();
    // The items a poll reads: every synchronised item of every view, once, less those the
    // server does not keep; made again only when that changes.
    const QStringList &polled();

    QHash<const void *, Watch> m_views;
    QHash<QString, posters::ItemPosters> m_server;
    QSet<QString> m_unsupported;
    QSet<QString> m_unsupportedLogged;
    QHash<QString, QString> m_lastProblem; // logged once until it changes
    bool m_connectionLostLogged = false;   // a loss of the server is logged once
    // While a poll reads: the new faults of its elements (element, fault), told together after.
    bool m_gathering = false;
    QList<std::pair<QString, QString>> m_gathered;
    QString m_localFile;
    posters::Book m_local;
    QString m_localProblem;
    QTimer m_timer;
    QStringList m_polled;
    bool m_polledValid = false;
    int m_serverReads = 0;
};

} // namespace svgengine
