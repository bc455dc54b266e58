#pragma once
// What the binding editor's forms share that needs no widget: the private clipboard format of
// rules, the captions of rules and inherited groups, the OPC-name form of the simplified mode,
// the check of a binding file name and the comparison of SVG property values.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TzovOpcListRules;
class TzovOpcRule;

// Rules on the clipboard: an "OpcWidget" document with exactly one attribute-less
// "ListOpcObjs" element holding the rules' "ListSetRules" and "ListWriteRules", as UTF-16
// text followed by a NUL, under the mime type named after the format id.
class TzovRulesClipboardCodec {
public:
    static QString mimeType();
    // The document text of the rules (rules of other kinds are not written).
    static QString rulesToXml(const QList<TzovOpcRule *> &aRules);
    // Reads the first "ListOpcObjs" of the document text; unless aOnlyCheck its rules are
    // appended to aTarget. True when that element has at least one rule. Text that is not
    // well-formed XML raises classlib::Exception; nothing is appended then.
    static bool xmlToRules(const QString &aXml, TzovOpcListRules *aTarget, bool aOnlyCheck);
    // UTF-16 (little-endian, as the clipboard holds it) with the closing NUL.
    static QByteArray encode(const QString &aText);
    // Exactly the bytes given: size/2 UTF-16 units (an odd trailing byte is ignored), up to
    // the first NUL. Never reads past the block.
    static QString decode(const QByteArray &aBlock);
};

// Captions of the rule list.
class TzovDesignCaptions {
public:
    // A set rule's OPC name (its user function's caption when it has one), a write rule's
    // receiver. An empty item name reads or writes the object's own item and says so; an empty
    // property receiver is "<не задано>".
    static QString ruleCaption(const TzovOpcRule *aRule);
    static QString ownItemCaption();
    // Rules of the frame the object sits on.
    static QString frameGroup(const QString &aFrameClassName);
    // Rules of an element a clone refers to; aPrefix is "" in the element's own file or the
    // pattern file's group caption.
    static QString cloneGroup(const QString &aPrefix, const QString &aNameObj);
    // Rules of the element in a linked pattern file; aRelativeFile is "patterns/<file>".
    static QString externGroup(const QString &aRelativeFile);
    // The OPC name as the simplified mode shows it: a name in parentheses without them, any
    // other name empty.
    static QString simplifiedShown(const QString &aOpcName);
    // What the simplified mode stores for a typed name: trimmed and put in parentheses.
    static QString simplifiedStored(const QString &aTyped);
};

// The name a new form-class binding file gets from the engineer's answer.
class TzovBindingFileNameCheck {
public:
    struct Result {
        bool ok = false;
        QString fileName; // the file-name part with ".xml"
        QString error;    // why it was refused
    };
    // Keeps only the file-name part of aAnswer and changes its extension to ".xml". Refuses
    // "", "." and "..", and, without regard to letter case, the application file's name and
    // any name in aUsedFileNames (the binding files other windows already use): a save would
    // overwrite that file.
    static Result check(const QString &aAnswer, const QString &aApplicationFileName, const QStringList &aUsedFileNames);
};

// Whether an SVG property value edited in the grid equals the element's own value: as
// numbers when both read as numbers in the C locale ("1" equals "1.0"), else as texts.
bool zovSameSvgValue(const QString &aEdited, const QString &aCurrent);
