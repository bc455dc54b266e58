#pragma once

// The tree of a parsed formula and its evaluation. Leaves hold no value of their own: on a
// refresh they ask their host for the state word and value of their signal, so one tree is
// evaluated again and again without being rebuilt.

#include <QString>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace model {

// State word bits of a result.
constexpr quint16 StateBad = 0x8000;    // bad quality, or a signal the host does not show
constexpr quint16 StateRepair = 0x0002; // signal taken out for repair

// Flags of GetState, GetResult and IsUndefined.
constexpr quint32 FlagAnyUndefined = 1; // a group is undefined as soon as one child is
constexpr quint32 FlagQualityOnly = 2;  // bad quality decides, repair never makes undefined

// Node kinds.
enum : int {
    KindIfThenElse = 1,
    KindConstant = 4,
    KindCompare = 5,
    KindFunction = 6,
    KindDiscreteGroup = 4098,
    KindDiscreteLeaf = 4099,
    KindAnalogGroup = 8194,
    KindAnalogLeaf = 8195,
};

// Result types.
enum : int { ResultNone = 0, ResultMixed = 2048, ResultDiscrete = 4096, ResultAnalog = 8192 };

struct ExprResult {
    quint16 state = 0;
    double value = 0;
};

// Answers for the signals of the leaves (the expression display in the program, a table in tests).
class ExprHost {
public:
    virtual ~ExprHost() = default;
    // Bit 0x8000 bad quality, bit 2 in repair, the value as an integer in the low bits;
    // 0 for a signal the host does not show.
    virtual quint16 DiscreteSignalState(qint32 id) = 0;
    // Fills state (0x8000 bad or not shown, 2 in repair, else 0) and value.
    virtual void AnalogSignalState(qint32 id, ExprResult &result) = 0;
};

struct TExprConfig {
    bool AnyUndef = false;
};

// A double as the 16-bit word of a formula: truncated toward zero, saturated through a 64-bit
// integer (NaN gives 0) and then taken modulo 2^16, so 70000.0 gives 4464.
quint16 wordOfDouble(double value);

// Leaf ids from signal numbers, and back (what the display uses to find a leaf's signal).
qint32 discreteSignalId(quint32 number);
qint32 analogSignalId(quint32 number);
quint32 signalNumberOfDiscreteId(qint32 id);
quint32 signalNumberOfAnalogId(qint32 id);
// The largest operand number whose leaf id fits a 32-bit integer.
constexpr quint32 MaxOperandNumber = (0x7FFFFFFF - 99951) / 50;

// A node is small on purpose: a station's formulas are evaluated in turn, most of them not in
// the cache, and the time goes into reading the nodes from memory. The fields one evaluation
// reads come first; a child carries the connective that joins it to the one before, so a
// group needs no second allocation for its connectives.
class stVar {
public:
    stVar();
    stVar(const stVar &) = delete;
    stVar &operator=(const stVar &) = delete;
    virtual ~stVar();
    // A node laid out by compact() is only destroyed: its root frees the memory.
    static void operator delete(stVar *node, std::destroying_delete_t);

    virtual quint16 GetState(quint16 mark, quint32 flags, bool refresh);
    virtual ExprResult GetResult(quint16 mark, quint32 flags, bool refresh);
    virtual int Kind() const = 0;
    virtual int ResultType() const = 0;
    virtual bool IsUndefined(bool refresh, quint32 flags);
    virtual quint16 Value() = 0;
    virtual ExprResult AnalogValue() = 0;
    // IsUndefined(refresh, 0) and then Value() (or AnalogValue()) in one walk of the subtree:
    // a group folds its children through these, where asking each child IsUndefined and
    // then its value walked a group's subtree again for every group above it.
    virtual bool undefinedWithValue(quint16 &value, bool refresh);
    virtual bool undefinedWithAnalog(ExprResult &result, bool refresh);

    void ClearChildren();
    TExprConfig *GetConfig() const;
    void setConfiguration(std::unique_ptr<TExprConfig> config);
    // Lays the tree below this root out again in one block, each node followed by its
    // children array and then its children, in the order an evaluation reads them: the
    // parser leaves the nodes spread over the heap between its own blocks, and formulas
    // evaluated in turn are read from memory. Nodes keep their values but not their
    // addresses: nothing may hold a pointer to a node across the call.
    void compact();
    bool IsConstant() const { return constantValue || (m_childCount != 0 && m_nonConstantChildren == 0); }

    // Children change only through these, which keep the count behind IsConstant.
    void appendChild(std::unique_ptr<stVar> child);
    // The connective that joins the next child to the last one: true "and" (analog: add).
    void appendConnective(bool andOrAdd) { m_pendingJoin = andOrAdd ? JoinAnd : JoinOr; }
    std::unique_ptr<stVar> takeLastChild();
    stVar *child(size_t i) const { return m_children[i]; }
    size_t childCount() const { return m_childCount; }
    // Whether a connective joins child i (i > 0) to the one before, and whether it is "and".
    bool hasConnectiveBefore(size_t i) const { return i > 0 && i < m_childCount && m_children[i]->m_join != JoinNone; }
    bool joinedByAnd(size_t i) const { return i > 0 && i < m_childCount && m_children[i]->m_join == JoinAnd; }
    // Levels below this node (0 for a node without children); bounds evaluation recursion.
    int height() const { return m_treeHeight; }

private:
    stVar **m_children = nullptr; // owned; capacity the next power of two of the count

public:
    ExprHost *host = nullptr;

private:
    // A root's configuration and the block compact() laid its tree out in; null below it.
    struct RootData;
    std::unique_ptr<RootData> m_root;

public:
    qint32 id = 0;

private:
    quint32 m_childCount = 0;
    qint32 m_nonConstantChildren = 0;
    qint32 m_treeHeight = 0;

public:
    bool negated = false;
    bool marked = false;

protected:
    struct CloneTag {};
    // The fields of from but its children and root data, for a copy laid out by compact().
    stVar(const stVar &from, CloneTag);
    // Makes a copy of this node (without children) at where, which holds sizeof of its class.
    virtual stVar *cloneInto(void *where) const = 0;
    virtual std::size_t ownSize() const = 0;
    // A leaf (id not 0) or a group made for an operand or a bracket.
    void setOperand(bool negated, bool marked, ExprHost *host, qint32 id);
    // The combined result type of the children of a group.
    int groupResultType() const;
    stVar *const *childrenBegin() const { return m_children; }
    stVar *const *childrenEnd() const { return m_children + m_childCount; }
    // IsUndefined(false, 0) of a group, in the same walk giving the first count children's values.
    bool undefinedWithChildValues(double *values, size_t count, bool refresh);

    bool constantValue = false; // a constant (not a group of them)

private:
    enum : quint8 { JoinNone = 0, JoinOr = 1, JoinAnd = 2 };
    stVar *layOut(char *&at) const;
    std::size_t laidOutSize() const;
    // This node's children array and their subtrees, laid out at at (moved past them).
    stVar **layOutChildren(char *&at) const;
    std::size_t childrenLaidOutSize() const;
    void deleteChildren();        // and frees their array unless laid out; the count stays
    quint8 m_join : 2;            // the connective before this node in its parent
    quint8 m_pendingJoin : 2;     // given, waiting for the next child
    quint8 m_laidOut : 1;         // made by compact(): deleting it frees nothing
    quint8 m_childrenLaidOut : 1; // its children array too
};

class stDiscret : public stVar {
public:
    stDiscret() = default;
    stDiscret(bool negated, quint32 number, bool marked, ExprHost *host);
    stDiscret(const stDiscret &from, CloneTag tag) : stVar(from, tag), state(from.state) {}

    quint16 GetState(quint16 mark, quint32 flags, bool refresh) override;
    ExprResult GetResult(quint16 mark, quint32 flags, bool refresh) override;
    int Kind() const override { return id != 0 ? KindDiscreteLeaf : KindDiscreteGroup; }
    int ResultType() const override;
    bool IsUndefined(bool refresh, quint32 flags) override;
    quint16 Value() override;
    ExprResult AnalogValue() override;
    bool undefinedWithValue(quint16 &value, bool refresh) override;
    bool undefinedWithAnalog(ExprResult &result, bool refresh) override;

    quint16 state = 0;

protected:
    stVar *cloneInto(void *where) const override { return new (where) stDiscret(*this, CloneTag{}); }
    std::size_t ownSize() const override { return sizeof(stDiscret); }
};

class stAnalog : public stVar {
public:
    stAnalog() = default;
    stAnalog(bool negated, quint32 number, bool marked, ExprHost *host);
    explicit stAnalog(double constant);
    stAnalog(const stAnalog &from, CloneTag tag) : stVar(from, tag), constant(from.constant), stored(from.stored) {}

    quint16 GetState(quint16 mark, quint32 flags, bool refresh) override;
    ExprResult GetResult(quint16 mark, quint32 flags, bool refresh) override;
    int Kind() const override;
    int ResultType() const override;
    bool IsUndefined(bool refresh, quint32 flags) override;
    quint16 Value() override;
    ExprResult AnalogValue() override;
    bool undefinedWithValue(quint16 &value, bool refresh) override;
    bool undefinedWithAnalog(ExprResult &result, bool refresh) override;

    bool constant = false;
    ExprResult stored;

protected:
    stVar *cloneInto(void *where) const override { return new (where) stAnalog(*this, CloneTag{}); }
    std::size_t ownSize() const override { return sizeof(stAnalog); }
};

// The compound classes answer GetState and GetResult as stVar does; the display asks them
// through the stored forms.
class stCompound : public stVar {
public:
    stCompound() = default;
    stCompound(const stCompound &from, CloneTag tag) : stVar(from, tag) {}
    quint16 GetStateStored(quint16 mark, quint32 flags);
    ExprResult GetResultStored(quint16 mark, quint32 flags);
    // Their Value() is the word of AnalogValue().
    bool undefinedWithValue(quint16 &value, bool refresh) override;
};

class stIfThenElse : public stCompound {
public:
    stIfThenElse() = default;
    stIfThenElse(const stIfThenElse &from, CloneTag tag) : stCompound(from, tag) {}
    int Kind() const override { return KindIfThenElse; }
    int ResultType() const override;
    bool IsUndefined(bool refresh, quint32 flags) override;
    quint16 Value() override;
    ExprResult AnalogValue() override;
    bool undefinedWithValue(quint16 &value, bool refresh) override;
    bool undefinedWithAnalog(ExprResult &result, bool refresh) override;

protected:
    stVar *cloneInto(void *where) const override { return new (where) stIfThenElse(*this, CloneTag{}); }
    std::size_t ownSize() const override { return sizeof(stIfThenElse); }

private:
    // The branch chosen by the condition's value, or none.
    stVar *takenBranch();
    stVar *branchFor(quint16 condition) const;
};

class stCompare : public stCompound {
public:
    enum : quint16 {
        Greater = 1,
        GreaterEqual = 2,
        Less = 3,
        LessEqual = 4,
        Equal = 5,
        NotEqual = 6,
        Multiply = 1000,
        Divide = 1001,
    };
    stCompare(std::unique_ptr<stVar> left, const QString &op);
    stCompare(const stCompare &from, CloneTag tag) : stCompound(from, tag), code(from.code) {}

    int Kind() const override { return KindCompare; }
    int ResultType() const override { return ResultDiscrete; }
    quint16 Value() override;
    ExprResult AnalogValue() override;
    bool undefinedWithAnalog(ExprResult &result, bool refresh) override;

    quint16 code = 0;

protected:
    stVar *cloneInto(void *where) const override { return new (where) stCompare(*this, CloneTag{}); }
    std::size_t ownSize() const override { return sizeof(stCompare); }

private:
    double apply(double a, double b) const;
};

class stMath : public stCompound {
public:
    explicit stMath(const QString &name);
    stMath(const stMath &from, CloneTag tag) : stCompound(from, tag), code(from.code) {}

    int Kind() const override { return KindFunction; }
    int ResultType() const override { return ResultAnalog; }
    quint16 Value() override;
    ExprResult AnalogValue() override;
    bool undefinedWithAnalog(ExprResult &result, bool refresh) override;

    quint16 code = 0;

protected:
    stVar *cloneInto(void *where) const override { return new (where) stMath(*this, CloneTag{}); }
    std::size_t ownSize() const override { return sizeof(stMath); }
};

// The process-wide marks that marked leaves test against (set by GetState/GetResult of a node).
quint16 discreteMark();
ExprResult analogMark();

} // namespace model
