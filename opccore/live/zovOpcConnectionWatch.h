#pragma once
// What the operator is told about the servers: each alias that is not connected, with why
// (TzovOpcAlias::ConnectionProblem), the user a lost connection logged off, and each window
// of which a connected server holds none of the items. The application object asks for a
// review when a connection changes or a group has subscribed what was pending; the review
// runs on the next loop pass, writes every new problem and every one resolved to the message
// log, and announces the standing list, which the workstation shows.

#include "kelmond_export.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TzovOpcAlias;
class TzovOpcApplication;

class KELMOND_EXPORT TzovOpcConnectionWatch : public QObject {
    Q_OBJECT
public:
    explicit TzovOpcConnectionWatch(TzovOpcApplication *aApplication);

    // A review on the next loop pass; several asks before it run one review.
    void schedule();
    // Reviews at once.
    void review();
    // The problems standing since the last review, aliases first, then windows.
    QStringList problems() const;

Q_SIGNALS:
    void problemsChanged(const QStringList &aProblems);

private:
    struct Problem {
        QString text;
        // What the message log says when it is gone.
        QString resolved;
    };
    QList<TzovOpcAlias *> aliases() const;
    QMap<QString, Problem> aliasProblems() const;
    QMap<QString, Problem> windowProblems() const;

    TzovOpcApplication *m_application;
    QMap<QString, Problem> m_problems;
    bool m_posted = false;
};
