#pragma once

// Classifies one character of a formula from the word read so far and the next character.
// It keeps no state of its own: the word, the in-constant flag and the previous token live in
// the parser.

#include <QString>

namespace model {

// Token codes: sets of bits that the parser tests against its set of allowed tokens.
enum : int {
    TokEnd = 0, // "<", ">", "=" or "и" as the last character: never allowed
    TokOpen = 1,
    TokClose = 2,
    TokNot = 4,
    TokOperand = 8, // a digit, or "a"/"d" before a digit
    TokIf = 32,
    TokCompare = 144, // also "*" and "/" in analog formulas
    TokBlank = 256,
    TokWord = 512,  // the character continues a word
    TokStop = 1024, // ends a pending operand, or is unexpected
    TokInvalid = 3072,
    TokSqrt = 4096,
    TokAnd = 65552, // analog: add
    TokOr = 131088, // analog: subtract
    TokThen = 262208,
    TokElse = 524352,
    TokWordFlag = 1048576, // a keyword completed as a word
    TokQuote = 2097160,
};

enum class ExprKind { Discrete, Analog };

// A..Z and А..Я to lower case (Ё stays as it is); "," and "." to the decimal point ".".
QChar FoldChar(QChar c);

struct TokenizerState {
    bool inConstant = false;
    QString word;        // folded characters of the word being read
    int previous = 0;    // the parser's previous token
    int wordContext = 0; // the token that stood before the word began
};

// Classifies text[pos]. When a keyword, a two-character comparison or the closing quote of a
// constant is completed, state.previous becomes state.wordContext. The word is emptied when a
// keyword other than "sqrt" is completed.
int NextToken(ExprKind kind, const QString &text, int pos, TokenizerState &state);

} // namespace model
