#pragma once
// Another program holding an SQLite archive file locked: a connection of its own in
// rollback-journal mode with an exclusive transaction, until release().

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace archivetest {

class SqliteLock {
public:
    // False when the lock could not be taken (the file is in use).
    bool lock(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) &&
               q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) && q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    void release()
    {
        if (!QSqlDatabase::contains(m_name))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    ~SqliteLock() { release(); }

private:
    const QString m_name = QStringLiteral("archivetest-lock");
};

} // namespace archivetest
