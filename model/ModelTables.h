#pragma once

// The station model: the substation's connections and telemechanics signals as the server
// publishes them in "model.xml", held in three process-wide tables. The tables are written
// by the load alone and read on the GUI thread; a record pointer handed out by a lookup is
// valid until the tables change, so callers read it at once and keep nothing.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace model {

struct stConnection
{
    qint32 ID = 0;
    QString Subst;
    QString DispName;
    QString U;
};

struct stSignal
{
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

extern std::map<qint32, stConnection> gModelConnections;
extern std::map<qint32, stSignal> gModelSignals;
// Full names compared code unit by code unit (case-sensitive).
extern std::map<QString, stSignal *> gModelSignalNames;

// Null when the key is absent; they never insert.
const stSignal *FindSignalByGlobalNo(qint32 globalNo);
const stSignal *FindSignalByName(const QString &fullName);
const stConnection *FindConnectionById(qint32 id);

void ClearModelTables();

// What filling the tables from a model file gave. A message with an empty text means that
// there is nothing to tell the operator.
struct ModelXmlOutcome
{
    enum Status {
        Loaded,          // the tables hold the file (maybe with fields left at their defaults)
        NotOpened,       // no "SSAsutp" root: the tables are as they were
        BadStructure,    // not well-formed XML, or a DTD: the tables are as they were
        FillFailed,      // an element lacks its key: the tables hold what was filled before it
    };
    Status status = Loaded;
    // Attributes that were missing or did not convert, as "xmlSignal->Name"; the fields kept
    // their new-record values.
    QStringList badFields;
    int connections = 0;
    int signalCount = 0;

    QString caption() const;
    // One text for the whole load: the failure, or the summary of the bad fields.
    QString text() const;
};

// Parses the text of "model.xml" (UTF-8 or Windows-1251 as its declaration says) and, when
// it is well-formed and has the "SSAsutp" root, replaces the tables with its connections and
// signals. A document type declaration is refused, so no entity is ever expanded.
// serverTypeOne: full names start with the connection's substation.
ModelXmlOutcome FillModelFromXml(const QByteArray &xml, bool serverTypeOne);

} // namespace model
