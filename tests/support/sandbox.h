#pragma once
// Every test runs with its own HOME and XDG folders in a temporary folder, so nothing touches
// the real home. A Sandbox sets them for its lifetime and reloads the configuration.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>

namespace hd::test {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    QString root() const { return dir_.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString config_home() const { return root() + QStringLiteral("/config"); }
    QString cache_home() const { return root() + QStringLiteral("/cache"); }
    QString runtime_home() const { return root() + QStringLiteral("/runtime"); }
    // A path inside the sandbox.
    QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }
    // Makes a folder inside the sandbox; its resolved absolute path (as the program names it).
    QString make_folder(const QString& relative) const;

    // Sets or clears a variable for the sandbox's lifetime (restored afterwards).
    void set_env(const char* name, const std::optional<QByteArray>& value);

  private:
    QTemporaryDir dir_;
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

// Writes `text` to `path`, creating parent folders.
bool write_text(const QString& path, const QByteArray& text);
QByteArray read_bytes(const QString& path);

} // namespace hd::test

#include <nlohmann/json.hpp>

// QCOMPARE cannot take JSON values (they convert to every type); compare their compact text.
#define HD_COMPARE_JSON(actual, expected)                                                                    \
    QCOMPARE(QByteArray::fromStdString(nlohmann::ordered_json(actual).dump()),                               \
             QByteArray::fromStdString(nlohmann::ordered_json(expected).dump()))
