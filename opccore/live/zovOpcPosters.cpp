/*
 * Connects the SVG engine's poster book to the live bindings. Four host callbacks, installed and
 * removed together, map between element ids on a panel and element items, and name the item that
 * holds an element item's posters. An element item is a live object's relative OPC name with the
 * alias part stripped. PosterRefusesWrite is the check made before an alias write: on a refusal it
 * logs a warning, hands a Refused event to the host's poster event callback when one is installed,
 * and shows the refusal. PosterCommandCarriedOut hands a Carried event for a write that went
 * through. Panel and live widget are found through the panel list and the process's application
 * object, so every callback answers empty while either is missing.
 */
#include "opccore/live/zovOpcPosters.h"

#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcRunObjs.h"
#include "opccore/live/zovOpcRunWidgets.h"
#include "opccore/model/zovOpcNames.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgEngine.h"

namespace {

// The title the refusal is shown under in the user interface.
const QString kPosters = QStringLiteral("Плакаты");

// Splits a full OPC name into alias and remainder and keeps only the remainder. Every item in this
// file is compared, logged and handed on in this alias-free form.
QString withoutAlias(const QString &aName)
{
    QString alias, rest;
    OpcNameStripping(aName, alias, rest);
    return rest;
}

// Null when there is no panel list or no view; otherwise whatever panel the list holds for the
// engine's view handle.
TzovSvgPanel *panelOf(svgengine::SvgView *aView)
{
    TzovSvgListPanels *panels = svgPanelList();
    return panels && aView ? panels->GetPanelOverHandle(aView) : nullptr;
}

TzovOpcRunSvgWidget *liveWidgetOf(TzovSvgPanel *aPanel)
{
    // The engine calls in with no owner of its own: the process's application object answers.
    TzovOpcApplication *app = gOpcApplication;
    return aPanel && app ? app->GetRunSvgWidgetOverSvgPanel(aPanel) : nullptr;
}

// The live object of the element or of the nearest enclosing element that has one.
TzovOpcRunSvgObj *liveObjAt(TzovSvgPanel *aPanel, TzovOpcRunSvgWidget *aWidget, const QString &aId,
                            bool aSkipSelf = false)
{
    // A panel without a structure, or an id the structure does not know, leaves node null, so the
    // loop is skipped and the answer is nullptr.
    const TzovSvgNode *node = aPanel->SvgStructure() ? aPanel->SvgStructure()->GetNodeOverNodeId(aId) : nullptr;
    // With aSkipSelf the search starts at the parent, so the answer is always a strictly enclosing
    // element.
    if (node && aSkipSelf)
        node = node->parent;
    // The nearest bound element wins. For example, with rect "r" inside group "g" and only "g"
    // bound, asking for "r" returns g's live object.
    for (; node; node = node->parent)
        if (TzovOpcRunSvgObj *obj = aWidget->ListRunSvgObjs()->GetRunSvgObjOverId(node->id))
            return obj;
    return nullptr;
}

// An element with no live object of its own takes the item of the nearest bound element around it;
// empty when none is bound or the panel has no live widget.
QString elementItem(svgengine::SvgView *aView, const QString &aId)
{
    TzovSvgPanel *panel = panelOf(aView);
    TzovOpcRunSvgWidget *widget = liveWidgetOf(panel);
    if (!widget)
        return {};
    const TzovOpcRunSvgObj *obj = liveObjAt(panel, widget, aId);
    return obj ? withoutAlias(obj->getRelativeOpcName()) : QString();
}

// Each distinct non-empty item bound on the panel, in the order of the live list. Several live
// objects with the same relative name give one entry.
QStringList elementItems(svgengine::SvgView *aView)
{
    QStringList items;
    if (TzovOpcRunSvgWidget *widget = liveWidgetOf(panelOf(aView)))
        for (TzovOpcRunSvgObj *obj : widget->ListRunSvgObjs()->snapshot()) {
            const QString item = withoutAlias(obj->getRelativeOpcName());
            if (!item.isEmpty() && !items.contains(item))
                items.append(item);
        }
    return items;
}

// The outermost element of the item: its enclosing element belongs to another item.
QString elementId(svgengine::SvgView *aView, const QString &aItem)
{
    TzovSvgPanel *panel = panelOf(aView);
    TzovOpcRunSvgWidget *widget = liveWidgetOf(panel);
    if (!widget)
        return {};
    // The live list is iterated in order, and the first element that qualifies is returned.
    for (TzovOpcRunSvgObj *obj : widget->ListRunSvgObjs()->snapshot()) {
        if (withoutAlias(obj->getRelativeOpcName()) != aItem)
            continue;
        // The enclosing live object is searched from the parent up (skip self). For example, with
        // group "g" and its child "r" both bound to item "K1", "r" is skipped because "g" carries
        // the same item, and "g", whose enclosing element has another item or none, is returned.
        const TzovOpcRunSvgObj *outer = liveObjAt(panel, widget, obj->Id(), true);
        if (!outer || withoutAlias(outer->getRelativeOpcName()) != aItem)
            return obj->Id();
    }
    return {};
}

// A command as the logs name it: what was written, by its kind only (a text may be a command
// that holds a password), and who gave it, without asking anyone to log on (empty when nobody
// is logged on).
struct CommandAct {
    // The word the log and the event use for the command.
    QString what;
    // Stays Other when the value is not known.
    svgengine::posters::WriteKind kind = svgengine::posters::WriteKind::Other;
    // The logged-on user's name, or empty.
    QString user;
};

// With no value, the generic command word and kind Other are returned. Otherwise classifyWrite
// picks switching on, switching off or a plain write, and only the kind is kept, never the value.
CommandAct commandAct(const QString *aValue)
{
    CommandAct act;
    act.what = QStringLiteral("команда");
    if (aValue) {
        act.kind = svgengine::posters::classifyWrite(*aValue);
        act.what = act.kind == svgengine::posters::WriteKind::SwitchOn    ? QStringLiteral("включение")
                   : act.kind == svgengine::posters::WriteKind::SwitchOff ? QStringLiteral("отключение")
                                                                          : QStringLiteral("запись");
    }
    // The user's name is read only when an administration link exists and someone is logged on.
    // Nothing here prompts for a log-on.
    TzovOpcUsersLink *admin = gOpcApplication ? gOpcApplication->Admin() : nullptr;
    if (admin && admin->Logged())
        act.user = admin->UserName();
    return act;
}

// Joins the element item and the book's suffix as OPC names. If that join yields empty, they are
// joined with a backslash instead, so "Sub\K1" with suffix S gives "Sub\K1\S".
QString posterItemName(const QString &aElementItem)
{
    const QString name = OpcNameConcatenateOpcNames(aElementItem, svgengine::PosterBook::posterItemSuffix(), true);
    return name.isEmpty() ? aElementItem + QLatin1Char('\\') + svgengine::PosterBook::posterItemSuffix() : name;
}

} // namespace

// Fills only these four slots of the engine singleton's host callbacks. The poster event callback
// is left as it was.
void registerPosterCallbacks()
{
    svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    h.posterElementItem = &elementItem;
    h.posterElementItems = &elementItems;
    h.posterElementId = &elementId;
    h.posterItemName = &posterItemName;
}

// Resets the same four slots to null, so the engine gets no element mapping or poster item name
// from the live bindings.
void unregisterPosterCallbacks()
{
    svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    h.posterElementItem = nullptr;
    h.posterElementItems = nullptr;
    h.posterElementId = nullptr;
    h.posterItemName = nullptr;
}

bool PosterRefusesWrite(const QString &aItemId, const QString *aValue)
{
    svgengine::PosterBook &book = svgengine::SvgEngine::instance().posters();
    // The interlock, the log, the event and the shown text all use the alias-free item.
    const QString item = withoutAlias(aItemId);
    svgengine::posters::Refusal r;
    if (aValue) {
        // Just before the write, on the posters as the server holds them now: the subscribed
        // copy may miss a poster another workstation hung while the question was up.
        r = book.checkWriteOnDevice(item, *aValue);
    } else {
        // Not known yet (a question comes first): refused now only when neither switching
        // on nor switching off would pass; the write itself is judged again.
        r = book.checkWrite(item, QStringLiteral("1"));
        // A refusal for "1" is kept only if "0" is refused as well. For example, a poster that
        // forbids only switching on refuses "1" but passes "0", so r is cleared and the write goes
        // on to the question.
        if (r.refused && !book.checkWrite(item, QStringLiteral("0")).refused)
            r = {};
    }
    // Without a refusal nothing is logged, sent or shown.
    if (!r.refused)
        return false;
    const QString text = svgengine::posters::refusalText(r);
    // A null value yields the generic command word and kind Other.
    const CommandAct act = commandAct(aValue);
    const QString &what = act.what;
    const QString &user = act.user;
    // One timestamp serves both records: local time in the log line, the same moment in UTC in the
    // event.
    const QDateTime now = classlib::dateTimeToQDateTime(classlib::appClock().now());
    // The message is collapsed to one line. An empty user is written as the fixed not-logged-on
    // text, while the event keeps it empty.
    classlib::logMessage(
        classlib::Severity::Warning, svgengine::posters::logTag(),
        svgengine::posters::oneLine(QStringLiteral("Команда элементу \"%1\" (%2) отклонена, пользователь %3, %4: %5")
                                        .arg(item, what, user.isEmpty() ? QStringLiteral("не зарегистрирован") : user,
                                             now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), text)));
    const svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    // The event is built only when the host installed a poster event callback. The log line and
    // the shown refusal happen either way.
    if (h.posterEvent) {
        svgengine::posters::PosterEvent e;
        e.action = svgengine::posters::PosterEvent::Refused;
        e.time = now.toUTC();
        e.user = user;
        // The element item comes from the refusal (the element whose poster refused); item is the
        // one that was written.
        e.elementItem = r.elementItem;
        e.item = item;
        e.unknown = r.unknown;
        e.poster = r.poster;
        e.what = what;
        e.write = act.kind;
        e.text = svgengine::posters::oneLine(text);
        classlib::guarded([&] { h.posterEvent(e); });
    }
    // The operator is shown the refusal last, after it has been logged and sent.
    classlib::ui().showRefusal(kPosters, text);
    return true;
}

// Sends only an event; it neither logs nor shows anything. Without a host callback it returns at
// once.
void PosterCommandCarriedOut(const QString &aItemId, const QString &aValue)
{
    const svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    if (!h.posterEvent)
        return;
    const QString item = withoutAlias(aItemId);
    const QString element = svgengine::SvgEngine::instance().posters().elementCovering(item);
    svgengine::posters::PosterEvent e;
    e.action = svgengine::posters::PosterEvent::Carried;
    e.time = classlib::dateTimeToQDateTime(classlib::appClock().now()).toUTC();
    const CommandAct act = commandAct(&aValue);
    e.user = act.user;
    // When no poster element covers the item, the item itself stands as the element item.
    e.elementItem = element.isEmpty() ? item : element;
    e.item = item;
    e.what = act.what;
    e.write = act.kind;
    e.text = QStringLiteral("Команда элементу \"%1\" (%2) выполнена").arg(item, e.what);
    classlib::guarded([&] { h.posterEvent(e); });
}
