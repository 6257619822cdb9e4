#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace horavist {

// Read access to a Windows-style registry, the way the About window looks for
// the system information tool. Systems without a registry use NoRegistry.
class Registry
{
public:
    enum class Root {
        ClassesRoot,
        CurrentUser,
        LocalMachine,
        Users
    };
    enum class ValueType {
        Text,
        DoubleWord,
        Other
    };
    struct Value
    {
        ValueType type = ValueType::Other;
        QByteArray data; // as the registry returns it, a text with its closing NUL
    };
    using Handle = quintptr;

    virtual ~Registry() = default;
    virtual std::optional<Handle> openKey(Root root, const QString &keyPath) = 0;
    virtual std::optional<Value> queryValue(Handle key, const QString &valueName) = 0;
    virtual void closeKey(Handle key) = 0;
};

// A registry that has no keys at all (Linux).
class NoRegistry final : public Registry
{
public:
    std::optional<Handle> openKey(Root, const QString &) override { return std::nullopt; }
    std::optional<Value> queryValue(Handle, const QString &) override { return std::nullopt; }
    void closeKey(Handle) override {}
};

struct KeyValue
{
    bool found = false;
    QString value;
};

// One value: a text as it stands, a double word as its decimal number, any
// other type as the empty text. Values longer than 1024 bytes are not read.
KeyValue GetKeyValue(Registry &registry, Registry::Root root, const QString &keyPath, const QString &valueName);

} // namespace horavist
