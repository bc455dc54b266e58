#pragma once

// The formula parser of generalised signals: a hand-written character state machine (a stack
// of open nodes, a set of the tokens allowed next and an if/then/else state). Within one
// bracket level the connectives are read strictly from left to right, with no priority; a
// comparison (and, in analog formulas, "*" and "/") takes the operand just read as its left
// operand. These quirks are the language, so they are kept.

#include "model/ExprNodes.h"
#include "model/ExprTokenizer.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace model {

// One token of a parsed formula, for the clickable labels of the expression display.
struct stTokenInfo {
    qint32 kind = 0;       // token code without the word flag; 0 blank, 8 operand
    QString text;          // raw characters since the previous record; empty for a blank
    stVar *node = nullptr; // the node the token made (operand, brackets, if, sqrt), or none
};

class DExprParser {
public:
    DExprParser();
    virtual ~DExprParser();
    DExprParser(const DExprParser &) = delete;
    DExprParser &operator=(const DExprParser &) = delete;

    // Called once for the error that ends a parse; logs it and keeps it for lastError().
    virtual void ReportError(const QString &message, int position);

    bool parse(ExprKind kind, const QString &text, stVar *root, QList<stTokenInfo> *tokens, bool numbersAreSignals,
               ExprHost *host);

    QString lastError() const { return m_lastError; }
    int lastErrorPosition() const { return m_lastErrorPosition; }

    // Where a formula that the parser mishandled is recorded for the developer; the program's
    // data folder unless set. An empty path records nothing.
    void setBadExpressionFile(const QString &path) { m_badExpressionFile = path; }
    QString badExpressionFile() const { return m_badExpressionFile; }

    // Numbers whose unmarked operands become analog (respectively discrete) leaves. Operands
    // written "a7" or "d7" extend them for the length of one parse only.
    QSet<quint32> analogNumbers;
    QSet<quint32> discreteNumbers;

private:
    friend class ParseRun;
    void clearStack();
    void recordBadExpression(const QString &text);
    void forgetOpenNodes(QList<stTokenInfo> &tokens, qsizetype first) const;

    stVar *m_root = nullptr;
    std::vector<std::unique_ptr<stVar>> m_open; // the node stack above the caller's root
    QString m_badExpressionFile;
    QString m_lastError;
    int m_lastErrorPosition = -1;
};

// The process-wide parser, made on first use.
DExprParser *GetExpressionParser();

bool ParseDiscreteExpression(const QString &text, stDiscret *root, QList<stTokenInfo> *tokens, bool numbersAreSignals,
                             ExprHost *host);
bool ParseAnalogExpression(const QString &text, stAnalog *root, QList<stTokenInfo> *tokens, bool numbersAreSignals,
                           ExprHost *host);
// The analog signal numbers of the model (none empties the set).
void CollectExpressionSignals(const QSet<quint32> *numbers);

// Formula trees deeper than this are refused, so that evaluation never recurses without bound.
constexpr int MaxExpressionDepth = 256;
// A file that has grown to this size takes no more records.
constexpr qint64 MaxBadExpressionFileSize = 1024 * 1024;

} // namespace model
