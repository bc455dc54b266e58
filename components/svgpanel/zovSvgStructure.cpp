/*
 * Turns the engine's flat node array into a linked tree of TzovSvgNode with an id-sorted index
 * over it, and wraps the engine singleton for tables, conversions and host callbacks. Load copies
 * each NodeInfo into m_nodes, turns the parent, sibling and child indices into pointers, and keeps
 * the link texts in m_links. fListNodes holds pointers into m_nodes, so it is cleared before every
 * release. Reload only drops the tree and flags it, and a later loadFromView rebuilds it. Calls
 * into the engine's pattern and XML functions are bracketed by BeginCallQt and EndCallQt.
 */
#include "components/svgpanel/zovSvgStructure.h"

#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include <algorithm>
#include <cfenv>
#include <iterator>
#include <vector>

namespace {

// Indexed by the TzovSvgTypeProperty value, so the entries must stay in the enum's order; the 23
// entries run from 0 for tpVisible to 22 for tpRy.
const char *const kTypePropertyNames[] = {
    "tpVisible",
    "tpOffsetLeft",
    "tpOffsetTop",
    "tpWidth",
    "tpHeight",
    "tpHint",
    "tpCursor",
    "tpRotateAngle",
    "tpPenColor",
    "tpPenStyle",
    "tpPenWidth",
    "tpBrushColor",
    "tpBrushStyle",
    "tpTextCaption",
    "tpTextFontName",
    "tpTextFontSize",
    "tpTextFontColor",
    "tpBrushGradientColor",
    "tpHightLight",
    "tpAnimatePressLeft",
    "tpAnimatePressRight",
    "tpRx",
    "tpRy",
};

// Captions of the node kinds; nullptr where the kind has none.
const char *const kNodeTypeNames[] = {
    "doc",   "group", "defs",  "switch",   "animation",  "arc",      "circle",   "ellipse",
    "image", "line",  "path",  "polygon",  "polyline",   "rect",     "text",     "textarea",
    nullptr, "use",   "video", "flowRoot", "flowRegion", "flowPara", "flowSpan",
};

// One row of a cursor table. Look-ups scan a table from the front and take the first row that
// matches.
struct CursorPair {
    int cursor;
    int engine;
};

// Class library cursor to engine cursor; every other cursor maps to the engine's 0.
const CursorPair kToEngine[] = {
    {crNoChange, svgengine::cursorNoChange},
    {-22, 9},
    {-21, 13},
    {-20, 15},
    {-19, 16},
    {-18, 14},
    {-13, 14},
    {-17, 3},
    {-11, 3},
    {-15, 12},
    {-14, 11},
    {-10, 1},
    {-9, 6},
    {-8, 8},
    {-7, 5},
    {-6, 7},
    {-4, 4},
    {-3, 2},
};

// Engine cursor (modulo 128) to class library cursor; every other one maps to 0.
const CursorPair kFromEngine[] = {
    {-2, 0},  {-10, 1},  {-3, 2},   {-11, 3},  {-4, 4},   {-7, 5},   {-9, 6},   {-6, 7},   {-8, 8},
    {-22, 9}, {-14, 11}, {-15, 12}, {-21, 13}, {-21, 17}, {-13, 14}, {-20, 15}, {-19, 16},
};

} // namespace

QString svgTypePropertyName(int aTypeProperty)
{
    // Negative or too large values give an empty string: 22 gives "tpRy", and 23 gives nothing.
    if (aTypeProperty < 0 || aTypeProperty >= int(std::size(kTypePropertyNames)))
        return {};
    return QString::fromLatin1(kTypePropertyNames[aTypeProperty]);
}

const QString &TzovSvgNode::noLink()
{
    // One shared empty string is returned by reference, so callers can hold or compare it without
    // making a temporary.
    static const QString none;
    return none;
}

// ---- TzovSvgListNodes ----

TzovSvgListNodes::TzovSvgListNodes()
    : TzovListTemplate<TzovSvgNode, TzovNoRelease<TzovSvgNode>>(false, &CompareNodeIds, false)
{
}

int TzovSvgListNodes::CompareNodeIds(TzovSvgNode *aNode1, TzovSvgNode *aNode2)
{
    static const QString none;
    // A null node sorts as an empty id, and the result is reduced to -1, 0 or 1.
    const QString &a = aNode1 ? aNode1->id : none;
    const QString &b = aNode2 ? aNode2->id : none;
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TzovSvgNode *TzovSvgListNodes::GetNodeOverNodeId(const QString &aNodeId) const
{
    // A throwaway node carrying only the id is handed to the list's Find; the result is nullptr
    // when no node matches.
    TzovSvgNode probe;
    probe.id = aNodeId;
    int index = 0;
    return Find(&probe, index) ? Get(index) : nullptr;
}

// ---- TzovSvgStructure ----

TzovSvgStructure::TzovSvgStructure(svgengine::SvgView *aHandleSvgWidget) : fHandleSvgWidget(aHandleSvgWidget) {}

TzovSvgStructure::~TzovSvgStructure()
{
    // The index is emptied before release frees the nodes it points into.
    fListNodes.Clear();
    release();
}

void TzovSvgStructure::release()
{
    fFirstNode = nullptr;
    // Given back, not kept for the next drawing.
    m_nodes = {};
    m_links = {};
}

void TzovSvgStructure::Reload()
{
    // The old nodes go now, as they did when the tree was read at once.
    fListNodes.Clear();
    release();
    // Nothing is read from the view here. The next loadFromView rebuilds the tree and clears this
    // flag.
    m_reloadPending = true;
}

void TzovSvgStructure::loadFromView()
{
    // Without a view, an empty tree is loaded, which leaves the structure empty.
    Load(fHandleSvgWidget ? fHandleSvgWidget->svgStructure() : svgengine::NodeTree());
}

void TzovSvgStructure::Load(const svgengine::NodeTree &aTree)
{
    m_reloadPending = false;
    // The index goes first: it must never point into a released tree.
    fListNodes.Clear();
    release();
    // An empty tree leaves fFirstNode null, so Enumerate visits nothing.
    if (aTree.empty())
        return;
    const int count = int(aTree.size());
    m_nodes.resize(aTree.size());
    const auto hasLinks = [](const svgengine::NodeInfo &info) {
        return !info.useLink.isEmpty() || !info.linkExtFile.isEmpty() || !info.nodeIdExtLink.isEmpty();
    };
    // This is reserved to the exact number of linked nodes, so push_back never reallocates.
    // node.links points at m_links.back(), and a reallocation would leave the earlier nodes
    // pointing at freed storage.
    m_links.reserve(size_t(std::count_if(aTree.begin(), aTree.end(), hasLinks)));
    // Engine indices outside 0..count-1, such as -1 for a missing parent, sibling or child, become
    // nullptr.
    auto link = [&](int index) -> TzovSvgNode * {
        return index >= 0 && index < count ? &m_nodes[size_t(index)] : nullptr;
    };
    for (int i = 0; i < count; ++i) {
        const svgengine::NodeInfo &info = aTree[size_t(i)];
        TzovSvgNode &node = m_nodes[size_t(i)];
        node.parent = link(info.parent);
        node.nextNode = link(info.nextSibling);
        node.nextChildNode = link(info.firstChild);
        node.id = info.id;
        // The engine's kind number is cast as is, so its numbering has to match TzovTypeSvgNode.
        node.type_ = TzovTypeSvgNode(info.kind);
        if (hasLinks(info)) {
            m_links.push_back({info.useLink, info.linkExtFile, info.nodeIdExtLink});
            node.links = &m_links.back();
        }
        node.isVisible = info.visible;
    }
    // Node 0 is taken as the document root, and the tree cannot be empty at this point.
    fFirstNode = &m_nodes.front();
    // Ordered by id here, with the ids compared directly: the list's own sort calls its
    // compare through a function object, which a window of a thousand nodes feels. Equal
    // ids keep document order, so a look-up finds the first of them, as the document does.
    std::vector<TzovSvgNode *> byId;
    byId.reserve(m_nodes.size());
    for (TzovSvgNode &node : m_nodes)
        byId.push_back(&node);
    std::stable_sort(byId.begin(), byId.end(), [](const TzovSvgNode *a, const TzovSvgNode *b) {
        return QString::compare(a->id, b->id, Qt::CaseSensitive) < 0;
    });
    // The capacity is set once for all count nodes, which are then added in id order.
    fListNodes.SetCapacity(count);
    for (TzovSvgNode *node : byId)
        fListNodes.Add(node);
}

void TzovSvgStructure::Enumerate(const TzovSvgNodeEnumerator &aFuncEnum) const
{
    // A null callback makes this a no-op.
    if (!aFuncEnum)
        return;
    // Iterative over the sibling chains, so a deep or long document cannot exhaust the stack.
    std::vector<TzovSvgNode *> pending;
    if (TzovSvgNode *first = FirstNode())
        pending.push_back(first);
    while (!pending.empty()) {
        TzovSvgNode *node = pending.back();
        pending.pop_back();
        aFuncEnum(node);
        // The sibling is pushed before the child, so the child is popped first. Nodes therefore
        // come in document pre-order: each element, then its descendants, then its next sibling.
        if (node->nextNode)
            pending.push_back(node->nextNode);
        if (node->nextChildNode)
            pending.push_back(node->nextChildNode);
    }
}

// ---- TzovSvg ----

QString TzovSvg::GetNameTypeSvgNode(int aTypeSvgNode)
{
    // Out-of-range kinds and the entry without a caption give an empty string; 13, for example,
    // gives "svg:rect".
    if (aTypeSvgNode < 0 || aTypeSvgNode >= int(std::size(kNodeTypeNames)) || !kNodeTypeNames[aTypeSvgNode])
        return {};
    return QStringLiteral("svg:") + QLatin1String(kNodeTypeNames[aTypeSvgNode]);
}

const std::vector<TzovSvgPropertyBase> &TzovSvg::ListSvgProps()
{
    // The table is built on the first call from the engine's property list and kept for the
    // program's life. Pointers returned by FindSvgPropertyBase therefore stay valid.
    static const std::vector<TzovSvgPropertyBase> table = [] {
        std::vector<TzovSvgPropertyBase> rows;
        for (const svgengine::PropertyEntry &e : svgengine::SvgEngine::listProperties())
            rows.push_back({quint32(e.typeKind), TzovSvgTypeProperty(e.kind), e.name});
        return rows;
    }();
    return table;
}

const TzovSvgPropertyBase *TzovSvg::FindSvgPropertyBase(const QString &aPropFullName)
{
    // This is a linear, case-sensitive exact match, and the first row with that name wins.
    for (const TzovSvgPropertyBase &row : ListSvgProps())
        if (row.name == aPropFullName)
            return &row;
    return nullptr;
}

const TzovSvgPropertyBase &TzovSvg::GetSvgPropertyBaseOverFullName(const QString &aPropFullName)
{
    // This is the throwing counterpart of FindSvgPropertyBase, for callers that need a row to
    // exist.
    if (const TzovSvgPropertyBase *row = FindSvgPropertyBase(aPropFullName))
        return *row;
    throw classlib::Exception(QStringLiteral("SVG свойство с именем \"%1\" не найдено").arg(aPropFullName));
}

void TzovSvg::BeginCallQt()
{
    // The engine's arithmetic expects quiet NaNs and infinities, never traps.
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
    // Trapping is switched off only on glibc x86 builds; elsewhere just the pending flags are
    // cleared.
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

void TzovSvg::TimeoutAnimation()
{
    svgengine::SvgEngine::instance().timeoutAnimation();
}

void TzovSvg::SetFuncObtainFullOpcName(std::function<QString(svgengine::SvgView *, const QString &)> f)
{
    // Each setter replaces the engine host's callback for that role with the function given.
    svgengine::SvgEngine::instance().host().obtainFullOpcName = std::move(f);
}

void TzovSvg::SetFuncGetAssignedSvgNodes(std::function<QString(svgengine::SvgView *, const QString &)> f)
{
    svgengine::SvgEngine::instance().host().getAssignedSvgNodes = std::move(f);
}

void TzovSvg::SetFuncReadFromTagInt(std::function<int(const QString &, quint16 &, double &, qint32 &)> f)
{
    svgengine::SvgEngine::instance().host().readFromTagInt = std::move(f);
}

void TzovSvg::SetFuncReadFromTagStr(std::function<QString(const QString &, quint16 &, double &, qint32 &)> f)
{
    svgengine::SvgEngine::instance().host().readFromTagStr = std::move(f);
}

void TzovSvg::SetFuncReadFromDeviceStr(std::function<QString(const QString &, quint16 &, double &, qint32 &)> f)
{
    svgengine::SvgEngine::instance().host().readFromDeviceStr = std::move(f);
}

void TzovSvg::SetFuncWriteToTagInt(std::function<qint32(const QString &, int)> f)
{
    svgengine::SvgEngine::instance().host().writeToTagInt = std::move(f);
}

void TzovSvg::SetFuncWriteToTagStr(std::function<qint32(const QString &, const QString &)> f)
{
    svgengine::SvgEngine::instance().host().writeToTagStr = std::move(f);
}

void TzovSvg::SetFuncWriteToTagIntWClientID(std::function<qint32(const QString &, const QString &, int, int)> f)
{
    svgengine::SvgEngine::instance().host().writeToTagIntWClientID = std::move(f);
}

void TzovSvg::SetUserLoginFunc(std::function<int()> f)
{
    svgengine::SvgEngine::instance().host().userLogin = std::move(f);
}

void TzovSvg::SetUserNameFunc(std::function<QString()> f)
{
    svgengine::SvgEngine::instance().host().userName = std::move(f);
}

bool TzovSvg::SynchronizationWithPatterns(const QString &aDestFile, QString *aError)
{
    BeginCallQt();
    // The result is held until EndCallQt has run, then returned.
    const bool ok = svgengine::SvgEngine::synchronizationWithPatterns(aDestFile, aError);
    EndCallQt();
    return ok;
}

int TzovSvg::CreateSelectPatterns(const QString &aPath, TzovSvgSelectPattersNotifyG aFuncSelectPatterns,
                                  QWidget *aParent, bool aDeleteOnClose)
{
    BeginCallQt();
    const int h = svgengine::SvgEngine::instance().createSelectPatterns(aPath, std::move(aFuncSelectPatterns), aParent,
                                                                        aDeleteOnClose);
    EndCallQt();
    return h;
}

void TzovSvg::ShowSelectPatterns(int aHandle)
{
    BeginCallQt();
    svgengine::SvgEngine::instance().showSelectPatterns(aHandle);
    EndCallQt();
}

void TzovSvg::ChangeSizeSelectPatterns(int aHandle)
{
    BeginCallQt();
    svgengine::SvgEngine::instance().changeSizeSelectPatterns(aHandle);
    EndCallQt();
}

void TzovSvg::CloseSelectPatterns(int aHandle)
{
    BeginCallQt();
    svgengine::SvgEngine::instance().closeSelectPatterns(aHandle);
    EndCallQt();
}

QString TzovSvg::GetSvgTextOverXmlSvgStructure(const svgengine::SvgXmlNode &aNode)
{
    BeginCallQt();
    QString text = svgengine::SvgEngine::getSvgTextOverXmlSvgStructure(aNode);
    EndCallQt();
    return text;
}

bool TzovSvg::IsQtColorTypeProperty(int aTypeProperty)
{
    return aTypeProperty == tpPenColor || aTypeProperty == tpBrushColor || aTypeProperty == tpTextFontColor ||
           aTypeProperty == tpBrushGradientColor;
}

TColor TzovSvg::QColorToColor(quint32 aQColor)
{
    // The engine's 0xAARRGGBB becomes the class library's 0x00BBGGRR, and alpha is dropped;
    // 0xFF112233 gives 0x332211.
    const quint32 r = (aQColor >> 16) & 0xFF;
    const quint32 g = (aQColor >> 8) & 0xFF;
    const quint32 b = aQColor & 0xFF;
    return TColor(r | (g << 8) | (b << 16));
}

quint32 TzovSvg::ColorToQColor(TColor aColor)
{
    quint32 rgb = quint32(aColor);
    // Negative TColors are system colours, so their current RGB is fetched first. The result
    // always has full alpha, and 0x332211 gives 0xFF112233.
    if (aColor < 0) {
        // A system colour: its current value.
        const QColor c = classlib::colorToQColor(aColor);
        rgb = quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
    }
    const quint32 r = rgb & 0xFF;
    const quint32 g = (rgb >> 8) & 0xFF;
    const quint32 b = (rgb >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

int TzovSvg::CursorToQtCursor(int aCursor)
{
    // The first match in kToEngine wins, and unlisted cursors give 0.
    for (const CursorPair &p : kToEngine)
        if (p.cursor == aCursor)
            return p.engine;
    return 0;
}

int TzovSvg::QtCursorToCursor(int aQtCursor)
{
    // Only the remainder by 128 is looked up, so 130 looks up 2. In C++ the remainder keeps the
    // sign of a negative input.
    const int engine = aQtCursor % 128;
    for (const CursorPair &p : kFromEngine)
        if (p.engine == engine)
            return p.cursor;
    return 0;
}

QString svgCursorToString(int aCursor)
{
    // crNoChange is spelt out here. Other cursors use the registered TCursor identifiers and fall
    // back to their decimal number.
    if (aCursor == crNoChange)
        return QStringLiteral("crNoChange");
    // Registration comes before the look-up, so the TCursor identifiers exist on first use.
    classlib::registerControlIdents();
    QString ident;
    if (const classlib::IntegerIdents *idents = classlib::integerIdentsFor(QStringLiteral("TCursor")))
        if (idents->toIdent && idents->toIdent(aCursor, ident))
            return ident;
    return QString::number(aCursor);
}

bool svgCursorFromString(const QString &aText, int &aCursor)
{
    // Surrounding whitespace is trimmed, and crNoChange matches in any case. The identifier names
    // are tried next, then a plain integer.
    const QString text = aText.trimmed();
    if (text.compare(QLatin1String("crNoChange"), Qt::CaseInsensitive) == 0) {
        aCursor = crNoChange;
        return true;
    }
    classlib::registerControlIdents();
    if (const classlib::IntegerIdents *idents = classlib::integerIdentsFor(QStringLiteral("TCursor")))
        if (idents->fromIdent && idents->fromIdent(text, aCursor))
            return true;
    qint32 value = 0;
    // Text that is neither an identifier nor an integer accepted by parseDelphiInt returns false.
    if (!classlib::parseDelphiInt(text, value))
        return false;
    aCursor = value;
    return true;
}
