#pragma once
// Which built-in tools one conversation may use.
#include <QCheckBox>
#include <QDialog>
#include <QMap>
#include <QStringList>
#include <optional>

namespace hd {

// A chat's tool set: no value means every tool the CLI has (no restriction).
using ToolSet = std::optional<QStringList>;

class ToolsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ToolsDialog(const ToolSet& current, QWidget* parent = nullptr);
    // The ticked names, sorted; no value when every tool of the table is ticked.
    ToolSet selected() const;
    // Ticks exactly these names.
    void tick_only(const QStringList& names);
    QMap<QString, QCheckBox*> boxes;
};

} // namespace hd
