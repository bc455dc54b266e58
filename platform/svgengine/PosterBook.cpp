/*
 * Keeps the poster lists of the element items that views watch, taken either from the server or
 * from one local file, and answers from them what a mimic shows and whether a write to an item is
 * refused. Views register with setWatched and leave with forget. For sync watches a timer polls
 * each watched key through readServer into m_server, while a non-sync watch loads its file into
 * m_local; state picks between the two for a key. place and remove re-read the list, check it
 * against the device, write it, and read it back before journaling the event. Faults go through
 * note, which logs each new fault once; during a poll they are gathered and merged by
 * tellGathered.
 */
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgEngine.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace svgengine {

using posters::ItemPosters;
using posters::Poster;

namespace {

// The one log tag of every line this file writes.
const QString kTag = posters::logTag();

// OPC codes of a name the server does not know: the element has no posters item there.
constexpr qint32 kUnknownItemId = qint32(0xC0040007u);
constexpr qint32 kInvalidItemId = qint32(0xC0040008u);
// The host's code of a read that failed because the connection to the server is lost.
constexpr qint32 kNoConnection = qint32(0x80040200u);
// Used both as a problem text and as a marker: note compares against it so a lost connection is
// never logged per element.
const QString kConnectionLost = QStringLiteral("связь с сервером потеряна");

// True only when both bits of the 0xC0 mask are set: 0xC0 and 0xD8 pass, 0x40 and 0x80 fail.
bool goodQuality(quint16 q)
{
    return (q & 0xC0) == 0xC0;
}

// Prints the code unsigned, eight digits, zero padded and in lower case: -1 gives "0xffffffff",
// kUnknownItemId gives "0xc0040007".
QString hex(qint32 code)
{
    return QStringLiteral("0x%1").arg(quint32(code), 8, 16, QLatin1Char('0'));
}

} // namespace

// Built once on first call; posterItemOf appends it when the host names no poster item itself.
const QString &PosterBook::posterItemSuffix()
{
    static const QString suffix = QStringLiteral("Плакаты");
    return suffix;
}

PosterBook::PosterBook(QObject *parent) : QObject(parent)
{
    // The timer is not started here; updateTimer starts it once some sync watch has keys.
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { classlib::guarded([&] { poll(); }); });
}

// A later call for the same view replaces its watch. Empty keys are dropped and repeats kept once
// in first order, so ["A", "", "B", "A"] gives keys ["A", "B"].
void PosterBook::setWatched(const void *view, const QStringList &elementItems, bool sync, const QString &localFile,
                            const QStringList &named)
{
    Watch w;
    w.named = named;
    for (const QString &k : elementItems)
        if (!k.isEmpty() && !w.keySet.contains(k)) {
            w.keySet.insert(k);
            w.keys.append(k);
        }
    w.sync = sync;
    w.localFile = localFile;
    m_views.insert(view, w);
    // The cached list of polled keys depends on every watch, so any change to the views
    // invalidates it.
    m_polledValid = false;
    // Only one local file is held: a non-sync watch naming a different file replaces it and
    // reloads, and one naming the same file does not reread it.
    if (!sync && !localFile.isEmpty() && localFile != m_localFile) {
        m_localFile = localFile;
        loadLocal();
    }
    updateTimer();
    // Reads at once, so the view has its posters without waiting a timer period.
    if (sync && !w.keys.isEmpty())
        poll();
    // Keys an earlier poll already found unsupported get their warning now if this view names
    // them.
    for (const QString &k : std::as_const(w.keys))
        if (m_unsupported.contains(k))
            noteUnsupported(k);
    Q_EMIT changed();
}

// Warns at most once per key, and only when some view names the key among those taking posters,
// compared without regard to case. refresh does not reset the once-only record.
void PosterBook::noteUnsupported(const QString &key)
{
    if (m_unsupportedLogged.contains(key))
        return;
    bool listed = false;
    for (const Watch &w : std::as_const(m_views))
        listed = listed || w.named.contains(key, Qt::CaseInsensitive);
    if (!listed)
        return;
    m_unsupportedLogged.insert(key);
    classlib::logMessage(classlib::Severity::Warning, kTag,
                         QStringLiteral("Сервер не хранит плакаты элемента \"%1\" (нет элемента \"%2\"), хотя "
                                        "элемент назван среди принимающих плакаты.")
                             .arg(key, posterItemOf(key)));
}

void PosterBook::forget(const void *view)
{
    // The view's keys may stay in m_server; state still answers them from there.
    m_views.remove(view);
    m_polledValid = false;
    updateTimer();
}

// The timer runs only while some watch is sync and has at least one key; otherwise it is stopped.
void PosterBook::updateTimer()
{
    bool anySync = false;
    for (const Watch &w : std::as_const(m_views))
        anySync = anySync || (w.sync && !w.keys.isEmpty());
    if (anySync && !m_timer.isActive())
        m_timer.start();
    else if (!anySync)
        m_timer.stop();
}

// A key in any sync watch is sync, and one watched only by non-sync views is local. A key no view
// watches also counts as sync, so state answers it from the server map.
bool PosterBook::isSync(const QString &key) const
{
    bool watchedLocal = false;
    for (const Watch &w : m_views)
        if (w.keySet.contains(key)) {
            if (w.sync)
                return true;
            watchedLocal = true;
        }
    return !watchedLocal;
}

QString PosterBook::posterItemOf(const QString &elementItem) const
{
    const HostCallbacks &h = SvgEngine::instance().host();
    // Without the host hook, "X" becomes "X", a backslash, then posterItemSuffix().
    if (h.posterItemName)
        return h.posterItemName(elementItem);
    return elementItem + QLatin1Char('\\') + posterItemSuffix();
}

// Forgets which items were unsupported so every watched key is asked again. It always emits
// changed, even when nothing differs.
void PosterBook::refresh()
{
    if (!m_localFile.isEmpty())
        loadLocal();
    m_unsupported.clear();
    m_polledValid = false;
    poll();
    Q_EMIT changed();
}

// Built lazily: the keys of every sync watch, except unsupported ones, each once, in the order the
// watches and their keys are visited. Holding the cache until m_polledValid is cleared keeps a
// timer tick from rebuilding it.
const QStringList &PosterBook::polled()
{
    if (m_polledValid)
        return m_polled;
    m_polled.clear();
    QSet<QString> done;
    for (const Watch &w : std::as_const(m_views)) {
        if (!w.sync)
            continue;
        for (const QString &key : w.keys)
            if (!m_unsupported.contains(key) && !done.contains(key)) {
                done.insert(key);
                m_polled.append(key);
            }
    }
    m_polledValid = true;
    return m_polled;
}

void PosterBook::poll()
{
    bool changedAny = false;
    // A copy: a read that finds an item unsupported makes the list again.
    const QStringList keys = polled();
    // While set, note queues faults in m_gathered instead of logging them, so tellGathered can
    // merge the faults of one cause after the loop.
    m_gathering = true;
    for (const QString &key : keys)
        if (!m_unsupported.contains(key))
            readServer(key, changedAny);
    m_gathering = false;
    tellGathered();
    if (changedAny)
        Q_EMIT changed();
}

// The view's keys whose posters are unknown or non-empty; an element known to have none is left
// out. An unknown view gives an empty list.
QStringList PosterBook::shown(const void *view) const
{
    QStringList out;
    const auto w = m_views.constFind(view);
    if (w == m_views.cend())
        return out;
    for (const QString &key : w->keys) {
        const ItemPosters s = state(key);
        if (!s.known || !s.posters.isEmpty())
            out.append(key);
    }
    return out;
}

// Builds the key's state from one server read and stores it in m_server, setting changedAny only
// when the stored state differs. Without the read hook the state is unknown with a problem, and is
// still stored.
void PosterBook::readServer(const QString &key, bool &changedAny)
{
    const HostCallbacks &h = SvgEngine::instance().host();
    ItemPosters s;
    // s starts unknown, so every path below that sets only a problem leaves the posters unknown.
    if (!h.readFromTagStr) {
        s.problem = QStringLiteral("нет связи с сервером");
    } else {
        quint16 quality = 0;
        double time = 0;
        qint32 status = 0;
        QString text;
        const QString item = posterItemOf(key);
        const auto begin = h.beginCall, end = h.endCall;
        if (begin)
            begin();
        classlib::guarded([&] { text = h.readFromTagStr(item, quality, time, status); });
        if (end)
            end();
        // Counts every call made to the host read, whatever it returned.
        ++m_serverReads;
        if (status == kUnknownItemId || status == kInvalidItemId) {
            // Not kept on this server: nothing hangs there, and nothing can be hung. Most items
            // of a scheme are such; only one named as taking posters is worth a line.
            m_unsupported.insert(key);
            m_polledValid = false;
            noteUnsupported(key);
            // Reports a change only when there was a state to drop, so an item already known to be
            // missing changes nothing.
            changedAny = changedAny || m_server.contains(key);
            m_server.remove(key);
            return;
        }
        if (status == kNoConnection) {
            s.problem = kConnectionLost;
            // One line for the loss, not one for each element it makes unknown.
            if (!m_connectionLostLogged)
                classlib::logMessage(classlib::Severity::Warning, kTag,
                                     QStringLiteral("Плакаты элементов неизвестны: %1. Команды элементам "
                                                    "заблокированы, пока связь не восстановится.")
                                         .arg(kConnectionLost));
            // The flag stays set until a read returns any other status, which clears it, so the
            // next loss is logged again.
            m_connectionLostLogged = true;
        } else {
            m_connectionLostLogged = false;
            if (status < 0)
                s.problem = QStringLiteral("элемент \"%1\" не прочитан, код %2").arg(item, hex(status));
            else if (!goodQuality(quality))
                s.problem = QStringLiteral("качество элемента \"%1\" не хорошее").arg(item);
            else
                s = posters::readItem(text);
        }
    }
    // Called even when the state is unchanged; note itself decides whether the fault is new.
    note(key, s);
    auto it = m_server.find(key);
    if (it == m_server.end() || !(it.value() == s)) {
        m_server.insert(key, s);
        changedAny = true;
    }
}

namespace {

// One element's fault, in the line every fault of one element alone has.
void logFault(const QString &key, const QString &problem)
{
    classlib::logMessage(
        classlib::Severity::Warning, kTag,
        QStringLiteral("Плакаты элемента \"%1\": %2. Команды элементу заблокированы.").arg(key, problem));
}

} // namespace

// Logs what cannot be read, once for each new fault of an element.
void PosterBook::note(const QString &key, const ItemPosters &s)
{
    // The problem of an unknown state is its own text. A known state's problem is one clause per
    // poster of unknown kind, each ending in "; ". An empty problem is stored too, so a fault that
    // recurs after a good read is logged again.
    QString problem = s.known ? QString() : s.problem;
    if (s.known)
        for (const Poster &p : s.posters)
            if (!p.knownKind())
                problem += QStringLiteral("неизвестный вид плаката \"%1\"; ").arg(p.kind);
    if (m_lastProblem.value(key) == problem)
        return;
    m_lastProblem.insert(key, problem);
    // A lost connection is told once for all the elements (readServer).
    if (problem.isEmpty() || problem == kConnectionLost)
        return;
    // A repeated fault never reaches this point, so each element is gathered at most once per
    // poll.
    if (m_gathering) {
        m_gathered.append({key, problem});
        return;
    }
    logFault(key, problem);
}

void PosterBook::tellGathered()
{
    // A fault of the server itself (its state lost: every poster item of bad quality, or every
    // read failing with one code) would be a line for each element: one line names the reason
    // once and the elements after it. A fault names its own poster item, so faults of one
    // reason are those alike but for that name.
    const QList<std::pair<QString, QString>> gathered = std::exchange(m_gathered, {});
    QList<QString> reasons;
    QHash<QString, QStringList> elementsOf;
    QHash<QString, QString> firstFault;
    for (const auto &[key, problem] : gathered) {
        QString reason = problem;
        // Faults that differ only in the element's own poster item give the same reason. Two
        // elements whose reads both fail with one code share a reason and get one line naming
        // both. A fault of unknown poster kinds has no item name in it, so it groups only with
        // identical kinds.
        reason.replace(posterItemOf(key), QStringLiteral("…"));
        if (!elementsOf.contains(reason)) {
            reasons.append(reason);
            firstFault.insert(reason, problem);
        }
        elementsOf[reason].append(key);
    }
    for (const QString &reason : std::as_const(reasons)) {
        const QStringList &elements = elementsOf.value(reason);
        // A reason met by a single element is logged as that element's usual line, with its real
        // item name.
        if (elements.size() == 1) {
            logFault(elements.first(), firstFault.value(reason));
            continue;
        }
        classlib::logMessage(classlib::Severity::Warning, kTag,
                             QStringLiteral("Плакаты %1 элементов неизвестны: %2 (так же у каждого из них). "
                                            "Команды этим элементам заблокированы: \"%3\".")
                                 .arg(elements.size())
                                 .arg(firstFault.value(reason), elements.join(QStringLiteral("\", \""))));
    }
}

// Clears the book and the problem first, so a failed read leaves no old posters behind. A missing
// file, unless it is a dangling link, is an empty book with no problem.
void PosterBook::loadLocal()
{
    m_local.clear();
    m_localProblem.clear();
    const QFileInfo info(m_localFile);
    if (!info.exists() && !info.isSymLink())
        return;
    QByteArray bytes;
    QString error;
    // Only a regular file, and none larger than the longest list: a FIFO would hold the view.
    if (!classlib::readProjectFile(m_localFile, &bytes, &error, posters::kMaxFileText * 4)) {
        m_localProblem = error;
    } else {
        const posters::FileRead r = posters::readFile(QString::fromUtf8(bytes));
        if (r.ok)
            m_local = r.book;
        else
            m_localProblem = QStringLiteral("файл \"%1\", %2").arg(m_localFile, r.problem);
    }
    // A file fault is logged once for the whole file, not once per element.
    if (!m_localProblem.isEmpty())
        classlib::logMessage(classlib::Severity::Error, kTag,
                             m_localProblem + QStringLiteral(". Команды элементам с плакатами заблокированы."));
    // Each element in the book passes through note, so unknown poster kinds in the file are
    // logged.
    for (auto it = m_local.cbegin(); it != m_local.cend(); ++it)
        note(it.key(), ItemPosters{true, it.value(), {}});
}

// Returns an empty string on success and a message otherwise. m_local takes the new book only
// after the write succeeded, and m_localProblem is left as it was.
QString PosterBook::saveLocal(const posters::Book &book)
{
    if (m_localFile.isEmpty())
        return QStringLiteral("Файл плакатов не задан.");
    const QFileInfo info(m_localFile);
    // Made beneath the project's folder when the list lies in it: never through a link out.
    if (QString why; !classlib::makeProjectFolders(info.absolutePath(), &why))
        return why;
    QString error;
    if (!SvgEngine::saveSvgTextToFile(posters::writeFile(book), m_localFile, &error))
        return QStringLiteral("Файл плакатов \"%1\" не записан: %2").arg(m_localFile, error);
    m_local = book;
    return {};
}

// For a sync key, an unsupported item has a known empty list, and one not yet read is unknown. For
// a local key, a file fault makes every element unknown; otherwise an element absent from the book
// has a known empty list.
ItemPosters PosterBook::state(const QString &elementItem) const
{
    if (isSync(elementItem)) {
        if (m_unsupported.contains(elementItem))
            return ItemPosters{true, {}, {}};
        auto it = m_server.find(elementItem);
        return it == m_server.end() ? ItemPosters{false, {}, QStringLiteral("ещё не прочитаны")} : it.value();
    }
    if (!m_localProblem.isEmpty())
        return ItemPosters{false, {}, m_localProblem};
    return ItemPosters{true, m_local.value(elementItem), {}};
}

// Local elements are always supported; a sync one stops being so only when the server lacks its
// item.
bool PosterBook::supported(const QString &elementItem) const
{
    return !isSync(elementItem) || !m_unsupported.contains(elementItem);
}

// The text is flattened to one line before it is logged and before the optional host hook sees the
// event.
void PosterBook::journal(posters::PosterEvent event)
{
    event.text = posters::oneLine(event.text);
    classlib::logMessage(classlib::Severity::Info, kTag, event.text);
    const HostCallbacks &h = SvgEngine::instance().host();
    if (h.posterEvent)
        classlib::guarded([&] { h.posterEvent(event); });
}

namespace {

const QString kChanged = QStringLiteral("Плакаты элемента \"%1\" изменились, пока был открыт диалог; "
                                        "посмотрите их и повторите.");
// Read back after the write: another workstation wrote the item in between.
// The host installed no read of the server itself.
const QString kNoDeviceRead = QStringLiteral("нет чтения с самого сервера, мимо подписки");
const QString kOverwritten = QStringLiteral("Плакаты элемента \"%1\" на сервере не те, что записаны: "
                                            "их список перезаписан с другой станции; посмотрите их и повторите.");

} // namespace

// Reads the item from the device and returns its state without storing or logging it; callers
// decide what to keep.
ItemPosters PosterBook::readDevice(const QString &elementItem, qint32 *statusOut)
{
    const HostCallbacks &h = SvgEngine::instance().host();
    ItemPosters s;
    // The subscribed copy is no answer here, however fresh it looks: a host that caches its
    // items would give back a poster list a period old, and the interlock would pass a
    // command another workstation has just blocked. Without the read the posters are unknown.
    if (!h.readFromDeviceStr) {
        s.problem = kNoDeviceRead;
        return s;
    }
    const auto &read = h.readFromDeviceStr;
    quint16 quality = 0;
    double time = 0;
    // Starts at -1, so a read that does not set the status counts as failed with code 0xffffffff.
    qint32 status = -1;
    QString text;
    const QString item = posterItemOf(elementItem);
    if (h.beginCall)
        h.beginCall();
    classlib::guarded([&] { text = read(item, quality, time, status); });
    if (h.endCall)
        h.endCall();
    // Lets checkWriteOnDevice tell an item missing on the server from other failures.
    if (statusOut)
        *statusOut = status;
    if (status == kNoConnection)
        s.problem = kConnectionLost;
    else if (status < 0)
        s.problem = QStringLiteral("элемент \"%1\" не прочитан, код %2").arg(item, hex(status));
    else if (!goodQuality(quality))
        s.problem = QStringLiteral("качество элемента \"%1\" не хорошее").arg(item);
    else
        s = posters::readItem(text);
    return s;
}

// Returns an empty string when the device holds expected. With previous given, as after a write,
// an unreadable device or one still holding previous also passes. Without previous, as before a
// write, an unreadable device refuses. Any other answer is stored in m_server, logged, and
// returned as the refusal.
QString PosterBook::confirmOnDevice(const QString &elementItem, const QList<Poster> &expected, const QString &mismatch,
                                    const QList<Poster> *previous)
{
    const ItemPosters device = readDevice(elementItem);
    // Compared as the item's text holds them: a place or time kept finer than the text writes
    // it is no difference.
    const auto asStored = [](const QList<Poster> &list) { return posters::readItem(posters::writeItem(list)).posters; };
    if (device.known && device.posters == asStored(expected))
        return {};
    if (previous && (!device.known || device.posters == asStored(*previous)))
        return {};
    // The mimic then shows the list the refusal is about.
    if (!(m_server.value(elementItem) == device)) {
        m_server.insert(elementItem, device);
        Q_EMIT changed();
    }
    // A list that could not be read is told as unknown, never as changed by someone else.
    const QString why =
        device.known ? mismatch.arg(elementItem)
                     : QStringLiteral("Плакаты элемента \"%1\" неизвестны: %2.").arg(elementItem, device.problem);
    classlib::logMessage(classlib::Severity::Warning, kTag, why);
    return why;
}

// Places a poster and returns an empty string, or a message saying why it was not placed. seen is
// the list the caller showed; any difference from it refuses with kChanged. A sync element is
// checked against the server twice, once before and once after the write. A local element goes
// through a fresh load and save of the file.
QString PosterBook::place(const QString &elementItem, const Poster &poster, const QList<Poster> *seen)
{
    if (poster.comment.size() > posters::kMaxComment)
        return QStringLiteral("Комментарий длиннее %1 знаков.").arg(posters::kMaxComment);
    QString error;
    if (isSync(elementItem)) {
        bool changedAny = false;
        // Clears an earlier "not kept" mark so this read asks the server again; the polled list
        // must then be rebuilt.
        if (m_unsupported.remove(elementItem))
            m_polledValid = false;
        readServer(elementItem, changedAny);
        // What was read is shown at once, refused or not: a refusal names posters the mimic shows.
        if (changedAny)
            Q_EMIT changed();
        if (m_unsupported.contains(elementItem))
            return QStringLiteral("Сервер не хранит плакаты элемента \"%1\".").arg(elementItem);
        const ItemPosters now = m_server.value(elementItem);
        if (!now.known)
            return QStringLiteral("Плакаты элемента \"%1\" неизвестны: %2.").arg(elementItem, now.problem);
        if (seen && now.posters != *seen)
            return kChanged.arg(elementItem);
        // The list must be below the limit before appending. With a limit of 10, a list of 9 takes
        // the tenth poster and a list of 10 is refused.
        if (now.posters.size() >= posters::kMaxPostersPerItem)
            return QStringLiteral("На элементе уже %1 плакатов.").arg(now.posters.size());
        if (const QString stale = confirmOnDevice(elementItem, now.posters, kChanged); !stale.isEmpty())
            return stale;
        QList<Poster> list = now.posters;
        list.append(poster);
        if (const QString refused = writeServer(elementItem, list, QStringLiteral("Сервер не принял плакат"));
            !refused.isEmpty())
            return refused;
        // previous is the list before the write, so a device not yet showing the write or not
        // readable passes. Any third list means another station wrote in between.
        if (const QString lost = confirmOnDevice(elementItem, list, kOverwritten, &now.posters); !lost.isEmpty())
            return lost;
    } else {
        // Reloads the file first, so an edit made by another station since the last load is seen.
        loadLocal();
        if (!m_localProblem.isEmpty())
            return m_localProblem;
        posters::Book book = m_local;
        if (seen && book.value(elementItem) != *seen)
            return kChanged.arg(elementItem);
        if (book.value(elementItem).size() >= posters::kMaxPostersPerItem)
            return QStringLiteral("На элементе уже %1 плакатов.").arg(book.value(elementItem).size());
        book[elementItem].append(poster);
        error = saveLocal(book);
        if (!error.isEmpty())
            return error;
    }
    posters::PosterEvent e;
    e.action = posters::PosterEvent::Placed;
    // The event takes the poster's own placing time, in UTC.
    e.time = poster.placed.toUTC();
    e.user = poster.user;
    e.elementItem = elementItem;
    e.poster = poster;
    e.text = QStringLiteral("Повешен плакат: ") + posters::describe(poster, elementItem);
    journal(e);
    Q_EMIT changed();
    return {};
}

// Writes the whole list as the item's text. On success it stores the written list in m_server
// without reading it back and without emitting changed, leaving the check to confirmOnDevice.
// status starts at -1, so a write that does not set it counts as refused.
QString PosterBook::writeServer(const QString &elementItem, const QList<Poster> &list, const QString &refused)
{
    const HostCallbacks &h = SvgEngine::instance().host();
    if (!h.writeToTagStr)
        return QStringLiteral("Нет связи с сервером.");
    qint32 status = -1;
    const QString text = posters::writeItem(list);
    if (h.beginCall)
        h.beginCall();
    classlib::guarded([&] { status = h.writeToTagStr(posterItemOf(elementItem), text); });
    if (h.endCall)
        h.endCall();
    if (status < 0)
        return refused + QStringLiteral(", код %1.").arg(hex(status));
    m_server.insert(elementItem, ItemPosters{true, list, {}});
    return {};
}

// Removes the poster equal to expected, or every poster when expected is null. seenUnknown means
// the caller showed the list as unknown, and the removal is then refused if the list is now known
// and non-empty, since the user did not see those posters.
QString PosterBook::remove(const QString &elementItem, const Poster *expected, const QString &user,
                           const ItemPosters *seenUnknown)
{
    auto shownAll = [&](const ItemPosters &now) { return !seenUnknown || !now.known || now.posters.isEmpty(); };
    QList<Poster> before;
    bool wasKnown = true;
    if (isSync(elementItem)) {
        bool changedAny = false;
        readServer(elementItem, changedAny);
        if (changedAny)
            Q_EMIT changed();
        if (m_unsupported.contains(elementItem))
            return QStringLiteral("Сервер не хранит плакаты элемента \"%1\".").arg(elementItem);
        const ItemPosters now = m_server.value(elementItem);
        // Removing all is allowed while the list is unknown, but removing one poster needs a known
        // list.
        if (!now.known && expected)
            return QStringLiteral("Плакаты элемента \"%1\" неизвестны: %2.").arg(elementItem, now.problem);
        if (!shownAll(now))
            return kChanged.arg(elementItem);
        wasKnown = now.known;
        before = now.posters;
        // An unknown list is not confirmed before the write, since there is nothing to compare.
        if (now.known) {
            if (const QString stale = confirmOnDevice(elementItem, now.posters, kChanged); !stale.isEmpty())
                return stale;
        }
        QList<Poster> list = before;
        // Only the first equal poster is removed; a missing one refuses.
        if (expected && !list.removeOne(*expected))
            return QStringLiteral("Этого плаката на элементе уже нет.");
        if (!expected)
            list.clear();
        if (const QString refused = writeServer(elementItem, list, QStringLiteral("Сервер не принял снятие плаката"));
            !refused.isEmpty())
            return refused;
        if (const QString lost = confirmOnDevice(elementItem, list, kOverwritten, &before); !lost.isEmpty())
            return lost;
    } else {
        loadLocal();
        // A damaged file can only be replaced as a whole: removing everything does it.
        posters::Book book = m_localProblem.isEmpty() ? m_local : posters::Book();
        // With a damaged file only removing all is possible, and the file written then holds just
        // this element's empty list.
        if (!m_localProblem.isEmpty() && expected)
            return m_localProblem;
        if (!shownAll(state(elementItem)))
            return kChanged.arg(elementItem);
        wasKnown = m_localProblem.isEmpty();
        before = book.value(elementItem);
        QList<Poster> list = before;
        if (expected && !list.removeOne(*expected))
            return QStringLiteral("Этого плаката на элементе уже нет.");
        if (!expected)
            list.clear();
        book.insert(elementItem, list);
        const QString error = saveLocal(book);
        if (!error.isEmpty())
            return error;
        // The saved file replaced the damaged one, so its fault no longer applies.
        m_localProblem.clear();
    }
    // The text shows "?" for an empty user; the event keeps the empty user itself.
    const QString who = user.isEmpty() ? QStringLiteral("?") : user;
    posters::PosterEvent e;
    // A removal has no time of its own, so the application clock gives the event its time.
    e.time = classlib::dateTimeToQDateTime(classlib::appClock().now()).toUTC();
    e.user = user;
    e.elementItem = elementItem;
    if (expected) {
        e.action = posters::PosterEvent::Removed;
        e.poster = *expected;
        e.text = QStringLiteral("Снят плакат (снял %1, %2): ")
                     .arg(who, e.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))) +
                 posters::describe(*expected, elementItem);
    } else {
        e.action = posters::PosterEvent::RemovedAll;
        e.unknown = !wasKnown;
        e.count = int(before.size());
        e.text = QStringLiteral("Сняты все плакаты элемента \"%1\" (%2 шт.%3), снял %4, %5.")
                     .arg(elementItem)
                     .arg(before.size())
                     .arg(wasKnown ? QString() : QStringLiteral(", плакаты были неизвестны"))
                     .arg(who, e.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    }
    journal(e);
    Q_EMIT changed();
    return {};
}

// Every key that is watched, in the local book, or in the server map.
QSet<QString> PosterBook::knownKeys() const
{
    QSet<QString> keys;
    for (const Watch &w : m_views)
        for (const QString &k : w.keys)
            keys.insert(k);
    for (auto it = m_local.cbegin(); it != m_local.cend(); ++it)
        keys.insert(it.key());
    for (auto it = m_server.cbegin(); it != m_server.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

// Decides on the stored states alone, without reading. A write to an element's own poster item,
// compared without regard to case, is never refused here. Otherwise the states of all known keys
// go to posters::checkWrite.
posters::Refusal PosterBook::checkWrite(const QString &item, const QString &value) const
{
    QHash<QString, ItemPosters> states;
    const QSet<QString> keys = knownKeys();
    for (const QString &k : keys) {
        if (posterItemOf(k).compare(item, Qt::CaseInsensitive) == 0)
            return {};
        states.insert(k, state(k));
    }
    return posters::checkWrite(states, item, value);
}

// Among the keys that cover item, the longest one wins. Of covering keys 3 and 5 characters long,
// the 5-character one is returned; equal lengths keep the first found. If none covers item, the
// result is empty.
QString PosterBook::elementCovering(const QString &item) const
{
    QString nearest;
    for (const QString &k : knownKeys())
        if (posters::covers(k, item) && k.size() > nearest.size())
            nearest = k;
    return nearest;
}

// Like checkWrite, but each covering sync key is read fresh from the device. Local and unsupported
// keys take their stored state. Only covering keys reach posters::checkWrite.
posters::Refusal PosterBook::checkWriteOnDevice(const QString &item, const QString &value)
{
    const QSet<QString> keys = knownKeys();
    QHash<QString, ItemPosters> states;
    bool changedAny = false;
    for (const QString &k : std::as_const(keys)) {
        if (posterItemOf(k).compare(item, Qt::CaseInsensitive) == 0)
            return {};
        // Only the elements the write reaches are read: the others cannot refuse it.
        if (!posters::covers(k, item))
            continue;
        if (!isSync(k) || m_unsupported.contains(k)) {
            states.insert(k, state(k));
            continue;
        }
        qint32 status = 0;
        const ItemPosters now = readDevice(k, &status);
        // The item is missing on the server, so the element has a known empty list and cannot
        // refuse the write.
        if (status == kUnknownItemId || status == kInvalidItemId) {
            // The server keeps no posters for the element (as its subscription says too).
            states.insert(k, ItemPosters{true, {}, {}});
            continue;
        }
        states.insert(k, now);
        // The mimic shows at once what the interlock was decided on.
        if (!(m_server.value(k) == now)) {
            note(k, now);
            m_server.insert(k, now);
            changedAny = true;
        }
    }
    if (changedAny)
        Q_EMIT changed();
    return posters::checkWrite(states, item, value);
}

} // namespace svgengine
