/*
 * Works out what the operator must be told about the OPC servers and keeps it current. schedule()
 * folds any number of requests into one queued review(). review() collects two kinds of problems
 * into a map: aliases whose connection reports a problem, and windows in which no item of a judged
 * alias is held on its server. It compares that map with the last one, logs new or reworded
 * problems as warnings and vanished ones with their resolved text, and emits problemsChanged only
 * when something differed.
 */
#include "opccore/live/zovOpcConnectionWatch.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcGroup.h"
#include "opccore/client/zovOpcTag.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcRunWidgets.h"
#include "platform/classlib/Log.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace {

// The log category of every message this file writes.
const QString kTag = QStringLiteral("opc");

// The window as the operator knows it: its caption, else its name.
QString windowTitle(const QWidget *aWindow)
{
    const QString caption = aWindow->windowTitle().trimmed();
    return caption.isEmpty() ? aWindow->objectName() : caption;
}

// Per alias within one window: total counts its item tags, held counts those whose tag is
// connected.
struct ItemCount {
    int total = 0;
    int held = 0;
};

// Counts a window's item tags per judged alias. Only an alias none of whose items is held
// is told, so the walk ends once every judged alias holds one: after each window's
// subscription every window is reviewed, and a full count of each would grow with the
// square of the windows.
class ItemCounter {
public:
    explicit ItemCounter(const QHash<const TzovOpcGroup *, TzovOpcAlias *> &aAliases) : m_aliases(aAliases) {}

    // True once every judged alias has at least one held item; m_settled counts those aliases.
    bool settled() const { return m_settled == m_aliases.size(); }
    const QHash<TzovOpcAlias *, ItemCount> &counts() const { return m_counts; }

    void add(TzovOpcListItemTag *aList)
    {
        // Counting stops once settled, so the totals can then be partial; they are only reported
        // for an alias with nothing held, which cannot happen once settled.
        for (int i = 0; i < aList->Count() && !settled(); ++i) {
            const TzovOpcItemTag *itemTag = aList->Get(i);
            const TzovOpcTag *tag = itemTag ? itemTag->Tag() : nullptr;
            if (!tag)
                continue;
            // The items of a window mostly come from one group.
            if (tag->Group() != m_lastGroup) {
                m_lastGroup = tag->Group();
                m_lastAlias = m_aliases.value(m_lastGroup);
            }
            // Tags of groups that are not judged are left out of every count.
            if (!m_lastAlias)
                continue;
            ItemCount &count = m_counts[m_lastAlias];
            ++count.total;
            // The post-increment returns the old value, so only an alias's first held item
            // advances m_settled. Example: one judged alias with tags unconnected, connected:
            // total 2, held 1, settled, loop ends.
            if (tag->Connected() && count.held++ == 0)
                ++m_settled;
        }
    }

    template <typename List> void addObjects(List *aObjects)
    {
        for (int i = 0; i < aObjects->Count() && !settled(); ++i)
            add(aObjects->Get(i)->ListItemTag());
    }

private:
    const QHash<const TzovOpcGroup *, TzovOpcAlias *> &m_aliases;
    QHash<TzovOpcAlias *, ItemCount> m_counts;
    qsizetype m_settled = 0;
    const TzovOpcGroup *m_lastGroup = nullptr;
    TzovOpcAlias *m_lastAlias = nullptr;
};

} // namespace

TzovOpcConnectionWatch::TzovOpcConnectionWatch(TzovOpcApplication *aApplication)
    : QObject(aApplication), m_application(aApplication)
{
}

void TzovOpcConnectionWatch::schedule()
{
    // A second request before the review runs adds nothing; m_posted is cleared when the review
    // starts.
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(
        this, [this] { review(); }, Qt::QueuedConnection);
}

QStringList TzovOpcConnectionWatch::problems() const
{
    QStringList list;
    for (const Problem &p : m_problems)
        list.append(p.text);
    return list;
}

QList<TzovOpcAlias *> TzovOpcConnectionWatch::aliases() const
{
    QList<TzovOpcAlias *> list;
    if (TzovOpcListAliases *aliases = m_application->ListAliases())
        for (int i = 0; i < aliases->Count(); ++i)
            list.append((*aliases)[i]);
    return list;
}

QMap<QString, TzovOpcConnectionWatch::Problem> TzovOpcConnectionWatch::aliasProblems() const
{
    QMap<QString, Problem> found;
    // The user the last lost connection logged off is added only to the users alias's problem.
    const QString loggedOff = m_application->Admin() ? m_application->Admin()->LoggedOffByDisconnection() : QString();
    const QList<TzovOpcAlias *> all = aliases();
    for (int i = 0; i < all.size(); ++i) {
        TzovOpcAlias *alias = all[i];
        QString text = alias->ConnectionProblem();
        if (text.isEmpty())
            continue;
        if (!loggedOff.isEmpty() && m_application->usersAlias() == alias)
            text += QStringLiteral(". Пользователь \"%1\" выведен из системы").arg(loggedOff);
        // Keyed by position and name: "1" sorts the aliases before the windows ("2").
        const QString key = QStringLiteral("1:%1:%2").arg(i, 4, 10, QLatin1Char('0')).arg(alias->Name());
        found.insert(key,
                     {text, QStringLiteral("Связь с OPC сервером \"%1\" восстановлена").arg(alias->OpcServerName())});
    }
    return found;
}

QMap<QString, TzovOpcConnectionWatch::Problem> TzovOpcConnectionWatch::windowProblems() const
{
    QMap<QString, Problem> found;
    // Only a connected alias whose group has subscribed all it was given can be judged.
    QHash<const TzovOpcGroup *, TzovOpcAlias *> judged;
    for (TzovOpcAlias *alias : aliases()) {
        TzovOpcGroup *group = alias->DefaultOpcGroup();
        // A group still posting its connect pass or with tags waiting to connect could report
        // items as unheld only because they are not done yet.
        if (alias->Connected() && group && !group->IsConnectPassPosted() && group->ListTagToConnect()->Count() == 0)
            judged.insert(group, alias);
    }
    // With no alias judged, no window can be reported.
    if (judged.isEmpty())
        return found;
    // Windows are told in the order they were opened.
    const QList<QWidget *> opened = m_application->ScreenForms();
    for (TzovOpcRunVclWidget *form : m_application->allRunVclWidgets()) {
        QWidget *window = form->Widget();
        if (!window)
            continue;
        ItemCounter counter(judged);
        counter.addObjects(form->ListRunVclObjs());
        // Only panels whose live widget belongs to this form binding add their items.
        for (TzovSvgPanel *panel : window->findChildren<TzovSvgPanel *>()) {
            if (counter.settled())
                break;
            TzovOpcRunSvgWidget *svg = m_application->GetRunSvgWidgetOverSvgPanel(panel);
            if (svg && svg->RunVclWidget() == form)
                counter.addObjects(svg->ListRunSvgObjs());
        }
        for (TzovOrsanPanel *panel : window->findChildren<TzovOrsanPanel *>()) {
            if (counter.settled())
                break;
            TzovOpcRunOrsanWidget *orsan = m_application->GetRunOrsanWidgetOverOrsanPanel(panel);
            if (orsan && orsan->RunVclWidget() == form)
                counter.addObjects(orsan->ListRunOrsanObjs());
        }
        const QHash<TzovOpcAlias *, ItemCount> &counts = counter.counts();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // Reported only for an alias with items in this window and none of them held.
            if (it->total == 0 || it->held > 0)
                continue;
            const QString server = it.key()->OpcServerName();
            const QString title = windowTitle(window);
            // Example: the second window opened, named Main, on alias A gives "2:000002:Main:A"; a
            // window missing from the registry gets 0 and sorts first.
            found.insert(QStringLiteral("2:%1:%2:%3")
                             .arg(opened.indexOf(window) + 1, 6, 10, QLatin1Char('0'))
                             .arg(window->objectName(), it.key()->Name()),
                         {QStringLiteral("На OPC сервере \"%1\" нет ни одного из %2 элементов окна \"%3\": "
                                         "значения не показываются")
                              .arg(server)
                              .arg(it->total)
                              .arg(title),
                          QStringLiteral("Элементы окна \"%1\" найдены на OPC сервере \"%2\"").arg(title, server)});
        }
    }
    return found;
}

void TzovOpcConnectionWatch::review()
{
    m_posted = false;
    // Nothing is judged or logged while the application is being destroyed.
    if (m_application->isDestroying())
        return;
    QMap<QString, Problem> now = aliasProblems();
    // The "1:" and "2:" prefixes keep the two maps' keys apart, so the merge overwrites nothing.
    now.insert(windowProblems());
    bool changed = false;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto old = m_problems.constFind(it.key());
        // A problem already told with the same text is not logged again.
        if (old != m_problems.cend() && old->text == it->text)
            continue;
        classlib::logMessage(classlib::Severity::Warning, kTag, it->text);
        changed = true;
    }
    // A problem no longer found is logged once as resolved.
    for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        classlib::logMessage(classlib::Severity::Info, kTag, it->resolved);
        changed = true;
    }
    // When nothing differs the old map stays, and problemsChanged is not emitted.
    if (!changed)
        return;
    m_problems = std::move(now);
    Q_EMIT problemsChanged(problems());
}
