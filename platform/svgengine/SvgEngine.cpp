#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgView.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sstream>

namespace svgengine {

SvgEngine::SvgEngine()
{
    m_globalOptions = {{option::Blur, false},
                       {option::FontAntialias, false},
                       {option::MksMode, false},
                       {option::PosterObjAssign, false},
                       {option::PosterActionsEnabled, true}};
}

PosterBook &SvgEngine::posters()
{
    if (!m_posters)
        m_posters = new PosterBook;
    return *m_posters;
}

SvgEngine &SvgEngine::instance()
{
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
    m_views.removeIf([view](const QPointer<SvgView> &p) { return !p || p.data() == view; });
}

namespace {
// Host code runs between the host's begin and end calls and never lets an exception out.
template <typename Fn> void callHost(HostCallbacks &host, Fn &&fn)
{
    classlib::guarded([&] {
        if (host.beginCall)
            host.beginCall();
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
    return m_lastStepMs >= 0 && classlib::appClock().monotonicMs() - m_lastStepMs < 500;
}

void SvgEngine::timeoutAnimation()
{
    m_lastStepMs = classlib::appClock().monotonicMs();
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
    return classlib::writeFileAtomically(fileName, text.toUtf8(), error);
}

namespace {

QString qs(const char *s)
{
    return QString::fromUtf8(s);
}

void renameIds(pugi::xml_node copy, const QString &prefix, QHash<QString, QString> &renamed)
{
    for (pugi::xml_node n = copy; n;) {
        if (n.type() == pugi::node_element) {
            pugi::xml_attribute id = n.attribute("id");
            if (id && *id.value()) {
                const QString nid = prefix + qs(id.value());
                renamed.insert(qs(id.value()), nid);
                id.set_value(nid.toUtf8().constData());
            }
        }
        // Depth-first walk restricted to the copy.
        if (n.first_child())
            n = n.first_child();
        else {
            while (n && n != copy && !n.next_sibling())
                n = n.parent();
            if (!n || n == copy)
                break;
            n = n.next_sibling();
        }
    }
}

void rewriteRefs(pugi::xml_node copy, const QHash<QString, QString> &renamed)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*#([^)\\s]+)\\s*\\)"));
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        for (pugi::xml_attribute a : n.attributes()) {
            QString v = qs(a.value());
            if (!v.contains(QLatin1Char('#')))
                continue;
            bool changed = false;
            if ((std::strcmp(a.name(), "xlink:href") == 0 || std::strcmp(a.name(), "href") == 0) &&
                v.startsWith(QLatin1Char('#')) && renamed.contains(v.mid(1))) {
                v = QLatin1Char('#') + renamed.value(v.mid(1));
                changed = true;
            } else {
                QString out;
                int last = 0;
                auto it = url.globalMatch(v);
                while (it.hasNext()) {
                    const auto m = it.next();
                    const QString id = m.captured(1);
                    out += v.mid(last, m.capturedStart() - last);
                    out += renamed.contains(id) ? QStringLiteral("url(#%1)").arg(renamed.value(id)) : m.captured(0);
                    if (renamed.contains(id))
                        changed = true;
                    last = m.capturedEnd();
                }
                out += v.mid(last);
                v = out;
            }
            if (changed)
                a.set_value(v.toUtf8().constData());
        }
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element)
                walk(c);
    };
    walk(copy);
}

void collectRefIds(pugi::xml_node n, QSet<QString> &ids)
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*#([^)\\s]+)\\s*\\)"));
    for (pugi::xml_attribute a : n.attributes()) {
        const QString v = qs(a.value());
        if ((std::strcmp(a.name(), "xlink:href") == 0 || std::strcmp(a.name(), "href") == 0) &&
            v.startsWith(QLatin1Char('#')))
            ids.insert(v.mid(1));
        auto it = url.globalMatch(v);
        while (it.hasNext())
            ids.insert(it.next().captured(1));
    }
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element)
            collectRefIds(c, ids);
}

pugi::xml_node findId(pugi::xml_node root, const char *id)
{
    return root.find_node([id](pugi::xml_node n) { return std::strcmp(n.attribute("id").value(), id) == 0; });
}

} // namespace

bool SvgEngine::synchronizationWithPatterns(const QString &fileName, QString *error)
{
    auto fail = [&](const QString &msg) {
        if (error)
            *error = msg;
        return false;
    };
    QByteArray bytes;
    QString why;
    if (!classlib::readRegularFile(fileName, &bytes, &why))
        return fail(why);
    // Everything the file holds is kept as it is (comments, layout); a DOCTYPE is kept as
    // text and never expanded.
    const unsigned flags = pugi::parse_full;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), flags))
        return fail(QStringLiteral("%1 is not well-formed XML").arg(fileName));
    pugi::xml_node root = doc.document_element();
    std::vector<pugi::xml_node> links;
    std::function<void(pugi::xml_node)> find = [&](pugi::xml_node n) {
        if (n.attribute("ulv:linkExtFile")) {
            links.push_back(n);
            return;
        }
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element)
                find(c);
    };
    find(root);
    if (links.empty())
        return true;
    const QString folder = QFileInfo(fileName).absolutePath();
    QHash<QString, std::shared_ptr<pugi::xml_document>> patterns;
    bool changed = false;
    for (pugi::xml_node link : links) {
        QString ext = qs(link.attribute("ulv:linkExtFile").value());
        ext.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = QDir::isAbsolutePath(ext) ? ext : folder + QStringLiteral("/patterns/") + ext;
        auto it = patterns.find(path);
        if (it == patterns.end()) {
            auto pd = std::make_shared<pugi::xml_document>();
            QByteArray pb;
            classlib::readRegularFile(path, &pb);
            if (pb.isEmpty() || !pd->load_buffer(pb.constData(), size_t(pb.size()), pugi::parse_default))
                pd.reset();
            it = patterns.insert(path, pd);
        }
        if (!*it)
            continue; // a missing pattern leaves the copy as it is
        const QByteArray pid = link.attribute("ulv:nodeIdExtLink").value();
        pugi::xml_node source = findId((*it)->document_element(), pid.constData());
        if (!source)
            continue;
        // Fresh copy of the pattern's content; ids take the link's id as prefix so that
        // several copies of one pattern stay distinct.
        const QString prefix = qs(link.attribute("id").value()) + QLatin1Char('_');
        pugi::xml_document fresh;
        pugi::xml_node holder = fresh.append_child("g");
        for (pugi::xml_node c : source.children())
            holder.append_copy(c);
        QSet<QString> refs;
        collectRefIds(holder, refs);
        pugi::xml_node defsCopy = fresh.append_child("defs");
        QList<QString> todo(refs.begin(), refs.end());
        QSet<QString> seen;
        while (!todo.isEmpty()) {
            const QString id = todo.takeLast();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (findId(holder, id.toUtf8().constData()))
                continue;
            pugi::xml_node def = findId((*it)->document_element(), id.toUtf8().constData());
            if (!def)
                continue;
            pugi::xml_node c = defsCopy.append_copy(def);
            QSet<QString> more;
            collectRefIds(c, more);
            for (const QString &m : more)
                todo.append(m);
        }
        QHash<QString, QString> renamed;
        renameIds(holder, prefix, renamed);
        renameIds(defsCopy, prefix, renamed);
        rewriteRefs(holder, renamed);
        rewriteRefs(defsCopy, renamed);
        // Old copy out, new copy in.
        std::ostringstream before;
        link.print(before, "", pugi::format_raw);
        while (link.first_child())
            link.remove_child(link.first_child());
        for (pugi::xml_node c : holder.children())
            link.append_copy(c);
        if (defsCopy.first_child()) {
            pugi::xml_node defs = root.child("defs");
            if (!defs)
                defs = root.child("svg:defs");
            if (!defs)
                defs = root.prepend_child("defs");
            for (pugi::xml_node d : defsCopy.children()) {
                pugi::xml_node old = findId(defs, d.attribute("id").value());
                if (old)
                    defs.remove_child(old);
                defs.append_copy(d);
            }
        }
        std::ostringstream after;
        link.print(after, "", pugi::format_raw);
        if (before.str() != after.str())
            changed = true;
    }
    if (!changed)
        return true;
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string text = os.str();
    if (!classlib::writeFileAtomically(fileName, QByteArray(text.data(), qsizetype(text.size())), &why))
        return fail(why);
    return true;
}

int SvgEngine::createSelectPatterns(const QString &path, std::function<void(const QString &)> notify, QWidget *,
                                    bool deleteOnClose)
{
    const int h = m_nextPatternHandle++;
    m_patternWindows.insert(h, {path, std::move(notify), deleteOnClose, false, QSize()});
    return h;
}

void SvgEngine::showSelectPatterns(int handle)
{
    auto it = m_patternWindows.find(handle);
    if (it != m_patternWindows.end())
        it->shown = true;
}

void SvgEngine::changeSizeSelectPatterns(int handle, QSize size)
{
    auto it = m_patternWindows.find(handle);
    if (it != m_patternWindows.end())
        it->size = size;
}

void SvgEngine::closeSelectPatterns(int handle)
{
    m_patternWindows.remove(handle);
}

} // namespace svgengine
