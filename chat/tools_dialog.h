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
    // `available`: the tools the running CLI reported (its init event), listed instead of the
    // built-in table when given; a name the table knows keeps its blurb.
    explicit ToolsDialog(const ToolSet& current, QWidget* parent = nullptr,
                         const std::optional<QStringList>& available = std::nullopt);
    // The ticked names, sorted; no value when every listed tool is ticked.
    ToolSet selected() const;
    // Ticks exactly these names.
    void tick_only(const QStringList& names);
    // The tools shown, in order; each one's check box is named after it.
    const QStringList& listed() const { return listed_; }

  private:
    QMap<QString, QCheckBox*> boxes_;
    QStringList listed_;
};

} // namespace hd
