#pragma once

// The station model: the substation's connections and telemechanics signals as the server
// publishes them in "model.xml", held in three tables owned by the services object and
// emptied when the project closes. The tables are written by the load alone and read on the
// GUI thread; a record pointer handed out by a lookup is valid until the tables change, so
// callers read it at once and keep nothing.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>

namespace model {

struct stConnection {
    qint32 ID = 0;
    QString Subst;
    QString DispName;
    QString U;
};

struct stSignal {
    qint32 ConnID = 0;
    const stConnection *Connection = nullptr;
    qint32 GlobalNo = 0;
    qint32 Type = 0;
    QString SubGroup;
    QString Name;
    QString ShortName;
    QString FullName;
    qint32 UnitNum = 0;
    qint32 DeviceNum = 0;
    QString DeviceChannelName;
    bool Apts = false;
    qint32 AlarmClass = 0;
    qint32 AlarmType = 0;
    bool TUExists = false;
    QString BlockTUOn;
    QString BlockTUOff;
    bool IsGeneral = false;
    QString GeneralExpr;
    qint32 ExprType = 0;
    qint32 DicId = 0;
    QString Units;
    bool IsRetr = false;
    bool IsDP = false;
};

// The three tables as one value: what a load builds away from the GUI thread and then swaps
// in whole. Moving or swapping std::maps keeps every record where it is, so the pointers
// between the tables stay valid.
struct ModelTableSet {
    std::map<qint32, stConnection> connections;
    std::map<qint32, stSignal> signalList;
    // Full names compared code unit by code unit (case-sensitive).
    std::map<QString, stSignal *> names;
};

// The station model of the current services object; empty until a load and after the
// project closes. GUI thread only.
const ModelTableSet &StationModel();

// Null when the key is absent; they never insert.
const stSignal *FindSignalByGlobalNo(qint32 globalNo);
const stSignal *FindSignalByName(const QString &fullName);
const stConnection *FindConnectionById(qint32 id);

// Exchanges t with the station model's tables; GUI thread only.
void SwapModelTables(ModelTableSet &t);

// What a model file may hold. A file past one of the counts or past the memory bound is
// refused whole (the tables stay as they were): the load then costs no more than a file
// within them. A text longer than its bound is cut and said so, once for the file: the full
// names repeat a connection's texts in every signal, so the texts bound what they multiply.
struct ModelXmlLimits {
    qint64 signalElements = 100'000;    // Signal elements (a repeated GlobalNo counts again)
    qint64 connectionElements = 10'000; // Conn elements
    int attributesPerElement = 64;      // a Signal has 35 in the file format
    int depth = 256;                    // nesting of elements
    int textLength = 512;               // characters of a text field (names, sub-groups, units, ...)
    int formulaLength = 16'384;         // characters of a generalised signal's GeneralExpr
    // What the new tables may take in memory, full names included (they stand beside the
    // tables in use until the swap).
    qint64 tableBytes = qint64(256) << 20;
};

// What filling the tables from a model file gave. A message with an empty text means that
// there is nothing to tell the operator.
struct ModelXmlOutcome {
    enum Status {
        Loaded,       // the tables hold the file (maybe with fields left at their defaults)
        NotOpened,    // no "SSAsutp" root: the tables are as they were
        BadStructure, // not well-formed XML, or a DTD: the tables are as they were
        FillFailed,   // an element lacks its key: the tables hold what was filled before it
        TooLarge,     // past a limit of ModelXmlLimits: the tables are as they were
        Cancelled,    // a newer load took over: the tables are as they were
    };
    Status status = Loaded;
    // Attributes that were missing or did not convert, as "xmlSignal->Name", each named once
    // in the order first met; badFieldCount counts every occurrence. The fields kept their
    // new-record values.
    QStringList badFields;
    qint64 badFieldCount = 0;
    // Texts longer than their bound, cut to it: each field named once, every value counted.
    QStringList cutFields;
    qint64 cutCount = 0;
    int cutLength = 0; // the bounds of the texts and the formulas, as the summary names them
    int cutFormulaLength = 0;
    qint64 connections = 0;
    qint64 signalCount = 0;
    // For TooLarge: which limit, as the message names it.
    QString limitText;

    // Whether the tables built by the parse replace the station model's.
    bool replacesTables() const { return status == Loaded || status == FillFailed; }
    QString caption() const;
    // One text for the whole load: the failure, or the summary of the bad and the cut values.
    QString text() const;
    // The one line for all the cut values.
    QString cutSummary() const;
};

// Parses the text of "model.xml" (UTF-8 or Windows-1251 as its declaration says) in one
// streaming pass into `into` (which it clears first); nothing shared is touched, so it
// may run on any thread. A document type declaration is refused, so no entity is ever
// expanded. serverTypeOne: full names start with the connection's substation. cancel, when
// given and set, ends the parse as Cancelled.
ModelXmlOutcome ParseModelXml(const QByteArray &xml, bool serverTypeOne, ModelTableSet &into,
                              const ModelXmlLimits &limits = {}, const std::atomic<bool> *cancel = nullptr);

// One warning for a failure, one for all the bad values and one for all the cut values of a
// file.
void LogModelXmlOutcome(const ModelXmlOutcome &outcome);

// ParseModelXml, then, when the file replaces the tables, the swap; GUI thread only.
ModelXmlOutcome FillModelFromXml(const QByteArray &xml, bool serverTypeOne, const ModelXmlLimits &limits = {});

} // namespace model
