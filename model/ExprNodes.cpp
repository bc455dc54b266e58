/*
 * Builds, stores and evaluates formula trees. A root's GetState or GetResult stores the caller's
 * mark in a file-level global and then walks the tree. Along the way, leaves may refresh their
 * state from the host and test it against that mark, groups fold their defined children with the
 * connective each child carries, and compare, function and if nodes compute from their operands.
 * Children sit in a malloc'd pointer array grown by appendChild. compact() copies the subtree into
 * one block held by the root's RootData, after which the laid-out bits and the destroying delete
 * stop nodes from freeing memory they do not own.
 */
#include "ExprNodes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace model {

namespace {
// Evaluations run on the GUI thread one at a time; a root stores the caller's mark here and
// the marked leaves below it test against it.
quint16 g_discreteMark = StateBad;
// Only its state field is written, by stAnalog::GetResult, and analog leaves test against that
// field.
ExprResult g_analogMark{StateBad, 0};

// With FlagQualityOnly, bad quality always makes a leaf undefined and repair never does. Otherwise
// a marked leaf is undefined when it shares any bit with the mark, and an unmarked one only on
// StateBad. For example, state 0x0002 with mark 0x8002 on a marked leaf is undefined without the
// flag and defined with it.
bool isLeafUndefined(quint16 state, bool marked, quint16 mark, quint32 flags)
{
    if (flags & FlagQualityOnly) {
        if (state & StateBad)
            return true;
        if (state & StateRepair)
            return false;
    }
    return marked ? (state & mark) != 0 : (state & StateBad) != 0;
}

} // namespace

quint16 discreteMark()
{
    return g_discreteMark;
}

ExprResult analogMark()
{
    return g_analogMark;
}

quint16 wordOfDouble(double value)
{
    if (std::isnan(value))
        return 0;
    qint64 whole;
    // Converting a double outside the qint64 range to an integer is undefined behaviour, so such
    // values saturate first: 1e30 becomes the qint64 maximum, whose low 16 bits give 65535.
    if (value >= 9223372036854775807.0)
        whole = std::numeric_limits<qint64>::max();
    else if (value <= -9223372036854775808.0)
        whole = std::numeric_limits<qint64>::min();
    else
        whole = qint64(value); // truncates toward zero
    // The cast keeps two's complement bits, so -1.5 truncates to -1 and gives 65535.
    return quint16(quint64(whole) & 0xFFFF);
}

qint32 discreteSignalId(quint32 number)
{
    // Ids of consecutive numbers are 50 apart (1 gives 100001, 2 gives 100051). The 64-bit product
    // cannot overflow before the cast, and numbers up to MaxOperandNumber give ids that fit
    // qint32.
    return qint32((qint64(number) - 1) * 50 + 100001);
}

qint32 analogSignalId(quint32 number)
{
    return qint32((qint64(number) - 1) * 50 + 1);
}

quint32 signalNumberOfDiscreteId(qint32 id)
{
    // Integer division maps all 50 ids of one block to the same number: 100051 through 100100 all
    // give 2.
    return quint32((id - 100000) / 50 + 1);
}

quint32 signalNumberOfAnalogId(qint32 id)
{
    // Id 1 gives 1 and id 51 gives 2; ids 0 to 49 all give 1.
    return quint32(id / 50 + 1);
}

// --- stVar ---

// Evaluations of many formulas are bound by the bytes of nodes read from memory: a leaf fits
// a 64-byte heap block.
static_assert(sizeof(stDiscret) <= 56 && sizeof(stAnalog) <= 72, "expression nodes grew");

// Held only by a node that was given a configuration or was compacted; any other node keeps m_root
// null.
struct stVar::RootData {
    std::unique_ptr<TExprConfig> config;
    void *block = nullptr; // where compact() laid the tree out
    // ~stVar runs ClearChildren first, which destroys the laid-out nodes and frees and nulls the
    // block, so in that path this deletes a null pointer.
    ~RootData() { ::operator delete(block); }
};

// The bit-fields have no default member initializers, so every constructor must set them.
stVar::stVar() : m_join(JoinNone), m_pendingJoin(JoinNone), m_laidOut(0), m_childrenLaidOut(0) {}

// Children, child count and root data are left at their defaults, and layOut fills them in. The
// copied height and non-constant count then agree with the original once the count is restored, so
// IsConstant and height() read the same.
stVar::stVar(const stVar &from, CloneTag)
    : host(from.host), id(from.id), m_nonConstantChildren(from.m_nonConstantChildren), m_treeHeight(from.m_treeHeight),
      negated(from.negated), marked(from.marked), constantValue(from.constantValue), m_join(from.m_join),
      m_pendingJoin(from.m_pendingJoin), m_laidOut(0), m_childrenLaidOut(0)
{
}

stVar::~stVar()
{
    ClearChildren();
}

// The flag is read before the destructor ends the object's lifetime. A laid-out node lives inside
// its root's block, so only its destructor runs, and the block is freed once by the root. Every
// delete of a stVar pointer comes here, since no subclass declares its own.
void stVar::operator delete(stVar *node, std::destroying_delete_t)
{
    const bool laidOut = node->m_laidOut;
    node->~stVar();
    if (!laidOut)
        ::operator delete(static_cast<void *>(node));
}

TExprConfig *stVar::GetConfig() const
{
    return m_root ? m_root->config.get() : nullptr;
}

void stVar::setConfiguration(std::unique_ptr<TExprConfig> config)
{
    if (!m_root)
        m_root = std::make_unique<RootData>();
    m_root->config = std::move(config);
}

namespace {
// The alignment to which every laid-out piece is rounded: the smaller of 8 and what operator new
// guarantees.
constexpr std::size_t laidOutAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;
constexpr std::size_t roundedUp(std::size_t n)
{
    // With an alignment of 8, 13 bytes round up to 16 and 16 stays 16.
    return (n + laidOutAlign - 1) & ~(laidOutAlign - 1);
}
} // namespace

std::size_t stVar::laidOutSize() const
{
    // This adds up exactly what layOut advances past, so the block compact() allocates is filled
    // to its end.
    return roundedUp(ownSize()) + childrenLaidOutSize();
}

std::size_t stVar::childrenLaidOutSize() const
{
    // Three children with 8-byte pointers take 24 bytes of array before their subtrees.
    std::size_t n = roundedUp(m_childCount * sizeof(stVar *));
    for (quint32 i = 0; i < m_childCount; ++i)
        n += m_children[i]->laidOutSize();
    return n;
}

stVar **stVar::layOutChildren(char *&at) const
{
    // The array comes first and then each child's subtree in order, so a node, its array and its
    // first child's subtree lie in the order a walk reads them.
    auto **children = reinterpret_cast<stVar **>(at);
    at += roundedUp(m_childCount * sizeof(stVar *));
    for (quint32 i = 0; i < m_childCount; ++i)
        children[i] = m_children[i]->layOut(at);
    return children;
}

stVar *stVar::layOut(char *&at) const
{
    // at is aligned here because the block comes from operator new and every advance is rounded to
    // laidOutAlign.
    stVar *copy = cloneInto(at);
    copy->m_laidOut = 1;
    at += roundedUp(ownSize());
    // A childless copy keeps a null array and a count of 0 from its member defaults.
    if (m_childCount) {
        copy->m_children = layOutChildren(at);
        copy->m_childCount = m_childCount;
        copy->m_childrenLaidOut = 1;
    }
    return copy;
}

void stVar::deleteChildren()
{
    // Each delete goes through the destroying delete, so laid-out children are destroyed without
    // their memory being freed.
    for (quint32 i = 0; i < m_childCount; ++i)
        delete m_children[i];
    // Only an array that came from malloc or realloc is freed; a laid-out array belongs to the
    // root's block.
    if (!m_childrenLaidOut)
        std::free(m_children);
    m_children = nullptr;
    m_childrenLaidOut = 0;
}

void stVar::compact()
{
    // There is nothing to lay out, so a childless root allocates no block.
    if (m_childCount == 0)
        return;
    // alignof(max_align_t) is what operator new gives: every node starts aligned.
    char *block = static_cast<char *>(::operator new(childrenLaidOutSize()));
    char *at = block;
    stVar **children = layOutChildren(at);
    // The old nodes go, then the block they may have been laid out in before.
    const quint32 count = m_childCount;
    deleteChildren();
    m_children = children;
    m_childCount = count;
    m_childrenLaidOut = 1;
    if (!m_root)
        m_root = std::make_unique<RootData>();
    ::operator delete(m_root->block);
    m_root->block = block;
}

quint16 stVar::GetState(quint16, quint32, bool)
{
    // Compound nodes inherit this and the next method, so through them GetState gives 0 and
    // GetResult gives {0, 0} whatever the children hold.
    return 0;
}

ExprResult stVar::GetResult(quint16, quint32, bool)
{
    return {};
}

// Constant children are skipped. Without FlagAnyUndefined, three non-constant children with one
// undefined give false; with the flag they give true. A group of only constants asks none and is
// defined.
bool stVar::IsUndefined(bool refresh, quint32 flags)
{
    // Every child is asked, so that a refresh reaches every leaf below.
    int asked = 0;
    int undefined = 0;
    for (stVar *const *c = childrenBegin(); c != childrenEnd(); ++c) {
        if ((*c)->IsConstant())
            continue;
        ++asked;
        if ((*c)->IsUndefined(refresh, flags))
            ++undefined;
    }
    if (flags & FlagAnyUndefined)
        return undefined > 0;
    return asked > 0 && undefined == asked;
}

bool stVar::undefinedWithValue(quint16 &value, bool refresh)
{
    // Two walks: the undefined test, then Value() without a refresh, which reads the states that
    // test just fetched.
    const bool undefined = IsUndefined(refresh, 0);
    value = Value();
    return undefined;
}

bool stVar::undefinedWithAnalog(ExprResult &result, bool refresh)
{
    const bool undefined = IsUndefined(refresh, 0);
    result = AnalogValue();
    return undefined;
}

bool stVar::undefinedWithChildValues(double *values, size_t count, bool refresh)
{
    int asked = 0;
    int undefined = 0;
    // Every child is evaluated, including those past count, so a refresh reaches all leaves. An
    // undefined child's value is still written.
    for (size_t i = 0; i < m_childCount; ++i) {
        stVar *c = m_children[i];
        ExprResult r;
        const bool u = c->undefinedWithAnalog(r, refresh);
        if (i < count)
            values[i] = r.value;
        if (c->IsConstant())
            continue;
        ++asked;
        if (u)
            ++undefined;
    }
    return asked > 0 && undefined == asked;
}

void stVar::ClearChildren()
{
    deleteChildren();
    m_childCount = 0;
    // A root's laid-out tree is gone with its children.
    if (m_root && m_root->block) {
        ::operator delete(m_root->block);
        m_root->block = nullptr;
    }
    // Besides the children, the pending connective, the negation and the counts behind height()
    // and IsConstant are reset.
    m_pendingJoin = JoinNone;
    negated = false;
    m_treeHeight = 0;
    m_nonConstantChildren = 0;
}

void stVar::appendChild(std::unique_ptr<stVar> child)
{
    // The array starts with room for three (the smallest heap block) and doubles when the
    // count reaches a power of two from four on.
    if (m_childrenLaidOut) {
        // A laid-out array has no room to grow: the children move to the heap.
        const size_t capacity = std::max<size_t>(3, size_t(m_childCount) * 2 + 1);
        auto **moved = static_cast<stVar **>(std::malloc(capacity * sizeof(stVar *)));
        if (!moved)
            throw std::bad_alloc();
        if (m_childCount)
            std::memcpy(moved, m_children, m_childCount * sizeof(stVar *));
        m_children = moved;
        m_childrenLaidOut = 0;
    } else if (m_childCount == 0 || (m_childCount >= 3 && ((m_childCount + 1) & m_childCount) == 0)) {
        const size_t capacity = m_childCount == 0 ? 3 : size_t(m_childCount) * 2 + 1;
        auto **grown = static_cast<stVar **>(std::realloc(m_children, capacity * sizeof(stVar *)));
        if (!grown)
            throw std::bad_alloc();
        m_children = grown;
    }
    // Growth has already succeeded here, so a bad_alloc above leaves this node unchanged and the
    // child freed by its unique_ptr.
    m_treeHeight = std::max(m_treeHeight, child->height() + 1);
    if (!child->IsConstant())
        ++m_nonConstantChildren;
    // The first child has nothing before it; a connective given before it waits for the second.
    if (m_childCount > 0) {
        // Without a connective given since the last child, this child gets JoinNone. The folds
        // then treat it as "or" (analog: subtract), and the dump prints "?".
        child->m_join = m_pendingJoin;
        m_pendingJoin = JoinNone;
    } else {
        child->m_join = JoinNone;
    }
    m_children[m_childCount++] = child.release();
}

std::unique_ptr<stVar> stVar::takeLastChild()
{
    if (m_childCount == 0)
        return nullptr;
    // The height is not lowered here; it keeps the largest child height ever appended.
    std::unique_ptr<stVar> last(m_children[--m_childCount]);
    if (!last->IsConstant())
        --m_nonConstantChildren;
    // The connective before it joins whatever takes its place (a comparison built on it).
    if (last->m_join != JoinNone)
        m_pendingJoin = last->m_join;
    last->m_join = JoinNone;
    return last;
}

// Any child typed ResultNone, such as a constant, makes the whole group ResultNone. A discrete
// leaf next to an analog leaf gives ResultMixed.
int stVar::groupResultType() const
{
    if (childCount() == 0)
        return ResultNone;
    int type = child(0)->ResultType();
    for (stVar *const *c = childrenBegin(); c != childrenEnd(); ++c) {
        const int t = (*c)->ResultType();
        if (t == ResultNone)
            return ResultNone;
        if (t != type)
            type = ResultMixed;
    }
    return type;
}

void stVar::setOperand(bool negated_, bool marked_, ExprHost *host_, qint32 id_)
{
    negated = negated_;
    marked = marked_;
    host = host_;
    id = id_;
}

// --- stDiscret ---

stDiscret::stDiscret(bool negated_, quint32 number, bool marked_, ExprHost *host_)
{
    // Number 0 makes a group (id 0). A marked number becomes a derived signal id, and an unmarked
    // one is used as the id itself.
    setOperand(negated_, marked_, host_, number == 0 ? 0 : marked_ ? discreteSignalId(number) : qint32(number));
}

int stDiscret::ResultType() const
{
    return id != 0 ? ResultDiscrete : groupResultType();
}

bool stDiscret::IsUndefined(bool refresh, quint32 flags)
{
    if (id == 0)
        return stVar::IsUndefined(refresh, flags);
    if (refresh)
        state = host ? host->DiscreteSignalState(id) : 0;
    return isLeafUndefined(state, marked, g_discreteMark, flags);
}

quint16 stDiscret::Value()
{
    quint16 value;
    // No refresh: the value comes from the state stored by the last refresh.
    undefinedWithValue(value, false);
    return value;
}

bool stDiscret::undefinedWithValue(quint16 &value, bool refresh)
{
    if (id != 0) {
        if (refresh)
            state = host ? host->DiscreteSignalState(id) : 0;
        // An unmarked leaf keeps its 14 value bits, so that "d3 > d2" compares the states
        // and an analog formula reads the number; a marked one is a single bit.
        const quint16 v = state & (marked ? 1 : 0x3FFF);
        value = negated ? (v == 0 ? 1 : 0) : v;
        // Undefinedness ignores negation and flags, and the marked test reads the global mark.
        return isLeafUndefined(state, marked, g_discreteMark, 0);
    }
    // The defined children are folded, each with the connective before it; the group is
    // undefined when every child but the constants is.
    bool logical = false;
    bool started = false;
    int asked = 0;
    int undefined = 0;
    for (size_t i = 0; i < childCount(); ++i) {
        stVar *c = child(i);
        quint16 v;
        const bool u = c->undefinedWithValue(v, refresh);
        if (!c->IsConstant()) {
            ++asked;
            if (u)
                ++undefined;
        }
        if (u)
            continue;
        if (!started) {
            logical = v != 0;
            started = true;
        } else {
            // Undefined children are skipped but each keeps its own connective, and the fold runs
            // left to right without precedence. With d2 undefined, "d1 and d2 or d3" becomes d1 or
            // d3.
            logical = joinedByAnd(i) ? (logical && v != 0) : (logical || v != 0);
        }
    }
    // Exclusive or applies the group's negation. A group with no defined child folds to false,
    // which gives 1 when negated.
    value = (logical != negated) ? 1 : 0;
    return asked > 0 && undefined == asked;
}

bool stDiscret::undefinedWithAnalog(ExprResult &result, bool refresh)
{
    quint16 value;
    const bool undefined = undefinedWithValue(value, refresh);
    result = {0, double(value)};
    return undefined;
}

ExprResult stDiscret::AnalogValue()
{
    return {0, double(Value())};
}

quint16 stDiscret::GetState(quint16 mark, quint32 flags, bool refresh)
{
    // Set before the walk so that the marked leaves below test against this call's mark.
    g_discreteMark = mark;
    if (flags != 0)
        return IsUndefined(refresh, flags) ? mark : Value();
    // Without flags the refresh, the answer and the value come from one walk.
    quint16 value;
    return undefinedWithValue(value, refresh) ? mark : value;
}

ExprResult stDiscret::GetResult(quint16 mark, quint32 flags, bool refresh)
{
    const quint16 s = GetState(mark, flags, refresh);
    // Only a word carrying StateBad becomes a state. Mark 0x8000 on an undefined tree gives
    // {0x8000, 0}, and a defined value of 1 gives {0, 1}.
    if (s & StateBad)
        return {s, 0};
    return {0, double(s)};
}

// --- stAnalog ---

stAnalog::stAnalog(bool negated_, quint32 number, bool marked_, ExprHost *host_)
{
    setOperand(negated_, marked_, host_, number == 0 ? 0 : marked_ ? analogSignalId(number) : qint32(number));
}

stAnalog::stAnalog(double value)
{
    // constantValue makes IsConstant true, so groups skip this node in their undefined counts.
    constant = true;
    constantValue = true;
    stored = {0, value};
}

int stAnalog::Kind() const
{
    // Tested first, because a constant also has id 0, like a group.
    if (constant)
        return KindConstant;
    return id != 0 ? KindAnalogLeaf : KindAnalogGroup;
}

int stAnalog::ResultType() const
{
    // A constant's ResultNone makes any group that contains it ResultNone through groupResultType.
    if (constant)
        return ResultNone;
    return id != 0 ? ResultAnalog : groupResultType();
}

bool stAnalog::IsUndefined(bool refresh, quint32 flags)
{
    if (constant)
        return false;
    if (id == 0)
        return stVar::IsUndefined(refresh, flags);
    // Without a host, the stored result stays as it was.
    if (refresh && host)
        host->AnalogSignalState(id, stored);
    return isLeafUndefined(stored.state, marked, g_analogMark.state, flags);
}

ExprResult stAnalog::AnalogValue()
{
    // A leaf returns its last stored result without asking the host.
    if (constant || id != 0)
        return stored;
    ExprResult result;
    undefinedWithAnalog(result, false);
    return result;
}

bool stAnalog::undefinedWithAnalog(ExprResult &result, bool refresh)
{
    if (constant) {
        result = stored;
        return false;
    }
    if (id != 0) {
        if (refresh && host)
            host->AnalogSignalState(id, stored);
        result = stored;
        return isLeafUndefined(stored.state, marked, g_analogMark.state, 0);
    }
    // The first defined child and the ones after it added or subtracted; the group is
    // undefined when every child but the constants is.
    result = {};
    bool started = false;
    int asked = 0;
    int undefined = 0;
    for (size_t i = 0; i < childCount(); ++i) {
        stVar *c = child(i);
        ExprResult r;
        const bool u = c->undefinedWithAnalog(r, refresh);
        if (!c->IsConstant()) {
            ++asked;
            if (u)
                ++undefined;
        }
        if (u)
            continue;
        if (!started) {
            result = r;
            started = true;
        } else {
            // The first defined child supplies the whole result, state included; later ones are
            // added on "and" and subtracted otherwise. With values 5, 3 and 1, (a a1 + a2 - a3)
            // gives 7, or 4 when a2 is undefined.
            result.value = joinedByAnd(i) ? result.value + r.value : result.value - r.value;
        }
    }
    return asked > 0 && undefined == asked;
}

quint16 stAnalog::Value()
{
    // The word truncates, so 2.9 gives 2.
    return wordOfDouble(AnalogValue().value);
}

bool stAnalog::undefinedWithValue(quint16 &value, bool refresh)
{
    ExprResult result;
    const bool undefined = undefinedWithAnalog(result, refresh);
    value = wordOfDouble(result.value);
    return undefined;
}

ExprResult stAnalog::GetResult(quint16 mark, quint32 flags, bool refresh)
{
    // Only the state of the global analog mark is set, and marked analog leaves test against it.
    g_analogMark.state = mark;
    if (flags != 0)
        return IsUndefined(refresh, flags) ? ExprResult{mark, 0} : AnalogValue();
    ExprResult result;
    return undefinedWithAnalog(result, refresh) ? ExprResult{mark, 0} : result;
}

quint16 stAnalog::GetState(quint16 mark, quint32 flags, bool refresh)
{
    const ExprResult r = GetResult(mark, flags, refresh);
    // A defined result can also match here. An unmarked leaf in repair (state 2) is defined, but
    // under mark 0x8002 its state shares bit 2, so the mark is returned.
    if (r.state & mark)
        return mark;
    return r.value != 0 ? 1 : 0; // NaN counts as not 0
}

// --- compound classes ---

quint16 stCompound::GetStateStored(quint16 mark, quint32 flags)
{
    // No refresh: the answer comes from the states the last refresh stored.
    return IsUndefined(false, flags) ? mark : Value();
}

ExprResult stCompound::GetResultStored(quint16 mark, quint32 flags)
{
    if (IsUndefined(false, flags))
        return {mark, 0};
    return AnalogValue();
}

bool stCompound::undefinedWithValue(quint16 &value, bool refresh)
{
    ExprResult result;
    const bool undefined = undefinedWithAnalog(result, refresh);
    // One walk, then the word of the analog result, so 3.7 gives 3.
    value = wordOfDouble(result.value);
    return undefined;
}

stVar *stIfThenElse::takenBranch()
{
    // The condition is read without a refresh, from its stored states.
    if (childCount() < 2)
        return nullptr;
    return branchFor(child(0)->Value());
}

stVar *stIfThenElse::branchFor(quint16 condition) const
{
    if (childCount() < 2)
        return nullptr;
    // Any non-zero word takes the then branch, and 0 takes the else branch or none.
    if (condition != 0)
        return child(1);
    return childCount() > 2 ? child(2) : nullptr;
}

bool stIfThenElse::IsUndefined(bool refresh, quint32 flags)
{
    if (childCount() == 0)
        return false;
    // An undefined condition makes the whole node undefined, and no branch is asked.
    if (child(0)->IsUndefined(refresh, flags))
        return true;
    // Only the branch taken is asked, so only its leaves are refreshed.
    stVar *branch = takenBranch();
    // No branch (a false condition without else) counts as defined.
    return branch ? branch->IsUndefined(refresh, flags) : false;
}

quint16 stIfThenElse::Value()
{
    quint16 value;
    undefinedWithValue(value, false);
    return value;
}

ExprResult stIfThenElse::AnalogValue()
{
    ExprResult result;
    undefinedWithAnalog(result, false);
    return result;
}

// An undefined condition gives 0, as no branch does.
bool stIfThenElse::undefinedWithValue(quint16 &value, bool refresh)
{
    // Set first so that every early return leaves 0.
    value = 0;
    quint16 condition = 0;
    if (childCount() == 0)
        return false;
    if (child(0)->undefinedWithValue(condition, refresh))
        return true;
    stVar *branch = branchFor(condition);
    return branch ? branch->undefinedWithValue(value, refresh) : false;
}

bool stIfThenElse::undefinedWithAnalog(ExprResult &result, bool refresh)
{
    result = {};
    quint16 condition = 0;
    if (childCount() == 0)
        return false;
    // The condition is read as a word, so an analog condition of 0.4 truncates to 0 and so does
    // 65536.0; both take the else branch.
    if (child(0)->undefinedWithValue(condition, refresh))
        return true;
    stVar *branch = branchFor(condition);
    return branch ? branch->undefinedWithAnalog(result, refresh) : false;
}

int stIfThenElse::ResultType() const
{
    if (childCount() < 2)
        return ResultNone;
    const int t1 = child(1)->ResultType();
    // Without an else, the then branch's type is the result. Two differing known types give
    // ResultMixed, and one ResultNone gives ResultNone.
    const int t2 = childCount() > 2 ? child(2)->ResultType() : t1;
    if (t1 == t2)
        return t1;
    return (t1 != ResultNone && t2 != ResultNone) ? ResultMixed : ResultNone;
}

stCompare::stCompare(std::unique_ptr<stVar> left, const QString &op)
{
    static const struct {
        const char *text;
        quint16 code;
    } codes[] = {
        {">", Greater}, {">=", GreaterEqual}, {"<", Less},     {"<=", LessEqual},
        {"=", Equal},   {"!=", NotEqual},     {"*", Multiply}, {"/", Divide},
    };
    // Text matching none of the operators leaves code 0, which apply turns into 0.
    for (const auto &c : codes) {
        if (op == QLatin1String(c.text))
            code = c.code;
    }
    // The left operand comes first; the right one arrives later through appendChild.
    if (left)
        appendChild(std::move(left));
}

ExprResult stCompare::AnalogValue()
{
    // Exactly two operands are needed, and the operands' states are dropped.
    if (childCount() != 2)
        return {};
    return {0, apply(child(0)->AnalogValue().value, child(1)->AnalogValue().value)};
}

bool stCompare::undefinedWithAnalog(ExprResult &result, bool refresh)
{
    double operands[2] = {0, 0};
    // All children are evaluated so that a refresh reaches every leaf. "d1 > 3" with d1 undefined
    // is undefined because the constant is not counted.
    const bool undefined = undefinedWithChildValues(operands, 2, refresh);
    result = childCount() == 2 ? ExprResult{0, apply(operands[0], operands[1])} : ExprResult{};
    return undefined;
}

double stCompare::apply(double a, double b) const
{
    double v = 0;
    switch (code) {
    case Greater:
        // Each comparison gives 1.0 or 0.0. A NaN operand makes every comparison false except
        // "!=".
        v = a > b;
        break;
    case GreaterEqual:
        v = a >= b;
        break;
    case Less:
        v = a < b;
        break;
    case LessEqual:
        v = a <= b;
        break;
    case Equal:
        v = a == b;
        break;
    case NotEqual:
        v = a != b;
        break;
    case Multiply:
        v = a * b;
        break;
    // A zero divisor has no value: NaN, which reads as 0 wherever a word is taken.
    case Divide:
        v = b != 0 ? a / b : std::numeric_limits<double>::quiet_NaN();
        break;
    default:
        break;
    }
    return v;
}

quint16 stCompare::Value()
{
    return wordOfDouble(AnalogValue().value);
}

stMath::stMath(const QString &name)
{
    // Any other name gives code 0, for which the value is {0, 0}.
    code = name == QLatin1String("sqrt") ? 1 : 0;
}

ExprResult stMath::AnalogValue()
{
    if (childCount() == 0 || code != 1)
        return {};
    // The root of a negative value is NaN: no trap, and 0 as a word.
    return {0, std::sqrt(child(0)->AnalogValue().value)};
}

bool stMath::undefinedWithAnalog(ExprResult &result, bool refresh)
{
    double operand = 0;
    const bool undefined = undefinedWithChildValues(&operand, 1, refresh);
    // The operand comes from the same walk that tests undefinedness, so the leaves are refreshed
    // once.
    result = (childCount() == 0 || code != 1) ? ExprResult{} : ExprResult{0, std::sqrt(operand)};
    return undefined;
}

quint16 stMath::Value()
{
    // sqrt of 10 is about 3.162, which gives the word 3.
    return wordOfDouble(AnalogValue().value);
}

} // namespace model
