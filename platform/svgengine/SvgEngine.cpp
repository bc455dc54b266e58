/*
 * A single process-wide engine that creates views, keeps a list of them, holds the default boolean
 * options, passes views' select, click and move reports to host callbacks, and drives animation
 * steps. Every host callback runs through callHost, which brackets it with the host's begin and
 * end calls and keeps exceptions inside. The view list holds QPointers, so a destroyed view is
 * skipped by views(). timeoutAnimation stamps the step time that animationDriven checks.
 */
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/PatternChooser.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgView.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"

#include <QFile>

namespace svgengine {

SvgEngine::SvgEngine()
{
    // Defaults for options not set on a view; getOptionBool with a null view reads these, and
    // false for any other option.
    m_globalOptions = {{option::Blur, false},
                       {option::FontAntialias, false},
                       {option::MksMode, false},
                       {option::PosterObjAssign, false},
                       {option::PosterActionsEnabled, true}};
}

PosterBook &SvgEngine::posters()
{
    // Created on first use.
    if (!m_posters)
        m_posters = new PosterBook;
    return *m_posters;
}

SvgEngine &SvgEngine::instance()
{
    // Built once, on the first call.
    static SvgEngine engine;
    return engine;
}

SvgView *SvgEngine::createView(QWidget *parent, int renderingKind)
{
    return new SvgView(parent, renderingKind);
}

void SvgEngine::destroyView(SvgView *view)
{
    delete view;
}

QList<SvgView *> SvgEngine::views() const
{
    QList<SvgView *> out;
    for (const auto &v : m_views)
        if (v)
            out << v.data();
    return out;
}

void SvgEngine::registerView(SvgView *view)
{
    m_views.append(view);
}

void SvgEngine::unregisterView(SvgView *view)
{
    // Also drops pointers already nulled by destroyed views.
    m_views.removeIf([view](const QPointer<SvgView> &p) { return !p || p.data() == view; });
}

namespace {
// Host code runs between the host's begin and end calls and never lets an exception out.
template <typename Fn> void callHost(HostCallbacks &host, Fn &&fn)
{
    classlib::guarded([&] {
        if (host.beginCall)
            host.beginCall();
        // The destructor sends endCall even when fn throws, so begin and end stay paired; endCall
        // is guarded itself so nothing escapes the destructor.
        struct End {
            HostCallbacks &h;
            ~End()
            {
                if (h.endCall)
                    classlib::guarded([&] { h.endCall(); });
            }
        } end{host};
        fn();
    });
}
} // namespace

bool SvgEngine::reportSelect(SvgView *view, const QString &ids)
{
    // Stays true without a select callback; the host may clear it.
    bool goNext = true;
    if (m_select)
        callHost(m_host, [&] { m_select(view, ids, goNext); });
    return goNext;
}

void SvgEngine::reportClick(SvgView *view, const QString &ids, EventKind kind)
{
    if (m_click)
        callHost(m_host, [&] { m_click(view, ids, kind); });
}

void SvgEngine::reportMove(SvgView *view, const QString &ids, EventKind kind)
{
    if (m_move)
        callHost(m_host, [&] { m_move(view, ids, kind); });
}

void SvgEngine::setOptionBool(SvgView *view, int opt, bool value)
{
    if (view)
        view->setOptionBool(opt, value);
    else
        m_globalOptions.insert(opt, value);
}

bool SvgEngine::getOptionBool(SvgView *view, int opt) const
{
    return view ? view->getOptionBool(opt) : m_globalOptions.value(opt, false);
}

bool SvgEngine::animationDriven() const
{
    // Driven while the last step is under 500 ms old; a negative stamp counts as no step yet.
    return m_lastStepMs >= 0 && classlib::appClock().monotonicMs() - m_lastStepMs < 500;
}

void SvgEngine::timeoutAnimation()
{
    m_lastStepMs = classlib::appClock().monotonicMs();
    // Runs over a copy of the list, each view guarded, so one failing view does not stop the
    // others.
    for (SvgView *v : views()) {
        classlib::guarded([&] {
            v->animationStep();
            if (v->viewUpdatesEnabled() && v->needsRender())
                v->update();
        });
    }
}

bool SvgEngine::saveSvgTextToFile(const QString &text, const QString &fileName, QString *error)
{
    // The text is written as UTF-8.
    return classlib::writeProjectFile(fileName, text.toUtf8(), error);
}

void SvgEngine::runHostCode(const std::function<void()> &fn)
{
    callHost(m_host, fn);
}

} // namespace svgengine
