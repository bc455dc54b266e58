#pragma once
// The helpers' view of a binding core's default alias (ShellHelpers.h): the program installs
// one over the Work-mode core, tests over the application object they start.

#include "ShellHelpers.h"

#include <QHash>

#include <functional>

class OpcDefaultAliasPort final : public DefaultAliasPort {
public:
    // aliasOf answers the default alias of the moment, or nullptr.
    explicit OpcDefaultAliasPort(std::function<TzovOpcServer *()> aliasOf) : m_aliasOf(std::move(aliasOf)) {}

    TzovOpcServer *defaultAlias() const override { return m_aliasOf ? m_aliasOf() : nullptr; }
    bool isConnected(TzovOpcServer *alias) const override;
    void setConnectEvents(TzovOpcServer *alias, QObject *handlerObject, const Handler &handler) override;
    qint32 readFromTag(const QString &opcName, classlib::Variant &value) override;
    qint32 readListTag(const QStringList &opcNames, QList<classlib::Variant> &values, QList<qint32> &results) override;

private:
    std::function<TzovOpcServer *()> m_aliasOf;
    QHash<TzovOpcServer *, QPointer<QObject>> m_hooked;
};
