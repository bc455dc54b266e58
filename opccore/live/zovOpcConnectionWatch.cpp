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

const QString kTag = QStringLiteral("opc");

// The window as the operator knows it: its caption, else its name.
QString windowTitle(const QWidget *aWindow)
{
    const QString caption = aWindow->windowTitle().trimmed();
    return caption.isEmpty() ? aWindow->objectName() : caption;
}

struct ItemCount {
    int total = 0;
    int held = 0;
};

void countItemTags(TzovOpcListItemTag *aList, const QHash<const TzovOpcGroup *, TzovOpcAlias *> &aAliases,
                   QHash<TzovOpcAlias *, ItemCount> &aCounts)
{
    for (int i = 0; i < aList->Count(); ++i) {
        const TzovOpcItemTag *itemTag = aList->Get(i);
        const TzovOpcTag *tag = itemTag ? itemTag->Tag() : nullptr;
        TzovOpcAlias *alias = tag ? aAliases.value(tag->Group()) : nullptr;
        if (!alias)
            continue;
        ItemCount &count = aCounts[alias];
        ++count.total;
        if (tag->Connected())
            ++count.held;
    }
}

template <typename List>
void countObjects(List *aObjects, const QHash<const TzovOpcGroup *, TzovOpcAlias *> &aAliases,
                  QHash<TzovOpcAlias *, ItemCount> &aCounts)
{
    for (int i = 0; i < aObjects->Count(); ++i)
        countItemTags(aObjects->Get(i)->ListItemTag(), aAliases, aCounts);
}

} // namespace

TzovOpcConnectionWatch::TzovOpcConnectionWatch(TzovOpcApplication *aApplication)
    : QObject(aApplication), m_application(aApplication)
{
}

void TzovOpcConnectionWatch::schedule()
{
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
        if (alias->Connected() && group && !group->IsConnectPassPosted() && group->ListTagToConnect()->Count() == 0)
            judged.insert(group, alias);
    }
    if (judged.isEmpty())
        return found;
    // Windows are told in the order they were opened.
    const QList<QWidget *> opened = m_application->ScreenForms();
    for (TzovOpcRunVclWidget *form : m_application->allRunVclWidgets()) {
        QWidget *window = form->Widget();
        if (!window)
            continue;
        QHash<TzovOpcAlias *, ItemCount> counts;
        countObjects(form->ListRunVclObjs(), judged, counts);
        for (TzovSvgPanel *panel : window->findChildren<TzovSvgPanel *>()) {
            TzovOpcRunSvgWidget *svg = m_application->GetRunSvgWidgetOverSvgPanel(panel);
            if (svg && svg->RunVclWidget() == form)
                countObjects(svg->ListRunSvgObjs(), judged, counts);
        }
        for (TzovOrsanPanel *panel : window->findChildren<TzovOrsanPanel *>()) {
            TzovOpcRunOrsanWidget *orsan = m_application->GetRunOrsanWidgetOverOrsanPanel(panel);
            if (orsan && orsan->RunVclWidget() == form)
                countObjects(orsan->ListRunOrsanObjs(), judged, counts);
        }
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it->total == 0 || it->held > 0)
                continue;
            const QString server = it.key()->OpcServerName();
            const QString title = windowTitle(window);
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
    if (m_application->isDestroying())
        return;
    QMap<QString, Problem> now = aliasProblems();
    now.insert(windowProblems());
    bool changed = false;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto old = m_problems.constFind(it.key());
        if (old != m_problems.cend() && old->text == it->text)
            continue;
        classlib::logMessage(classlib::Severity::Warning, kTag, it->text);
        changed = true;
    }
    for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        classlib::logMessage(classlib::Severity::Info, kTag, it->resolved);
        changed = true;
    }
    if (!changed)
        return;
    m_problems = std::move(now);
    Q_EMIT problemsChanged(problems());
}
